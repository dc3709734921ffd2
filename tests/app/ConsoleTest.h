#pragma once
// The common start of the console's own tests: an empty settings key, the pen up, and
// every message box answered at once; the robot link ended after each test.

#include "app/SingleObjects.h"
#include "platform/MessageBox.h"
#include "tests/support/SettingsFolderFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

extern ScopedSettingsFolder programSettings;

class ConsoleTest : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::remove(programSettings.RegistryPath());
        robotDrive.PenUp(0, 0);
        SetMessageBoxHook([](const CString&, const CString&, UINT) { return IDOK; });
    }
    void TearDown() override {
        SetMessageBoxHook(nullptr);
        robotDrive.Disconnect();
    }
};
