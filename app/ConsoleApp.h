#pragma once
// The application object: its start step runs the console window and then ends the
// program. It holds nothing; the other single objects live beside it.

#include "platform/CWinApp.h"

class ConsoleApp : public CWinApp {
public:
    ConsoleApp() : CWinApp(nullptr) {}
    BOOL InitInstance() override;
};
