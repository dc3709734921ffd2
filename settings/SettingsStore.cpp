#include "settings/SettingsStore.h"

#include "platform/LittleEndian.h"

#include <cstdio>
#include <string>

static_assert(sizeof(int) == 4, "numbers are stored as 4 bytes");

SettingsStore::SettingsStore(HKEY rootKey, const char16_t* keyPath, int createKey) {
    HKEY opened = nullptr;
    // Whether the key was new does not matter: either way it is ours now.
    const LONG result = createKey != 0 ? RegCreateKeyEx(rootKey, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                        KEY_ALL_ACCESS, nullptr, &opened, nullptr)
                                       : RegOpenKeyEx(rootKey, keyPath, 0, KEY_ALL_ACCESS, &opened);
    if (result == ERROR_SUCCESS)
        keyHandle = opened;
    else
        NoteFailure();
}

void SettingsStore::NoteFailure() {
    failure = RegLastFailure();
    if (failure.reason.empty())
        failure.reason = u"the settings key cannot be opened";
}

void SettingsStore::WriteBackFailed(const char16_t* name) {
    if (name == nullptr)
        return;  // nothing was tried
    // A failed write-back changes nothing for the caller, who has the default.
    std::fprintf(stderr, "settings: the default of \"%s\" was not written back to %s: %s\n", ToUtf8(name).c_str(),
                 ToUtf8(failure.file).c_str(), ToUtf8(failure.reason).c_str());
}

SettingsStore::~SettingsStore() {
    if (keyHandle != nullptr)
        RegCloseKey(keyHandle);
}

// Data of exactly 4 bytes is the number, whatever its type. Data that does not fill
// the 4-byte buffer counts as unreadable, like data that overflows it: a number cannot
// be told from fewer bytes, so the default comes back and replaces it (unless the
// default is the no-write-back marker).
bool SettingsStore::QueryNumber(const char16_t* name, int* value) const {
    BYTE data[4] = {};
    DWORD length = sizeof data;
    const LONG result =
        keyHandle != nullptr ? RegQueryValueEx(keyHandle, name, nullptr, nullptr, data, &length) : ERROR_INVALID_HANDLE;
    if (result != ERROR_SUCCESS || length != sizeof data)
        return false;
    *value = static_cast<int>(LoadLe32(data));
    return true;
}

int SettingsStore::PeekNumber(const char16_t* name, int defaultValue) const {
    int value = 0;
    return QueryNumber(name, &value) ? value : defaultValue;
}

int SettingsStore::ReadNumber(const char16_t* name, int defaultValue) {
    int value = 0;
    if (QueryNumber(name, &value))
        return value;
    if (defaultValue == NoWriteBack)
        return NoWriteBack;
    if (WriteNumber(name, defaultValue) == 0)
        WriteBackFailed(name);
    return defaultValue;
}

int SettingsStore::WriteNumber(const char16_t* name, int value) {
    if (name == nullptr || keyHandle == nullptr)
        return 0;
    BYTE data[4];
    StoreLe32(static_cast<DWORD>(value), data);
    if (RegSetValueEx(keyHandle, name, 0, REG_DWORD, data, sizeof data) == ERROR_SUCCESS)
        return 1;
    NoteFailure();
    return 0;
}

bool SettingsStore::QueryString(const char16_t* name, CString* text) const {
    DWORD length = 0;
    LONG result = keyHandle != nullptr ? RegQueryValueEx(keyHandle, name, nullptr, nullptr, nullptr, &length)
                                       : ERROR_INVALID_HANDLE;
    // Room for the data, an odd last byte and a terminating null, counted in characters.
    if (result != ERROR_SUCCESS || length >= 0x7FFFFFF0u)
        return false;
    const int characters = static_cast<int>(length / 2 + 1);
    char16_t* buffer = text->GetBuffer(characters);
    DWORD room = static_cast<DWORD>(characters) * 2;
    result = RegQueryValueEx(keyHandle, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &room);
    if (result != ERROR_SUCCESS)
        return false;
    text->ReleaseBuffer();
    return true;
}

CString SettingsStore::PeekString(const char16_t* name, const char16_t* defaultText) const {
    CString text;
    if (name != nullptr && QueryString(name, &text))
        return text;
    return CString(defaultText);
}

CString SettingsStore::ReadString(const char16_t* name, const char16_t* defaultText) {
    if (name == nullptr)
        return CString();
    if (CString text; QueryString(name, &text))
        return text;
    if (defaultText == nullptr)
        return CString();
    if (WriteString(name, defaultText) == 0)
        WriteBackFailed(name);
    return CString(defaultText);
}

int SettingsStore::WriteString(const char16_t* name, const char16_t* text) {
    if (name == nullptr || text == nullptr || keyHandle == nullptr)
        return 0;
    const std::u16string_view characters(text);
    const auto bytes = static_cast<DWORD>((characters.size() + 1) * sizeof(char16_t));
    if (RegSetValueEx(keyHandle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes) == ERROR_SUCCESS)
        return 1;
    NoteFailure();
    return 0;
}
