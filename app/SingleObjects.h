#pragma once
// The program's single objects. They are defined, in their order of construction, in
// one translation unit of the program (program/SingleObjects.cpp) and destroyed in
// the reverse order at exit. A test that runs the console defines its own.

#include "app/ConsoleApp.h"
#include "robot/RobotDrive.h"

extern ConsoleApp theApp;
extern RobotDrive robotDrive;
