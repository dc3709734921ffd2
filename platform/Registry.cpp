#include "platform/Registry.h"

#include "platform/CString.h"
#include "platform/RegistryFile.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

struct RegistryKeyObject {
    std::string file;
    std::u16string path;
    bool usable = true;  // false once a held creation failed
};

namespace {

constexpr std::u16string_view LocalMachine = u"HKEY_LOCAL_MACHINE";

// Handles given out and not yet closed, so that a stale or foreign handle is refused
// instead of followed. Made on first use: the program's settings store opens its key
// while the program's static objects are still being constructed.
struct OpenHandles {
    std::mutex lock;
    std::unordered_set<const RegistryKeyObject*> keys;
    bool holdingCreation = false;
    std::vector<RegistryKeyObject*> held;  // created while held, not yet in the file
};

OpenHandles& Handles() {
    static OpenHandles open;
    return open;
}

bool Resolve(HKEY key, RegistryKeyObject& out) {
    if (key == HKEY_LOCAL_MACHINE) {
        out = {RegistryFile::DefaultPath(), std::u16string(LocalMachine)};
        return true;
    }
    const std::lock_guard guard(Handles().lock);
    if (Handles().keys.count(key) == 0 || !key->usable)
        return false;
    out = *key;
    return true;
}

// held: the key is not yet in the file; its creation waits for the hold's release.
HKEY NewHandle(RegistryKeyObject key, bool held = false) {
    auto* handle = new RegistryKeyObject(std::move(key));
    const std::lock_guard guard(Handles().lock);
    Handles().keys.insert(handle);
    if (held)
        Handles().held.push_back(handle);
    return handle;
}

thread_local RegistryFailure lastFailure;

std::u16string ReasonText(int error) {
    if (error == ETIMEDOUT)
        return u"another program kept the settings file locked";
    char buffer[256];
    return FromUtf8(::strerror_r(error, buffer, sizeof buffer));  // GNU form: returns the text
}

// Keeps what went wrong with file for RegLastFailure; nothing for a success.
int Noted(int error, const std::string& file) {
    lastFailure = error == 0 ? RegistryFailure{} : RegistryFailure{FromUtf8(file), ReasonText(error)};
    return error;
}

bool HoldingCreation() {
    const std::lock_guard guard(Handles().lock);
    return Handles().holdingCreation;
}

LONG FromErrno(int error) {
    switch (error) {
    case 0: return ERROR_SUCCESS;
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOTDIR:
    case EISDIR:
    case EEXIST: return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ERROR_DISK_FULL;
    case ETIMEDOUT: return ERROR_LOCK_VIOLATION;
    default: return ERROR_WRITE_FAULT;
    }
}

LONG LoadResult(int error) {
    return error == EACCES || error == EPERM ? ERROR_ACCESS_DENIED
           : error == 0                      ? ERROR_SUCCESS
                                             : ERROR_REGISTRY_CORRUPT;
}

// key's path joined with subKey; false when a component of subKey is empty or holds
// what the file cannot hold.
bool SubKeyPath(const RegistryKeyObject& key, const char16_t* subKey, std::u16string& path) {
    path = key.path;
    if (subKey == nullptr || subKey[0] == u'\0')
        return true;
    const std::u16string_view sub(subKey);
    if (!IsWritableRegistryName(sub) || sub.front() == u'\\' || sub.back() == u'\\' ||
        sub.find(u"\\\\") != std::u16string_view::npos)
        return false;
    path += u'\\';
    path += sub;
    return true;
}

// The key under hKey that subKey names, for a create or an open: hKey resolved into
// key, the named key into result. *phkResult is cleared first.
LONG Target(HKEY hKey, const char16_t* subKey, PHKEY phkResult, RegistryKeyObject& key, RegistryKeyObject& result) {
    if (phkResult == nullptr)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    if (!Resolve(hKey, key))
        return ERROR_INVALID_HANDLE;
    result = {key.file, {}};
    if (!SubKeyPath(key, subKey, result.path))
        return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
}

// Makes the key at path in file unless it is there; created says whether it was new.
LONG CreateInFile(const std::string& file, const std::u16string& path, bool& created) {
    const RegistryFile registry(file);
    RegistryDocument current;
    // An existing key opens without a write, so that a read-only folder still serves it.
    created = false;
    if (registry.Load(current) == 0 && current.HasKey(path))
        return ERROR_SUCCESS;
    return FromErrno(Noted(registry.Update([&](RegistryDocument& document) {
        if (document.HasKey(path))
            return false;
        document.SectionFor(path);
        created = true;
        return true;
    }),
                           file));
}

}  // namespace

void RegHoldKeyCreation() {
    const std::lock_guard guard(Handles().lock);
    Handles().holdingCreation = true;
}

