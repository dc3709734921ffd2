// The console's command line and its start, through the built program itself, run with
// no display: DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are taken out of its
// environment, so an answer that made the Qt application first would fail to start.
// Each run gets the fixture's fresh XDG_CONFIG_HOME, so what it leaves there shows.

#include "res/Version.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SettingsFolderFixture.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

extern char** environ;

namespace {

struct ProgramRun {
    ChildProcess::Outcome outcome;
    std::string out;
    std::string err;
};

std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

struct RunOptions {
    std::vector<std::string> environment;  // "NAME=value", added to the test's own
    int outFd = -1;                        // in place of the stdout pipe
    std::function<bool()> stopWhen;        // the program is killed once it holds
};

// Runs the program with args and the test's environment less the display. Its output
// must fit the pipes (64 KiB), as it is read after the program ended.
ProgramRun RunConsole(const std::vector<std::string>& args, const RunOptions& options = {}) {
    std::vector<std::string> environment = options.environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        if (variable.rfind("DISPLAY=", 0) != 0 && variable.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
            variable.rfind("QT_QPA_PLATFORM=", 0) != 0 && variable.rfind("XDG_RUNTIME_DIR=", 0) != 0)
            environment.push_back(variable);
    }
    std::vector<char*> envp;
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<std::string> words{TRUNDELGUI_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    ProgramRun run;
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return run;
    }
    const int childOut = options.outFd >= 0 ? options.outFd : outPipe[1];
    {
        // Only calls that are safe after fork run in the child: everything is made above.
        ChildProcess child([&]() {
            if (::dup2(childOut, 1) < 0 || ::dup2(errPipe[1], 2) < 0)
                return 126;
            ::execve(argv[0], argv.data(), envp.data());
            return 127;
        });
        ::close(outPipe[1]);
        ::close(errPipe[1]);
        auto limit = std::chrono::milliseconds(20000);
        if (options.stopWhen) {
            WaitUntil(std::chrono::steady_clock::now() + limit, options.stopWhen);
            limit = std::chrono::milliseconds(0);
        }
        run.outcome = child.Wait(limit);
    }
    run.out = ReadAll(outPipe[0]);
    run.err = ReadAll(errPipe[0]);
    return run;
}

class ConsoleCommandLine : public SettingsFolderFixture {
protected:
    bool ConfigHomeIsEmpty() const { return std::filesystem::is_empty(settingsFolder.ConfigHome()); }
};

struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    const char* out;  // the whole of stdout, or nullptr for the help text
    const char* err;  // a part of stderr, or "" for none at all
};

TEST_F(ConsoleCommandLine, AnswersWithoutADisplay) {
    const std::string help = "Usage: trundelgui [OPTION]\n";
    const Case cases[] = {
        {"version", {"--version"}, 0, "trundelgui 1.0.0.1\n", ""},
        {"help", {"--help"}, 0, nullptr, ""},
        {"short help", {"-h"}, 0, nullptr, ""},
        {"the first answer wins", {"--version", "--bogus"}, 0, "trundelgui 1.0.0.1\n", ""},
        {"an error before an answer", {"--bogus", "--help"}, 2, "", "trundelgui: unknown option '--bogus'\n"},
        {"unknown long option", {"--robot=1.2.3.4"}, 2, "", "trundelgui: unknown option '--robot=1.2.3.4'\n"},
        {"a value on --version", {"--version=2"}, 2, "", "unknown option '--version=2'"},
        {"Qt's own option", {"-platform", "xcb"}, 2, "", "unknown option '-platform'"},
        {"an argument", {"192.168.0.101"}, 2, "", "trundelgui: unexpected argument '192.168.0.101'\n"},
        {"a lone dash", {"-"}, 2, "", "unexpected argument '-'"},
        {"after the end of options", {"--", "--help"}, 2, "", "unexpected argument '--help'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = RunConsole(c.args);
        ASSERT_TRUE(run.outcome.exited) << "signal " << run.outcome.signal << ", timed out " << run.outcome.timedOut;
        EXPECT_EQ(run.outcome.code, c.code) << run.err;
        if (c.out != nullptr)
            EXPECT_EQ(run.out, c.out);
        else
            EXPECT_EQ(run.out.substr(0, help.size()), help);
        if (c.err[0] == '\0') {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("Try 'trundelgui --help'"), std::string::npos) << run.err;
        }
        EXPECT_TRUE(ConfigHomeIsEmpty()) << "an answer left something in the settings folder";
    }
}

