#pragma once
// The program's single objects beside the application object (ConsoleApp.h). They are
// defined, in their order of construction, in one translation unit of the program
// (program/ProgramObjects.cpp) and destroyed in the reverse order at exit. A test that
// runs the console defines its own.

#include "app/LinkSettings.h"
#include "app/LinkSettingsDialog.h"
#include "camera/CameraClient.h"
#include "robot/RobotDrive.h"
#include "settings/SettingsStore.h"

extern CameraClient cameraClient;
extern RobotDrive robotDrive;
extern SettingsStore settingsStore;
extern LinkSettingsDialog linkSettingsDialog;
