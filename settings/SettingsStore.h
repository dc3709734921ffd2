#pragma once
// The settings store: one open registry key and its named values of two kinds,
// 32-bit numbers (REG_DWORD, 4 bytes little-endian) and UTF-16 texts (REG_SZ with
// their null). Every read takes a default; a value that cannot be read gives the
// default back and writes it, so the key fills itself on first use. Reads fall back,
// writes return 1 or 0 and keep why they failed for the caller who tells the user; a
// default that cannot be written back costs one line on standard error.
//
// It does not check the type of what it reads, nor the range of a number; it takes
// no locks and is used on one thread.

#include "platform/CString.h"
#include "platform/Registry.h"

class SettingsStore {
public:
    // A read with this default writes nothing back when the value cannot be read.
    static constexpr int NoWriteBack = 57072;

    // Opens rootKey\keyPath, creating it first when createKey is non-zero.
    // keyHandle stays null when that fails.
    SettingsStore(HKEY rootKey, const char16_t* keyPath, int createKey);
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;
    virtual ~SettingsStore();

    int ReadNumber(const char16_t* name, int defaultValue);
    int WriteNumber(const char16_t* name, int value);
    // The empty text when name is absent, or when nothing can be read and the default
    // is absent.
    CString ReadString(const char16_t* name, const char16_t* defaultText);
    int WriteString(const char16_t* name, const char16_t* text);
    // What ReadNumber and ReadString would give, without writing any default back: for
    // showing the values that the next read will use.
    int PeekNumber(const char16_t* name, int defaultValue) const;
    CString PeekString(const char16_t* name, const char16_t* defaultText) const;

    // For tests: whether the key was opened, which decides where reads and writes go.
    bool IsOpen() const { return keyHandle != nullptr; }
    // Why the last failed write failed (for a key that could not be opened, why it
    // could not); empty reason when none has failed.
    const RegistryFailure& LastFailure() const { return failure; }

private:
    // The stored value, or false when it cannot be read.
    bool QueryNumber(const char16_t* name, int* value) const;
    bool QueryString(const char16_t* name, CString* text) const;
    // Keeps the registry's reason for what just failed.
    void NoteFailure();
    void WriteBackFailed(const char16_t* name);

    HKEY keyHandle = nullptr;
    RegistryFailure failure;
};