// A display number with no server: its socket is not there.
std::string AbsentDisplay() {
    int number = 4000;
    const std::filesystem::path sockets = "/tmp/.X11-unix";
    while (number < 4100 && std::filesystem::exists(sockets / ('X' + std::to_string(number))))
        ++number;
    return ':' + std::to_string(number);
}

TEST_F(ConsoleCommandLine, WithoutADisplayOneLineSaysWhatIsMissingAndHowToRunIt) {
    const struct Row {
        const char* name;
        std::vector<std::string> environment;
        const char* says;
    } rows[] = {
        {"no display at all", {}, "no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set)"},
        {"a display with no server", {"DISPLAY=" + AbsentDisplay()}, "cannot open a window (could not connect"},
        {"a platform that is not there", {"QT_QPA_PLATFORM=nosuchplatform"}, "cannot open a window ("},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RunOptions options;
        options.environment = row.environment;
        const ProgramRun run = RunConsole({}, options);
        ASSERT_TRUE(run.outcome.exited) << "signal " << run.outcome.signal << ": " << run.err;
        EXPECT_EQ(run.outcome.code, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("trundelgui: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(row.says), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("desktop session"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("QT_QPA_PLATFORM=offscreen"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
        EXPECT_TRUE(ConfigHomeIsEmpty());
    }
}

TEST_F(ConsoleCommandLine, ARealStartMakesTheSettingsKeyQuietly) {
    // A private runtime folder, as a desktop session gives.
    const std::string runtime = settingsFolder.ConfigHome() + "-runtime";
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    RunOptions options;
    options.environment = {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime};
    options.stopWhen = [this] { return settingsFolder.ReadRegistryFile().has_value(); };
    const ProgramRun run = RunConsole({}, options);
    std::filesystem::remove_all(runtime);
    EXPECT_TRUE(run.outcome.timedOut) << "it ended: " << run.outcome.code << " " << run.err;
    const auto text = settingsFolder.ReadRegistryFile();
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find("[HKEY_LOCAL_MACHINE\\Software\\trundel\\trundelgui]"), std::string::npos) << *text;
    EXPECT_EQ(run.err, "");
}

TEST_F(ConsoleCommandLine, HelpNamesTheSettingsFileInUseAndHowToSetTheLinks) {
    const ProgramRun run = RunConsole({"--help"});
    ASSERT_TRUE(run.outcome.exited);
    EXPECT_EQ(run.outcome.code, 0);
    // The fixture's XDG_CONFIG_HOME, so the path is the one the store really uses.
    EXPECT_NE(run.out.find("    " + settingsFolder.RegistryPath() + "\n"), std::string::npos) << run.out;
    for (const char* part : {"\"Set Robot\"", "[HKEY_LOCAL_MACHINE\\Software\\trundel\\trundelgui]\n",
                             "\"RobotIP\"=", "\"RobotPORT\"=dword:", "\"IP\"=", "\"PORT\"=dword:", "--version"})
        EXPECT_NE(run.out.find(part), std::string::npos) << part;
}

TEST_F(ConsoleCommandLine, AnAnswerThatCannotBeWrittenFails) {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0)
        GTEST_SKIP() << "no /dev/full here";
    RunOptions options;
    options.outFd = full;
    const ProgramRun run = RunConsole({"--help"}, options);
    ::close(full);
    ASSERT_TRUE(run.outcome.exited);
    EXPECT_EQ(run.outcome.code, 1);
    EXPECT_NE(run.err.find("trundelgui: cannot write"), std::string::npos) << run.err;
}

}  // namespace

// The version resource as the build read it from res/Version.rc: its texts name its
// numbers, and --version (above) prints the product version dotted.
TEST(VersionResource, TextsNameTheNumbersInFrenchFranceUnicode) {
    const VersionResource& resource = TrundelVersionResource;
    const auto text = [](const unsigned(&parts)[4]) {
        std::u16string joined;
        for (const unsigned part : parts) {
            const std::string number = std::to_string(part);
            joined += (joined.empty() ? u"" : u", ") + std::u16string(number.begin(), number.end());
        }
        return joined;
    };
    EXPECT_TRUE(std::u16string(resource.fileVersionText) == text(resource.fileVersion));
    EXPECT_TRUE(std::u16string(resource.productVersionText) == text(resource.productVersion));
    EXPECT_TRUE(std::u16string(resource.productVersionText) == u"1, 0, 0, 1");
    EXPECT_EQ(std::string(TrundelVersion), "1.0.0.1");
    EXPECT_EQ(resource.locale, 0x040Cu);
    EXPECT_EQ(resource.codePage, 1200u);
}
