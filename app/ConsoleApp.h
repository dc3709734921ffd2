#pragma once
// The application object: it answers the command line, and its start step runs the
// console window and then ends the program. It holds nothing; the other single
// objects live beside it.

#include "platform/CWinApp.h"

class ConsoleApp : public CWinApp {
public:
    ConsoleApp() : CWinApp(nullptr) {}
    int ParseCommandLine(int argc, char** argv) override;
    BOOL InitInstance() override;
};

// The program's one application object, defined first of the single objects.
extern ConsoleApp theApp;
