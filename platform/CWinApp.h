#pragma once
// The application base. The layer's main routine calls the application's start step
// (InitInstance) once; a start step that returns FALSE ends the program without a
// message loop of its own.

#include "platform/WinTypes.h"

class CDialog;
struct IconObject;
using HICON = IconObject*;

class CWinApp {
public:
    explicit CWinApp(const char16_t* appName = nullptr);
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;
    virtual ~CWinApp();

    virtual BOOL InitInstance();
    // The message loop, run only when InitInstance returns TRUE. Returns the exit code.
    virtual int Run();

    // Loads an icon group of the program's resources; none when the id is unknown.
    // The icon lives as long as the program.
    HICON LoadIcon(int resourceId) const;

    CDialog* m_pMainWnd = nullptr;
};

// The program's one application object.
CWinApp* AfxGetApp();

// The layer's main routine: makes the Qt application (unless one exists), runs the
// application object's start step, and returns the program's exit code.
int AfxWinMain(int argc, char** argv);
