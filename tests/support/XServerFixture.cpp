#include "tests/support/XServerFixture.h"

#include "tests/support/SilentNameServerFixture.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The program's path on PATH, or empty.
std::string Found(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    // With "/usr/bin:/bin" the entries are characters 0 to 7 and 9 to 12; start then becomes 14,
    // past the size of 13, and the loop ends.
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

// Waits for the child until the deadline; kills it when it is still running then.
int Reap(pid_t pid, Clock::time_point deadline) {
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            // The killed child has been collected as well, so after either return the caller can
            // forget the pid.
            return -1;
        }
        std::this_thread::sleep_for(2ms);
    }
    return status;
}

std::string ErrorOutputOf(const std::string& path) {
    // A file that cannot be opened reads as empty text.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

XServerConsole::~XServerConsole() {
    // The console goes before its X server: it is not made to outlive its display.
    for (pid_t* pid : {&program, &xServer}) {
        // kill takes 0 as the whole process group and -1 as every process it may signal, so such
        // ids must never reach it.
        if (*pid <= 0)
            continue;
        ::kill(*pid, SIGTERM);
        if (Reap(*pid, Clock::now() + 5s) == -1)
            ADD_FAILURE() << "a program of the test did not end on SIGTERM";
        *pid = -1;
    }
    // With an error code remove_all reports a failure without throwing, which a destructor must
    // not do.
    std::error_code error;
    if (!work.empty())
        std::filesystem::remove_all(work, error);
}

pid_t XServerConsole::Spawn(const std::vector<std::string>& arguments, const std::string& output,
                            const std::string& nameServer, long fileSizeLimit) const {
    // Everything the child needs is made before the fork: this process has threads.
    const std::string program = arguments[0].find('/') == std::string::npos ? Found(arguments[0]) : arguments[0];
    std::vector<std::string> environment{"DISPLAY=" + display, "XDG_CONFIG_HOME=" + configHome,
                                         "XDG_RUNTIME_DIR=" + work + "/runtime", "QT_QPA_PLATFORM=xcb"};
    // libxkbcommon-x11 hands strndup a buffer with no final null, reading only its length.
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string asanOptions = "ASAN_OPTIONS=";
    asanOptions.append(asan != nullptr ? asan : "").append(":strict_string_checks=0");
    environment.push_back(asanOptions);
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string text = *variable;
        const std::string name = text.substr(0, text.find('='));
        if (name != "DISPLAY" && name != "XDG_CONFIG_HOME" && name != "XDG_RUNTIME_DIR" && name != "QT_QPA_PLATFORM" &&
            name != "ASAN_OPTIONS" && name != "WAYLAND_DISPLAY")
            environment.push_back(text);
    }
    std::vector<char*> argv, envp;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    for (const std::string& variable : environment)
        envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);

    const pid_t pid = ::fork();
    if (pid != 0) {
        if (out >= 0)
            ::close(out);
        return pid;
    }
    // A program that ends by SIGQUIT leaves no core file behind.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE})
        std::signal(signal, SIG_DFL);
    const int in = ::open("/dev/null", O_RDONLY);
    if (in >= 0)
        ::dup2(in, 0);
    if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
    }
    if (fileSizeLimit > 0) {
        const rlimit fileSize{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
        ::setrlimit(RLIMIT_FSIZE, &fileSize);
    }
    // Short, so that a lookup that waits for the resolver costs a test seconds only.
    if (!nameServer.empty() && !UseNameServerAt(nameServer, "timeout:2 attempts:1").empty())
        ::_exit(NoPrivateNameServer);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
}

