#include "app/ConsoleApp.h"

#include "app/CommandLine.h"
#include "app/ConsoleDialog.h"

#include <cstdio>

int ConsoleApp::ParseCommandLine(int argc, char** argv) { return CommandLine::Handle(argc, argv, stdout, stderr); }

BOOL ConsoleApp::InitInstance() {
    ConsoleDialog console;
    m_pMainWnd = &console;
    console.DoModal();  // how it closed does not matter: the program ends either way
    m_pMainWnd = nullptr;
    // No message loop of our own: the program ends with the console.
    return FALSE;
}