void RegReleaseKeyCreation(bool carryOut) {
    std::vector<std::pair<RegistryKeyObject*, RegistryKeyObject>> held;
    {
        const std::lock_guard guard(Handles().lock);
        Handles().holdingCreation = false;
        for (RegistryKeyObject* key : Handles().held)
            held.emplace_back(key, *key);
        Handles().held.clear();
    }
    if (!carryOut)
        return;
    for (const auto& [handle, key] : held) {
        bool created = false;
        if (CreateInFile(key.file, key.path, created) == ERROR_SUCCESS)
            continue;
        const std::lock_guard guard(Handles().lock);
        if (Handles().keys.count(handle) != 0)
            handle->usable = false;
    }
}

LONG RegCreateKeyEx(HKEY hKey, const char16_t* lpSubKey, DWORD, char16_t*, DWORD dwOptions, REGSAM, void*,
                    PHKEY phkResult, DWORD* lpdwDisposition) {
    lastFailure = {};
    if (dwOptions != REG_OPTION_NON_VOLATILE)
        return ERROR_INVALID_PARAMETER;
    RegistryKeyObject key, result;
    if (const LONG error = Target(hKey, lpSubKey, phkResult, key, result))
        return error;

    const bool held = HoldingCreation();
    bool created = false;
    if (!held) {
        if (const LONG error = CreateInFile(result.file, result.path, created))
            return error;
    }
    if (lpdwDisposition != nullptr)
        *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *phkResult = NewHandle(std::move(result), held);
    return ERROR_SUCCESS;
}

LONG RegOpenKeyEx(HKEY hKey, const char16_t* lpSubKey, DWORD, REGSAM, PHKEY phkResult) {
    lastFailure = {};
    RegistryKeyObject key, result;
    if (const LONG error = Target(hKey, lpSubKey, phkResult, key, result))
        return error;
    if (result.path != key.path) {
        RegistryDocument current;
        if (const int error = Noted(RegistryFile(key.file).Load(current), key.file))
            return LoadResult(error);
        if (!current.HasKey(result.path))
            return ERROR_FILE_NOT_FOUND;
    }
    *phkResult = NewHandle(std::move(result));
    return ERROR_SUCCESS;
}

LONG RegQueryValueEx(HKEY hKey, const char16_t* lpValueName, DWORD*, DWORD* lpType, BYTE* lpData, DWORD* lpcbData) {
    lastFailure = {};
    if (lpData != nullptr && lpcbData == nullptr)
        return ERROR_INVALID_PARAMETER;
    RegistryKeyObject key;
    if (!Resolve(hKey, key))
        return ERROR_INVALID_HANDLE;
    RegistryDocument current;
    if (const int error = Noted(RegistryFile(key.file).Load(current), key.file))
        return LoadResult(error);
    const RegistrySection* section = current.FindSection(key.path);
    const RegistryValue* value = section ? FindValue(*section, lpValueName ? lpValueName : u"") : nullptr;
    if (value == nullptr)
        return ERROR_FILE_NOT_FOUND;
    const auto length = static_cast<DWORD>(value->data.size());
    if (lpType != nullptr)
        *lpType = value->type;
    if (lpData != nullptr) {
        if (*lpcbData < length) {
            *lpcbData = length;
            return ERROR_MORE_DATA;
        }
        if (length > 0)
            std::memcpy(lpData, value->data.data(), length);
    }
    if (lpcbData != nullptr)
        *lpcbData = length;
    return ERROR_SUCCESS;
}

LONG RegSetValueEx(HKEY hKey, const char16_t* lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
    lastFailure = {};
    const std::u16string_view name = lpValueName ? lpValueName : u"";
    if (!IsWritableRegistryName(name) || (lpData == nullptr && cbData != 0))
        return ERROR_INVALID_PARAMETER;
    RegistryKeyObject key;
    if (!Resolve(hKey, key))
        return ERROR_INVALID_HANDLE;
    std::vector<BYTE> data(lpData, lpData + cbData);
    const int error = RegistryFile(key.file).Update([&](RegistryDocument& document) {
        // A key removed from the file by someone else since it was opened comes back.
        SetValue(document.SectionFor(key.path), name, dwType, std::move(data));
        return true;
    });
    return FromErrno(Noted(error, key.file));
}

RegistryFailure RegLastFailure() { return lastFailure; }

LONG RegCloseKey(HKEY hKey) {
    if (hKey == HKEY_LOCAL_MACHINE)
        return ERROR_SUCCESS;
    {
        const std::lock_guard guard(Handles().lock);
        if (Handles().keys.erase(hKey) == 0)
            return ERROR_INVALID_HANDLE;
        std::erase(Handles().held, hKey);
    }
    delete hKey;
    return ERROR_SUCCESS;
}
