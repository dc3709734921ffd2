// The single objects for the console tests, in the program's order. The settings
// live in a temporary folder of this test program, set before the store opens its key;
// tests empty the key by removing the file.

#include "app/ConsoleApp.h"
#include "app/SingleObjects.h"
#include "tests/support/SettingsFolderFixture.h"

ScopedSettingsFolder programSettings;
ConsoleApp theApp;
CameraClient cameraClient;
RobotDrive robotDrive;
SettingsStore settingsStore(HKEY_LOCAL_MACHINE, SettingsKeyPath, 1);
LinkSettingsDialog linkSettingsDialog;

// The program's main routine makes the keys held back while the single objects were
// made once it knows that the console runs; these tests run consoles from the start.
static const struct KeysMade {
    KeysMade() { RegReleaseKeyCreation(true); }
} keysMade;
