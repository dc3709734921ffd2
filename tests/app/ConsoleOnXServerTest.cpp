// The real console on an X server of the test's own, against loopback peers that
// record every byte: the ways out that must stop the robot (signals, a lost X server,
// the focus going and coming back), and settings that could not be stored.

#include "tests/support/RecordingRobot.h"
#include "tests/support/XServerFixture.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string Registry(int robotPort, int cameraPort) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\trundel\\trundelgui]\n"
                  "\"IP\"=\"127.0.0.1\"\n\"PORT\"=dword:%08x\n\"RobotIP\"=\"127.0.0.1\"\n\"RobotPORT\"=dword:%08x\n",
                  static_cast<unsigned>(cameraPort), static_cast<unsigned>(robotPort));
    return text;
}

std::string Pair(const RecordingRobot::Message& message) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X %02X", message.first, message.second);
    return text;
}

// The last message the robot got on its first connection, "" when none.
std::string LastMessage(const RecordingRobot& robot) {
    const auto messages = robot.Messages(0);
    return messages.empty() ? "" : Pair(messages.back());
}

bool WaitForLast(const RecordingRobot& robot, const std::string& pair, std::chrono::milliseconds timeout = 5s) {
    return WaitUntil(Clock::now() + timeout, [&] { return robot.Connections() > 0 && LastMessage(robot) == pair; });
}

// Console pixels of the template's buttons (dialog units times 7/4).
constexpr int PenForwardX = 120, PenForwardY = 50;
constexpr int CameraStartX = 121, CameraStartY = 236;
constexpr int SettingsX = 158, SettingsY = 236;
// "Set Robot": the robot's and the camera's port fields, and OK.
constexpr int RobotPortX = 82, RobotPortY = 156;
constexpr int CameraPortX = 82, CameraPortY = 80;
constexpr int OkX = 211, OkY = 164;

// Starts what the test needs, or skips it (Xvfb or xdotool missing) or fails it.
#define START_OR_SKIP(start)             \
    do {                                 \
        const std::string why = (start); \
        if (!why.empty()) {              \
            if (SkipReason())            \
                GTEST_SKIP() << why;     \
            FAIL() << why;               \
        }                                \
    } while (false)

class ConsoleOnXServer : public XServerConsole {
protected:
    // The console against robot, its camera at cameraPort (1: nothing listens), and
    // linked to the robot. Empty when all went well, else why not.
    std::string StartLinked(RecordingRobot& robot, int cameraPort = 1) {
        if (!robot.Listen())
            return "no loopback robot";
        if (std::string why = Start(TRUNDELGUI_PATH, Registry(robot.Port(), cameraPort)); !why.empty())
            return why;
        if (!ConnectRobot() || !robot.WaitForMessages(0, 1, 5s))
            return "no link to the robot after ComON";
        return {};
    }
    bool Hold(const char* input) {
        bool ok = false;
        if (std::string(input) == "pen")
            Xdo({"mousemove", "--window", console, std::to_string(PenForwardX), std::to_string(PenForwardY),
                 "mousedown", "1"},
                &ok);
        else
            Xdo({"keydown", "Up"}, &ok);
        return ok;
    }
    // The text of a "Set Robot" field replaced by typing.
    bool TypeInto(const std::string& dialog, int x, int y, const std::string& text) {
        bool ok = false;
        Xdo({"mousemove", "--window", dialog, std::to_string(x), std::to_string(y), "click", "1", "key", "ctrl+a",
             "type", text},
            &ok);
        return ok;
    }
};

struct SignalRow {
    const char* name;
    int signal;
    const char* input;  // what holds the robot at full speed: "pen" or "key"
};

void PrintTo(const SignalRow& row, std::ostream* out) { *out << row.name; }

class ConsoleSignals : public ConsoleOnXServer, public testing::WithParamInterface<SignalRow> {};

// Driving at full speed, the console is sent the signal: the robot's last message
// before the connection ends is the stop, the process ends by that signal as its
// parent sees it, and the settings file is as it was.
TEST_P(ConsoleSignals, StopTheRobotAndEndTheConsoleByTheSignal) {
    const SignalRow& row = GetParam();
    RecordingRobot robot;
    START_OR_SKIP(StartLinked(robot));
    const std::string settings = ReadRegistry();
    ASSERT_TRUE(Hold(row.input));
    ASSERT_TRUE(WaitForLast(robot, "7C 7C")) << "not driving; last: " << LastMessage(robot);

    Signal(row.signal);
    const Ending ending = WaitForEnd(5s);
    ASSERT_TRUE(ending.ended) << "still running 5 s after the signal";
    EXPECT_EQ(ending.signal, row.signal) << "exit code " << ending.exitCode << "; " << ErrorOutput();
    EXPECT_TRUE(robot.WaitForEnd(0, 2s));
    EXPECT_EQ(LastMessage(robot), "00 00");
    EXPECT_EQ(ReadRegistry(), settings);
}

