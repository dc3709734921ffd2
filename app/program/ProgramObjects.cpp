// The single objects, in their order of construction; they are destroyed in reverse.

#include "app/ConsoleApp.h"
#include "app/SingleObjects.h"

ConsoleApp theApp;
CameraClient cameraClient;
RobotDrive robotDrive;
SettingsStore settingsStore(HKEY_LOCAL_MACHINE, SettingsKeyPath, 1);
LinkSettingsDialog linkSettingsDialog;
