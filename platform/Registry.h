#pragma once
// The registry: keys under HKEY_LOCAL_MACHINE holding typed, named values, kept in
// one file ($XDG_CONFIG_HOME/trundel/registry.reg, else ~/.config/trundel/registry.reg;
// see RegistryFile for how it is read and replaced, RegistryText for its form).
//
// An open key is a handle that names the file (as it was found when the key was
// opened) and the key's path. Nothing is cached: each query reads the file and each
// set re-reads and replaces it, so two programs see each other's values. Key paths and
// value names compare without regard to letter case, as registry exports and the
// programs that write them expect, and keep the spelling they were created with. A null or empty value name is the key's
// unnamed value. Access rights, classes and security attributes are accepted and not
// enforced: the file's own permissions are the only guard.

#include "platform/RegistryValueTypes.h"
#include "platform/WinTypes.h"

#include <cstdint>
#include <string>

struct RegistryKeyObject;  // opaque; owned by the registry
using HKEY = RegistryKeyObject*;
using PHKEY = HKEY*;
using REGSAM = DWORD;

// The predefined root is a tag that the registry recognises, never a live object;
// closing it does nothing.
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u)))

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Results.
inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;  // no such key or value
inline constexpr LONG ERROR_ACCESS_DENIED = 5;   // the file or its folder cannot be read or written
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_WRITE_FAULT = 29;     // any other failure to replace the file
inline constexpr LONG ERROR_LOCK_VIOLATION = 33;  // another program held the file's lock too long
inline constexpr LONG ERROR_DISK_FULL = 112;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_MORE_DATA = 234;          // the value is larger than the buffer
inline constexpr LONG ERROR_REGISTRY_CORRUPT = 1015;  // the file is there but cannot be used

// Creates the key subKey below key (and the file and its folder, on first use), or
// opens it when it exists. subKey's components are separated by '\' and must not be
// empty. dwOptions must be REG_OPTION_NON_VOLATILE. lpdwDisposition, when not null,
// says whether the key was new.
LONG RegCreateKeyEx(HKEY hKey, const char16_t* lpSubKey, DWORD Reserved, char16_t* lpClass, DWORD dwOptions,
                    REGSAM samDesired, void* lpSecurityAttributes, PHKEY phkResult, DWORD* lpdwDisposition);

// Opens an existing key: ERROR_FILE_NOT_FOUND when it is not in the file.
LONG RegOpenKeyEx(HKEY hKey, const char16_t* lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);

// Queries a value. With lpData null, *lpcbData becomes its length in bytes. Otherwise
// *lpcbData is the buffer's size on entry: the data is copied when it fits, else the
// result is ERROR_MORE_DATA; either way *lpcbData becomes the length. lpType, when not
// null, receives the type.
LONG RegQueryValueEx(HKEY hKey, const char16_t* lpValueName, DWORD* lpReserved, DWORD* lpType, BYTE* lpData,
                     DWORD* lpcbData);

// Sets a value to cbData bytes of the given type, exactly as given.
LONG RegSetValueEx(HKEY hKey, const char16_t* lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                   DWORD cbData);

LONG RegCloseKey(HKEY hKey);

// Why the calling thread's last registry call failed on the file, for telling the
// user: the file's path and the system's reason in words. Both are empty after a call
// that succeeded, and after one refused for its arguments alone.
struct RegistryFailure {
    std::u16string file;
    std::u16string reason;
};
RegistryFailure RegLastFailure();

// Start-up. A program may yet end without running (an answer to --help, a refused
// option, no display) while its static objects open their keys, and such an end must
// leave no file behind. While creation is held, RegCreateKeyEx touches no file: it
// gives the handle out at once (its disposition reads REG_OPENED_EXISTING_KEY, as
// nothing is known yet) and the key is made when the hold is released with carryOut
// true. A key that cannot be made then leaves its handle as a key that could not be
// opened: every use of it but closing fails with ERROR_INVALID_HANDLE. Released with
// carryOut false, nothing is written. Queries and sets on a held handle work as usual;
// a set makes the key anyway.
void RegHoldKeyCreation();
void RegReleaseKeyCreation(bool carryOut);
