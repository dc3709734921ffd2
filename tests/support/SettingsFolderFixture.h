#pragma once
// A fresh, empty settings folder for one test: XDG_CONFIG_HOME points at a new
// temporary folder while the object lives, and is put back (or unset) and the folder
// removed afterwards. Use ScopedSettingsFolder anywhere, or derive a test fixture from
// SettingsFolderFixture.

#include <gtest/gtest.h>

#include <optional>
#include <string>

class ScopedSettingsFolder {
public:
    ScopedSettingsFolder();
    ScopedSettingsFolder(const ScopedSettingsFolder&) = delete;
    ScopedSettingsFolder& operator=(const ScopedSettingsFolder&) = delete;
    ~ScopedSettingsFolder();

    // The value of XDG_CONFIG_HOME while this object lives.
    const std::string& ConfigHome() const { return configHome; }
    // <ConfigHome>/trundel, which does not exist until something is written.
    std::string AppFolder() const { return configHome + "/trundel"; }
    // <AppFolder>/registry.reg.
    std::string RegistryPath() const { return AppFolder() + "/registry.reg"; }

    // The registry file's bytes, or nothing when it does not exist.
    std::optional<std::string> ReadRegistryFile() const;
    // Creates the app folder when needed and writes the registry file as given.
    void WriteRegistryFile(const std::string& bytes) const;

private:
    std::string configHome;
    std::optional<std::string> savedConfigHome;
};

class SettingsFolderFixture : public ::testing::Test {
protected:
    ScopedSettingsFolder settingsFolder;
};