const SignalRow signalRows[] = {
    {"SIGTERM_pen", SIGTERM, "pen"}, {"SIGTERM_key", SIGTERM, "key"}, {"SIGHUP_pen", SIGHUP, "pen"},
    {"SIGHUP_key", SIGHUP, "key"},   {"SIGINT_pen", SIGINT, "pen"},   {"SIGINT_key", SIGINT, "key"},
    {"SIGQUIT_pen", SIGQUIT, "pen"}, {"SIGQUIT_key", SIGQUIT, "key"},
};

INSTANTIATE_TEST_SUITE_P(Rows, ConsoleSignals, testing::ValuesIn(signalRows),
                         [](const testing::TestParamInfo<SignalRow>& info) { return std::string(info.param.name); });

struct OpenRow {
    const char* name;
    bool settingsOpen;  // else the "Connected" box is left open
};

void PrintTo(const OpenRow& row, std::ostream* out) { *out << row.name; }

const OpenRow openRows[] = {{"SetRobotOpen", true}, {"MessageBoxOpen", false}};

class ConsoleSignalUnderAWindow : public ConsoleOnXServer, public testing::WithParamInterface<OpenRow> {};

// A window open over the console when the signal comes: it is closed as its close
// button would close it, and the console after it.
TEST_P(ConsoleSignalUnderAWindow, ClosesItAndEndsByTheSignal) {
    RecordingRobot robot;
    ASSERT_TRUE(robot.Listen());
    START_OR_SKIP(Start(TRUNDELGUI_PATH, Registry(robot.Port(), 1)));
    const std::string settings = ReadRegistry();
    if (GetParam().settingsOpen) {
        ASSERT_TRUE(ConnectRobot());
        ASSERT_TRUE(ClickAt(SettingsX, SettingsY));
        ASSERT_FALSE(WaitForWindow("Set Robot").empty());
    } else {
        ASSERT_TRUE(ClickAt(42, 252));
        ASSERT_FALSE(WaitForWindow("Connected").empty());
    }
    ASSERT_TRUE(robot.WaitForMessages(0, 1, 5s));
    Signal(SIGTERM);
    const Ending ending = WaitForEnd(5s);
    ASSERT_TRUE(ending.ended) << "still running 5 s after the signal";
    EXPECT_EQ(ending.signal, SIGTERM) << "exit code " << ending.exitCode << "; " << ErrorOutput();
    EXPECT_TRUE(robot.WaitForEnd(0, 2s));
    EXPECT_EQ(LastMessage(robot), "00 00");
    EXPECT_EQ(ReadRegistry(), settings);
}

INSTANTIATE_TEST_SUITE_P(Rows, ConsoleSignalUnderAWindow, testing::ValuesIn(openRows),
                         [](const testing::TestParamInfo<OpenRow>& info) { return std::string(info.param.name); });

// The signal comes during ComON's wait, when the window hears nothing: the box that
// follows is not shown, since nobody would answer it, and the console ends by it.
TEST_F(ConsoleOnXServer, SignalDuringComOnEndsWithoutItsBox) {
    RecordingRobot robot;
    ASSERT_TRUE(robot.Listen());
    START_OR_SKIP(Start(TRUNDELGUI_PATH, Registry(robot.Port(), 1)));
    ASSERT_TRUE(ClickAt(42, 252));
    std::this_thread::sleep_for(100ms);
    Signal(SIGTERM);
    const Ending ending = WaitForEnd(5s);
    ASSERT_TRUE(ending.ended) << "still running 5 s after the signal (a box waiting for an answer?)";
    EXPECT_EQ(ending.signal, SIGTERM) << "exit code " << ending.exitCode;
    if (robot.Connections() > 0) {
        EXPECT_TRUE(robot.WaitForEnd(0, 2s));
        EXPECT_EQ(LastMessage(robot), "00 00");
    }
}

