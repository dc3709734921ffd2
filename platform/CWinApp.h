#pragma once
// The application base. The layer's main routine first hands the command line to the
// application (ParseCommandLine), before any window system is touched, then calls the
// start step (InitInstance) once; a start step that returns FALSE ends the program
// without a message loop of its own. Constructing it holds back the creation of
// registry keys until the main routine knows that the program runs.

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

    // Called with the program's arguments before the Qt application exists, so an
    // answer such as --help or --version needs no display. Returns -1 to go on, or
    // the exit code to end the program with at once; the base always goes on.
    virtual int ParseCommandLine(int argc, char** argv);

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

// The exit code of a program that has no display to show its window on.
inline constexpr int CannotShowExitCode = 1;

// The layer's main routine: lets the application object read the command line, makes
// the Qt application (unless one exists), runs the start step, and returns the
// program's exit code. Keys created while the static objects were made reach the
// registry file only once the program is sure to run (see RegHoldKeyCreation). With
// no display it writes one line on standard error and returns CannotShowExitCode.
// SIGTERM, SIGHUP, SIGINT and SIGQUIT close the program's windows as their close
// buttons do; once the application object is gone, the program ends by that signal
// (see platform/StopSignals.h).
int AfxWinMain(int argc, char** argv);
