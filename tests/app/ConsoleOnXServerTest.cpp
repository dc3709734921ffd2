// The real console on an X server of the test's own, against loopback peers that
// record every byte: the ways out that must stop the robot (signals, a lost X server,
// the focus going and coming back), and settings that could not be stored.

#include "tests/support/Loopback.h"
#include "tests/support/RecordingRobot.h"
#include "tests/support/SilentNameServerFixture.h"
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

std::string Registry(int robotPort, int cameraPort, const std::string& cameraHost = "127.0.0.1") {
    char text[1024];
    std::snprintf(text, sizeof text,
                  "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\trundel\\trundelgui]\n"
                  "\"IP\"=\"%s\"\n\"PORT\"=dword:%08x\n\"RobotIP\"=\"127.0.0.1\"\n\"RobotPORT\"=dword:%08x\n",
                  cameraHost.c_str(), static_cast<unsigned>(cameraPort), static_cast<unsigned>(robotPort));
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
constexpr int CameraStopX = 84, CameraStopY = 236;
constexpr int ComOnX = 42, ComOnY = 252;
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
    std::string StartLinked(RecordingRobot& robot, int cameraPort = 1, const std::string& cameraHost = "127.0.0.1") {
        if (!robot.Listen())
            return "no loopback robot";
        if (std::string why = Start(TRUNDELGUI_PATH, Registry(robot.Port(), cameraPort, cameraHost)); !why.empty())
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

// A wait on the window's thread, in which it hears nothing: DCS900's connect (a camera
// that never answers) or name lookup (a name server that never answers, on both roads),
// q's pause, ComON's pause and connect.
struct WaitRow {
    const char* name;
    const char* button;          // "DCS900", "q" or "ComON"
    const char* camera;          // "unanswered", "named" (a host name), "url" (an http:// URL), "accepting"
    Clock::duration waitsAtMost;  // on a quiet machine
};

void PrintTo(const WaitRow& row, std::ostream* out) { *out << row.name; }

class ConsoleWait : public ConsoleOnXServer, public testing::WithParamInterface<WaitRow> {};

// Up held, the button clicked, Up let go during the wait: the robot stops at the click
// (the message under way may still be the old pair), hears no full speed through the
// wait and after it, and drives again at a fresh press.
TEST_P(ConsoleWait, KeyLetGoDuringTheWaitStopsTheRobotAtTheClick) {
    const WaitRow& row = GetParam();
    const std::string button = row.button, cameraKind = row.camera;
    RecordingRobot robot, acceptingCamera;
    const UnansweredPort unanswered;
    SilentLoopbackNameServer nameServer;
    std::string host = "127.0.0.1";
    int port = unanswered.Port();
    if (cameraKind == "accepting") {
        ASSERT_TRUE(acceptingCamera.Listen());
        port = acceptingCamera.Port();
    } else if (cameraKind != "unanswered") {
        if (const std::string why = nameServer.Listen(); !why.empty())
            GTEST_SKIP() << why;
        consoleNameServer = nameServer.Address();
        host = cameraKind == "named" ? "trundel-camera.test" : "http://trundel-camera.test/stream";
        port = 80;
    }
    if (button == "ComON") {
        ASSERT_TRUE(robot.Listen());
        START_OR_SKIP(Start(TRUNDELGUI_PATH, Registry(robot.Port(), port, host)));
    } else {
        START_OR_SKIP(StartLinked(robot, port, host));
    }
    if (button == "q") {
        ASSERT_TRUE(ClickAt(CameraStartX, CameraStartY));
        ASSERT_TRUE(acceptingCamera.WaitForConnections(1, 5s));
    }
    ASSERT_TRUE(Hold("key"));
    if (button == "ComON")
        std::this_thread::sleep_for(300ms);  // the press heard: the model stands at full speed
    else
        ASSERT_TRUE(WaitForLast(robot, "7C 7C")) << "not driving; last: " << LastMessage(robot);

    const auto clicked = Clock::now();
    if (button == "ComON")
        ASSERT_TRUE(ClickAt(ComOnX, ComOnY));
    else if (button == "q")
        ASSERT_TRUE(ClickAt(CameraStopX, CameraStopY));
    else
        ASSERT_TRUE(ClickAt(CameraStartX, CameraStartY));
    std::this_thread::sleep_for(300ms);
    bool ok = false;
    Xdo({"keyup", "Up"}, &ok);
    ASSERT_TRUE(ok);
    if (button == "ComON") {
        const std::string box = WaitForWindow("Connected");
        ASSERT_FALSE(box.empty()) << "no \"Connected\" box";
        // Long enough for a sender that drove on to be heard.
        std::this_thread::sleep_for(500ms);
        Xdo({"windowfocus", "--sync", box, "key", "Return"}, &ok);
        ASSERT_TRUE(WaitForNoWindow("Connected"));
    } else {
        std::this_thread::sleep_until(clicked + row.waitsAtMost + 1s);
    }
    ASSERT_TRUE(FocusConsole());
    std::this_thread::sleep_for(300ms);
    if (cameraKind == "named" || cameraKind == "url") {
        EXPECT_TRUE(nameServer.Asked()) << "the wait was not the name's lookup";
    }

    const auto messages = robot.Messages(0);
    std::size_t after = 0;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (messages[i].at <= clicked)
            continue;
        ++after;
        // The one under way as the click came.
        if (after == 1 && messages[i].at < clicked + 60ms)
            continue;
        ASSERT_EQ(Pair(messages[i]), "00 00") << "message " << after << " after the click, "
                                              << std::chrono::duration_cast<std::chrono::milliseconds>(
                                                     messages[i].at - clicked)
                                                     .count()
                                              << " ms after it";
    }
    EXPECT_GE(after, 4u) << "the robot heard nothing during the wait";

    Xdo({"keydown", "Up"}, &ok);
    EXPECT_TRUE(WaitForLast(robot, "7C 7C", 2s)) << "a fresh press after the wait did not drive";
    Xdo({"keyup", "Up"}, &ok);
    EXPECT_TRUE(WaitForLast(robot, "00 00"));
}

const WaitRow waitRows[] = {
    {"Dcs900CameraUnanswered", "DCS900", "unanswered", 3s},
    {"Dcs900NameUnanswered", "DCS900", "named", 4s},
    {"Dcs900UrlNameUnanswered", "DCS900", "url", 5s},
    {"CameraStop", "q", "accepting", 1500ms},
    {"ComOn", "ComON", "unanswered", 1s},
};

INSTANTIATE_TEST_SUITE_P(Rows, ConsoleWait, testing::ValuesIn(waitRows),
                         [](const testing::TestParamInfo<WaitRow>& info) { return std::string(info.param.name); });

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