// A close with the camera running takes its 1 s stop; a second signal meanwhile ends
// the console at once, by that signal, after the robot's stop.
TEST_F(ConsoleOnXServer, SecondSignalDuringTheCloseEndsAtOnce) {
    RecordingRobot robot, camera;
    ASSERT_TRUE(camera.Listen());
    START_OR_SKIP(StartLinked(robot, camera.Port()));
    ASSERT_TRUE(ClickAt(CameraStartX, CameraStartY));
    ASSERT_TRUE(camera.WaitForConnections(1, 5s));
    ASSERT_TRUE(Hold("key"));
    ASSERT_TRUE(WaitForLast(robot, "7C 7C"));

    Signal(SIGTERM);
    ASSERT_TRUE(robot.WaitForEnd(0, 2s));
    const auto second = Clock::now();
    Signal(SIGINT);
    const Ending ending = WaitForEnd(5s);
    const auto took = Clock::now() - second;
    ASSERT_TRUE(ending.ended);
    EXPECT_EQ(ending.signal, SIGINT) << "exit code " << ending.exitCode << ", signal " << ending.signal;
    EXPECT_LT(took, 500ms) << "the camera's stop was waited for";
    EXPECT_EQ(LastMessage(robot), "00 00");
}

// Up held while the focus goes and comes back, twenty times: the robot stops each
// time and gets no full speed again, whatever the X server repeats, until Up is
// released and pressed anew.
TEST_F(ConsoleOnXServer, HeldKeyNeverDrivesAgainWhenTheFocusComesBack) {
    RecordingRobot robot;
    START_OR_SKIP(StartLinked(robot));
    ASSERT_TRUE(Hold("key"));
    ASSERT_TRUE(WaitForLast(robot, "7C 7C"));
    for (int round = 1; round <= 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(FocusAway());
        ASSERT_TRUE(WaitForLast(robot, "00 00", 2s)) << "the robot did not stop when the focus went";
        const std::size_t stopped = robot.Messages(0).size();
        ASSERT_TRUE(FocusConsole());
        // Long enough for the server to repeat the key many times.
        std::this_thread::sleep_for(400ms);
        const auto messages = robot.Messages(0);
        for (std::size_t i = stopped; i < messages.size(); ++i)
            ASSERT_EQ(Pair(messages[i]), "00 00") << "message " << i << " after the focus came back";
    }
    bool ok = false;
    Xdo({"keyup", "Up"}, &ok);
    std::this_thread::sleep_for(100ms);
    Xdo({"keydown", "Up"}, &ok);
    EXPECT_TRUE(WaitForLast(robot, "7C 7C")) << "a fresh press did not drive";
    Xdo({"keyup", "Up"}, &ok);
    EXPECT_TRUE(WaitForLast(robot, "00 00"));
}

// Up let go while the focus is elsewhere: the console asks the X server on its return,
// and the next press drives at once.
TEST_F(ConsoleOnXServer, KeyLetGoElsewhereDrivesAtItsNextPress) {
    RecordingRobot robot;
    START_OR_SKIP(StartLinked(robot));
    ASSERT_TRUE(Hold("key"));
    ASSERT_TRUE(WaitForLast(robot, "7C 7C"));
    ASSERT_TRUE(FocusAway());
    ASSERT_TRUE(WaitForLast(robot, "00 00", 2s));
    bool ok = false;
    Xdo({"keyup", "Up"}, &ok);
    ASSERT_TRUE(FocusConsole());
    Xdo({"keydown", "Up"}, &ok);
    EXPECT_TRUE(WaitForLast(robot, "7C 7C", 2s)) << "the first press after the focus came back did not drive";
    Xdo({"keyup", "Up"}, &ok);
    EXPECT_TRUE(WaitForLast(robot, "00 00"));
}

// The pen held while the focus goes and comes back: moves with the button still held
// do not drive; the robot waits for a fresh press.
TEST_F(ConsoleOnXServer, HeldPenNeverDrivesAgainWhenTheFocusComesBack) {
    RecordingRobot robot;
    START_OR_SKIP(StartLinked(robot));
    ASSERT_TRUE(Hold("pen"));
    ASSERT_TRUE(WaitForLast(robot, "7C 7C"));
    ASSERT_TRUE(FocusAway());
    ASSERT_TRUE(WaitForLast(robot, "00 00", 2s));
    const std::size_t stopped = robot.Messages(0).size();
    ASSERT_TRUE(FocusConsole());
    bool ok = false;
    for (int step = 0; step < 5; ++step)
        Xdo({"mousemove", "--window", console, "120", std::to_string(40 + step), "sleep", "0.1"}, &ok);
    const auto messages = robot.Messages(0);
    for (std::size_t i = stopped; i < messages.size(); ++i)
        ASSERT_EQ(Pair(messages[i]), "00 00") << "message " << i << " after the focus came back";
    Xdo({"mouseup", "1"}, &ok);
}