std::string XServerConsole::Start(const std::string& consolePath, const std::string& registryText) {
    for (const char* tool : {"Xvfb", "xdotool"}) {
        if (Found(tool).empty()) {
            missingTool = true;
            return std::string(tool) + " is not installed";
        }
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "trundel-x-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return "no temporary folder";
    work = pattern;
    configHome = work + "/config";
    std::filesystem::create_directories(configHome + "/trundel");
    std::filesystem::create_directories(work + "/runtime");
    ::chmod((work + "/runtime").c_str(), 0700);
    std::ofstream(RegistryPath(), std::ios::binary) << registryText;

    // The one X server starter of the tests and scripts (start_x_server), through its
    // command: the server picks a free display itself, so that servers of other tests
    // never meet this one, and x-server.pid appears once it takes clients.
    const std::string xLog = work + "/x-server.log";
    const pid_t pid = Spawn({"/bin/bash", TRUNDEL_X_SERVER_SCRIPT, work, "-screen", "0", screenSize + "x24"}, xLog);
    const auto deadline = Clock::now() + 15s;
    bool started = false;
    while (!started && Clock::now() < deadline && ::waitpid(pid, nullptr, WNOHANG) == 0) {
        std::ifstream pidFile(work + "/x-server.pid");
        std::ifstream displayFile(work + "/display");
        std::string number;
        started = pidFile >> serverProcess && displayFile >> number;
        if (started)
            display = ":" + number;
        else
            std::this_thread::sleep_for(50ms);
    }
    if (started) {
        xServer = pid;
    } else {
        ::kill(pid, SIGTERM);
        Reap(pid, Clock::now() + 5s);
        return "the X server did not start: " + ErrorOutputOf(xLog);
    }

    program = Spawn({consolePath}, work + "/console.log", consoleNameServer, consoleFileSizeLimit);
    console = WaitForWindow("TRUNDEL_PPC_GUI", 20s);
    if (console.empty())
        return "the console's window did not open: " + ErrorOutput();
    return FocusConsole() ? "" : "the console did not get the focus";
}

std::string XServerConsole::ReadRegistry() const {
    std::ifstream in(RegistryPath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string XServerConsole::Xdo(const std::vector<std::string>& arguments, bool* ok) const {
    // Set to false first, so that every early return counts as a failure.
    if (ok != nullptr)
        *ok = false;
    int pipeFds[2];
    // Close-on-exec keeps the write end out of programs started by other threads, which would
    // otherwise hold the pipe open.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    const std::string tool = Found("xdotool");
    const std::string displayVariable = "DISPLAY=" + display;
    std::vector<char*> argv{const_cast<char*>(tool.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    char* envp[] = {const_cast<char*>(displayVariable.c_str()), nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0)
            ::dup2(null, 2);
        ::execve(tool.c_str(), argv.data(), envp);
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    const auto deadline = Clock::now() + 10s;
    std::string output;
    pollfd readable{pipeFds[0], POLLIN, 0};
    // The parent's write end is closed, so read returns 0 once the child's copies are gone. The
    // time left is worked out anew each turn, so many small outputs cannot stretch the 10 s, and
    // Reap gets the same deadline.
    for (;;) {
        const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || ::poll(&readable, 1, static_cast<int>(left)) <= 0)
            break;
        char buffer[256];
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeFds[0]);
    if (pid < 0)
        return {};
    const int status = Reap(pid, deadline);
    // The -1 of Reap means a timeout and is not a wait status, so it is ruled out before the
    // status is decoded.
    if (ok != nullptr)
        *ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return output;
}

std::string XServerConsole::WaitForWindow(const std::string& title, Milliseconds timeout) const {
    const auto deadline = Clock::now() + timeout;
    // The test comes last, so even a timeout of zero gets one search.
    do {
        // The title becomes a regular expression tied at both ends: "Connected" does not match
        // "Not Connected", but special characters in a title keep their pattern meaning.
        const std::string found = Xdo({"search", "--name", "^" + title + "$"});
        // xdotool prints one window id per line, and the first is taken.
        if (!found.empty())
            return found.substr(0, found.find('\n'));
        std::this_thread::sleep_for(50ms);
    } while (Clock::now() < deadline);
    return {};
}

bool XServerConsole::WaitForNoWindow(const std::string& title, Milliseconds timeout) const {
    const auto deadline = Clock::now() + timeout;
    do {
        bool ok = false;
        Xdo({"search", "--name", "^" + title + "$"}, &ok);
        if (!ok)  // xdotool fails when it finds none
            return true;
        std::this_thread::sleep_for(50ms);
    } while (Clock::now() < deadline);
    return false;
}

bool XServerConsole::ClickAt(int x, int y) const {
    bool ok = false;
    Xdo({"mousemove", "--window", console, std::to_string(x), std::to_string(y), "click", "1"}, &ok);
    return ok;
}

bool XServerConsole::FocusConsole() const {
    bool ok = false;
    Xdo({"windowfocus", "--sync", console}, &ok);
    return ok;
}

bool XServerConsole::FocusAway() const {
    // Without a window manager the root window can take the focus; no --sync, since
    // xdotool cannot tell when the root has it. With the focus on the root, keys go to
    // the window under the pointer, so the pointer leaves the console first.
    const std::string root = Xdo({"search", "--maxdepth", "0", "--name", ""});
    bool ok = false;
    Xdo({"mousemove", "0", "0", "windowfocus", root.substr(0, root.find('\n'))}, &ok);
    return ok;
}

// The click point is the button's corner plus half its size, in pixels: x is (7 + 17) * 7/4 = 42
// and y is (137 + 7) * 7/4 = 252. Success needs the box to open, take Return and vanish, and the
// console to get the focus back.
bool XServerConsole::ConnectRobot() const {
    // "ComON", in the middle of the button (dialog units 7,137 34x14; 7/4 pixel each).
    if (!ClickAt(42, 252))
        return false;
    const std::string box = WaitForWindow("Connected");
    if (box.empty())
        return false;
    bool ok = false;
    Xdo({"windowfocus", "--sync", box, "key", "Return"}, &ok);
    return ok && WaitForNoWindow("Connected") && FocusConsole();
}

void XServerConsole::Signal(int signal) const {
    // Nothing is sent before the console runs or after WaitForEnd has collected it.
    if (program > 0)
        ::kill(program, signal);
}

void XServerConsole::KillXServer() {
    if (xServer <= 0)
        return;
    // The server itself, outright; its starter then ends on its own.
    ::kill(serverProcess, SIGKILL);
    // Only the starter is waited for, being the direct child; the destructor then finds -1 and
    // skips it.
    if (Reap(xServer, Clock::now() + 5s) == -1)
        ADD_FAILURE() << "the X server's starter did not end with its server";
    xServer = -1;
}

// Unlike Reap, this leaves a program that is still running at the deadline alone, so a test can
// call it again. Once the end has been reported, a further call finds no program and returns an
// Ending with ended false.
XServerConsole::Ending XServerConsole::WaitForEnd(Milliseconds timeout) {
    Ending ending;
    if (program <= 0)
        return ending;
    const auto deadline = Clock::now() + timeout;
    int status = 0;
    while (::waitpid(program, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline)
            return ending;
        std::this_thread::sleep_for(2ms);
    }
    program = -1;
    ending.ended = true;
    // Just one of the two fields is filled: an exit with 3 gives exitCode 3 and signal 0, while a
    // death by SIGKILL gives exitCode -1 and signal 9.
    if (WIFEXITED(status))
        ending.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        ending.signal = WTERMSIG(status);
    return ending;
}

// The log can still grow while the console runs, so it is complete only after the console's end.
std::string XServerConsole::ErrorOutput() const { return ErrorOutputOf(work + "/console.log"); }
