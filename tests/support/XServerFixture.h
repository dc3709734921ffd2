#pragma once
// The real console on an X server of the test's own: Xvfb on a display of its own
// (no TCP, started by scripts/x-server.sh), the built trundelgui started as a user starts it, with a settings folder of
// the test's and QT_QPA_PLATFORM=xcb, and xdotool to click, type, hold keys and move
// the input focus. Every wait has a deadline; what it started is ended when it goes.
// Start says why it could not run (Xvfb or xdotool missing: the test skips).

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

class XServerConsole : public testing::Test {
protected:
    using Milliseconds = std::chrono::milliseconds;

    struct Ending {
        bool ended = false;  // false: still running at the deadline
        int exitCode = -1;   // when it exited
        int signal = 0;      // when a signal ended it
    };

    ~XServerConsole() override;

    // A fresh settings folder holding registryText, the X server and the console (the
    // program at consolePath) on it. Empty when all runs, else why not; SkipReason tells
    // a missing tool from a failure.
    std::string Start(const std::string& consolePath, const std::string& registryText);
    bool SkipReason() const { return missingTool; }

    // The console's settings file, and the folder it is in.
    std::string RegistryPath() const { return configHome + "/trundel/registry.reg"; }
    std::string ReadRegistry() const;

    // xdotool with the arguments on this display, at most 10 s; its output. ok tells
    // whether it succeeded.
    std::string Xdo(const std::vector<std::string>& arguments, bool* ok = nullptr) const;
    // The first window of exactly this title, waited for; empty when none came.
    std::string WaitForWindow(const std::string& title, Milliseconds timeout = Milliseconds(10000)) const;
    bool WaitForNoWindow(const std::string& title, Milliseconds timeout = Milliseconds(10000)) const;
    // In the console's window, at client pixels.
    bool ClickAt(int x, int y) const;
    // The input focus to the console's window, or away from it (to the root window).
    bool FocusConsole() const;
    bool FocusAway() const;
    // ComON, and the "Connected" box answered; the focus back on the console.
    bool ConnectRobot() const;

    void Signal(int signal) const;
    void KillXServer();
    Ending WaitForEnd(Milliseconds timeout);
    // What the console wrote on standard error so far.
    std::string ErrorOutput() const;

    std::string console;  // the console's window
    // Set before Start: the console asks only the name server at this address (a
    // SilentLoopbackNameServer's), in a mount namespace of its own.
    std::string consoleNameServer;
    // Set before Start: the console's file-size limit in bytes (ulimit -f), 0 for none;
    // the X server's screen.
    long consoleFileSizeLimit = 0;
    std::string screenSize = "640x480";
    // The console's process while it runs, -1 after.
    pid_t ConsoleProcess() const { return program; }
    // The folder whose settings the console reads (XDG_CONFIG_HOME).
    std::string ConfigHome() const { return configHome; }

private:
    pid_t Spawn(const std::vector<std::string>& arguments, const std::string& output,
                const std::string& nameServer = {}, long fileSizeLimit = 0) const;

    std::string work;
    std::string configHome;
    std::string display;
    pid_t xServer = -1;        // the starter, scripts/x-server.sh
    pid_t serverProcess = -1;  // Xvfb itself
    pid_t program = -1;
    bool missingTool = false;
};