// The settings file can be read but not replaced: "Set Robot" OK with a new robot and
// camera port shows "Settings not saved", and ComON and DCS900 then reach the typed
// ports, not the stored ones.
TEST_F(ConsoleOnXServer, ValuesThatCouldNotBeSavedAreTheOnesUsed) {
    RecordingRobot stored, typedRobot, typedCamera;
    for (RecordingRobot* peer : {&stored, &typedRobot, &typedCamera})
        ASSERT_TRUE(peer->Listen());
    START_OR_SKIP(Start(TRUNDELGUI_PATH, Registry(stored.Port(), stored.Port())));
    // The file's replacement is written beside it first; that place is taken.
    std::filesystem::create_directories(RegistryPath() + ".tmp/taken");
    ASSERT_TRUE(ClickAt(SettingsX, SettingsY));
    const std::string dialog = WaitForWindow("Set Robot");
    ASSERT_FALSE(dialog.empty());
    ASSERT_TRUE(TypeInto(dialog, RobotPortX, RobotPortY, std::to_string(typedRobot.Port())));
    ASSERT_TRUE(TypeInto(dialog, CameraPortX, CameraPortY, std::to_string(typedCamera.Port())));
    bool ok = false;
    Xdo({"mousemove", "--window", dialog, std::to_string(OkX), std::to_string(OkY), "click", "1"}, &ok);
    const std::string box = WaitForWindow("Settings not saved");
    ASSERT_FALSE(box.empty()) << "no box after OK";
    Xdo({"windowfocus", "--sync", box, "key", "Return"}, &ok);
    ASSERT_TRUE(WaitForNoWindow("Settings not saved"));
    ASSERT_TRUE(FocusConsole());

    ASSERT_TRUE(ConnectRobot());
    EXPECT_TRUE(typedRobot.WaitForConnections(1, 5s));
    ASSERT_TRUE(ClickAt(CameraStartX, CameraStartY));
    EXPECT_TRUE(typedCamera.WaitForConnections(1, 5s));
    EXPECT_EQ(stored.Connections(), 0u) << "a link went to the stored port";
}

class ConsoleLosesItsXServer : public ConsoleOnXServer, public testing::WithParamInterface<OpenRow> {};

// The X server goes with a window open over the console and the link up: the console
// ends as with the console alone, with exit status 1, a line on standard error and the
// stop as the robot's last message.
TEST_P(ConsoleLosesItsXServer, EndsWithStatusOneAndTheStop) {
    RecordingRobot robot;
    ASSERT_TRUE(robot.Listen());
    START_OR_SKIP(Start(TRUNDELGUI_PATH, Registry(robot.Port(), 1)));
    ASSERT_TRUE(ClickAt(42, 252));
    ASSERT_FALSE(WaitForWindow("Connected").empty());
    ASSERT_TRUE(robot.WaitForMessages(0, 1, 5s));
    if (GetParam().settingsOpen) {
        bool ok = false;
        Xdo({"windowfocus", "--sync", WaitForWindow("Connected"), "key", "Return"}, &ok);
        ASSERT_TRUE(WaitForNoWindow("Connected"));
        ASSERT_TRUE(FocusConsole());
        ASSERT_TRUE(Hold("key"));
        ASSERT_TRUE(WaitForLast(robot, "7C 7C"));
        ASSERT_TRUE(ClickAt(SettingsX, SettingsY));
        ASSERT_FALSE(WaitForWindow("Set Robot").empty());
    }
    KillXServer();
    const Ending ending = WaitForEnd(5s);
    ASSERT_TRUE(ending.ended);
    EXPECT_EQ(ending.signal, 0) << "ended by signal " << ending.signal;
    EXPECT_EQ(ending.exitCode, 1);
    EXPECT_NE(ErrorOutput().find("X11 connection broke"), std::string::npos) << ErrorOutput();
    EXPECT_TRUE(robot.WaitForEnd(0, 2s));
    EXPECT_EQ(LastMessage(robot), "00 00");
}

INSTANTIATE_TEST_SUITE_P(Rows, ConsoleLosesItsXServer, testing::ValuesIn(openRows),
                         [](const testing::TestParamInfo<OpenRow>& info) { return std::string(info.param.name); });

}  // namespace
