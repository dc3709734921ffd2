// Held key creation: a program that ends before it runs leaves no file behind, and one
// that runs has its keys in the file before it goes on.

#include "platform/Registry.h"

#include "tests/support/SettingsFolderFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr const char16_t* KeyPath = u"Software\\trundel\\trundelgui";

class RegistryHold : public SettingsFolderFixture {
protected:
    // The hold belongs to the process and not to a handle, so one left on by a test that failed
    // early would reach into the next test. Releasing with false writes nothing.
    void TearDown() override { RegReleaseKeyCreation(false); }

    // Creates the key while the hold is on. The caller gets a usable handle at once, and the key
    // counts as opened rather than created, although no file has been written.
    HKEY CreateHeld() {
        RegHoldKeyCreation();
        HKEY key = nullptr;
        DWORD disposition = 0;
        EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, KeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                 nullptr, &key, &disposition),
                  ERROR_SUCCESS);
        EXPECT_NE(key, nullptr);
        EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
        return key;
    }

    bool ConfigHomeIsEmpty() const { return std::filesystem::is_empty(settingsFolder.ConfigHome()); }

    // Passes no buffer, so the status alone tells whether PORT is there and whether the handle is
    // still good.
    static LONG Query(HKEY key) {
        DWORD length = 0;
        return RegQueryValueEx(key, u"PORT", nullptr, nullptr, nullptr, &length);
    }
};

TEST_F(RegistryHold, ReleasedToRunMakesTheKey) {
    HKEY key = CreateHeld();
    EXPECT_TRUE(ConfigHomeIsEmpty());
    RegReleaseKeyCreation(true);
    // Read before any value is set: the release itself must have written the key. The handle from
    // the time of the hold goes on working afterwards.
    const auto text = settingsFolder.ReadRegistryFile();
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find("[HKEY_LOCAL_MACHINE\\Software\\trundel\\trundelgui]"), std::string::npos) << *text;
    const BYTE port[4] = {80, 0, 0, 0};
    EXPECT_EQ(RegSetValueEx(key, u"PORT", 0, REG_DWORD, port, sizeof port), ERROR_SUCCESS);
    EXPECT_EQ(Query(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryHold, ReleasedWithoutRunningWritesNothing) {
    HKEY key = CreateHeld();
    RegReleaseKeyCreation(false);
    // The handle stays valid and behaves like an empty key, so the answer is a missing value and
    // not a bad handle.
    EXPECT_EQ(Query(key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_TRUE(ConfigHomeIsEmpty());
    // The hold is over: a new key is made at once again.
    HKEY again = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, KeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                             &again, nullptr),
              ERROR_SUCCESS);
    EXPECT_TRUE(settingsFolder.ReadRegistryFile().has_value());
    RegCloseKey(again);
}

TEST_F(RegistryHold, HeldCreationLeavesABadFileWhereItIs) {
    settingsFolder.WriteRegistryFile("not a registry file\n");
    HKEY key = CreateHeld();
    RegReleaseKeyCreation(false);
    RegCloseKey(key);
    // Not moved aside, and no lock file made beside it.
    std::size_t entries = 0;
    // Any other name adds 100, so a sum of 1 means registry.reg and nothing beside it.
    for (const auto& entry : std::filesystem::directory_iterator(settingsFolder.AppFolder()))
        entries += entry.path().filename() == "registry.reg" ? 1 : 100;
    EXPECT_EQ(entries, 1u);
}

TEST_F(RegistryHold, KeyThatCannotBeMadeAtReleaseIsUnusable) {
    // A plain file takes the place of the settings folder, so the key cannot be written at
    // release.
    std::ofstream(settingsFolder.AppFolder()) << "not a folder";
    HKEY key = CreateHeld();
    RegReleaseKeyCreation(true);
    const BYTE port[4] = {80, 0, 0, 0};
    EXPECT_EQ(Query(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegSetValueEx(key, u"PORT", 0, REG_DWORD, port, sizeof port), ERROR_INVALID_HANDLE);
    // The handle refuses reads and writes but must still be closed, and that succeeds once.
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

}  // namespace
