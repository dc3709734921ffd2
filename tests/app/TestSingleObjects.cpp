// The single objects for the console tests, in the program's order.

#include "app/SingleObjects.h"

ConsoleApp theApp;
RobotDrive robotDrive;
