// The real console on an X server of the test's own, against loopback peers that
// record every byte: the ways out that must stop the robot (signals, a lost X server,
// the focus going and coming back), and settings that could not be stored.

#include "tests/support/HttpCamera.h"
#include "tests/support/JpegFixture.h"
#include "tests/support/Loopback.h"
#include "tests/support/RecordingRobot.h"
#include "tests/support/SilentNameServerFixture.h"
#include "tests/support/XServerFixture.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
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
    const char* button;           // "DCS900", "q" or "ComON"
    const char* camera;           // "unanswered", "named" (a host name), "url" (an http:// URL), "accepting"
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

    // The old pair may still arrive while the click is on its way to the console (one
    // message, more on a loaded machine, all within 250 ms); from the first stop on,
    // every message is the stop.
    const auto messages = robot.Messages(0);
    std::size_t after = 0;
    bool stopped = false;
    for (const RecordingRobot::Message& message : messages) {
        if (message.at <= clicked)
            continue;
        ++after;
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(message.at - clicked);
        stopped = stopped || Pair(message) == "00 00";
        if (!stopped && since < 250ms)
            continue;
        ASSERT_EQ(Pair(message), "00 00")
            << "message " << after << " after the click, " << since.count() << " ms after it";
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

// The console's recordings on the X server, from an HTTP camera of the test's own that
// sends 25 pictures a second (none at all for a camera still silent): the ways a
// recording ends without Ctrl+R, each leaving a file ffprobe reads with its length.
class ConsoleRecording : public ConsoleOnXServer {
protected:
    static HttpCamera::Answer Stream(bool silent) {
        // Noise, so that each picture is large and a limit is soon reached.
        JpegOptions options;
        options.samples.resize(static_cast<std::size_t>(options.width * options.height * 3));
        std::uint32_t seed = 1;
        for (unsigned char& sample : options.samples)
            sample = static_cast<unsigned char>((seed = seed * 1664525u + 1013904223u) >> 24);
        const std::vector<unsigned char> jpeg = MakeJpeg(options);
        HttpCamera::Answer answer;
        answer.head = HttpHead("multipart/x-mixed-replace; boundary=frame");
        answer.body = {silent
                           ? std::string()
                           : "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) +
                                 "\r\n\r\n" + std::string(jpeg.begin(), jpeg.end()) + "\r\n"};
        answer.repeat = !silent;
        answer.pause = silent ? 0ms : 40ms;
        return answer;
    }
    // The console against robot and camera, its recordings in a folder of the test's; the
    // camera started and, unless silent, a picture shown. Empty when all went well.
    std::string StartCamera(RecordingRobot& robot, HttpCamera& camera) {
        if (std::string why = StartLinked(robot, 80, "http://127.0.0.1:" + std::to_string(camera.Port()) + "/stream");
            !why.empty())
            return why;
        std::ofstream(ConfigHome() + "/user-dirs.dirs") << "XDG_VIDEOS_DIR=\"" << Videos() << "\"\n";
        if (!ClickAt(CameraStartX, CameraStartY) || !camera.WaitRequests(1))
            return "the camera was not asked";
        return {};
    }
    std::string Videos() const { return ConfigHome() + "/videos"; }
    // Ctrl+R, and the recording's file once it is there; empty when none came.
    std::string Record() {
        bool ok = false;
        Xdo({"key", "ctrl+r"}, &ok);
        std::string file;
        WaitUntil(Clock::now() + 5s, [&] {
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(Videos() + "/trundel", error))
                file = entry.path().string();
            return !file.empty();
        });
        return file;
    }
    // ffprobe's length of the file in seconds; negative when it cannot read it (why in *why).
    static double Length(const std::string& file, std::string* why) {
        const std::string command = "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file + "' 2>&1";
        std::string output;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
                output += buffer;
            // N/A: read, but without a length (a file cut at its last whole picture).
            if (::pclose(pipe) == 0 && !output.empty() &&
                (output == "N/A\n" || output.find_first_not_of("0123456789.\n") == std::string::npos))
                return std::atof(output.c_str());
        }
        *why = output;
        return -1;
    }
};

struct SignalMomentRow {
    const char* name;
    bool silentCamera;                // nothing reaches the recording before the signal
    std::chrono::milliseconds after;  // from the file's making to the signal
};

void PrintTo(const SignalMomentRow& row, std::ostream* out) { *out << row.name; }

class ConsoleRecordingSignal : public ConsoleRecording, public testing::WithParamInterface<SignalMomentRow> {};

// SIGTERM during a recording, at moments from before its first entry to well into it:
// the file reads, with a length, every time.
TEST_P(ConsoleRecordingSignal, LeavesAFileThatReadsWithItsLength) {
    const SignalMomentRow& row = GetParam();
    RecordingRobot robot;
    HttpCamera camera(Stream(row.silentCamera));
    if (row.silentCamera) {
        // A robot link sends entries from the start: this is the camera's silence alone.
        ASSERT_TRUE(robot.Listen());
        START_OR_SKIP(Start(TRUNDELGUI_PATH,
                            Registry(robot.Port(), 80, "http://127.0.0.1:" + std::to_string(camera.Port()) + "/s")));
        std::ofstream(ConfigHome() + "/user-dirs.dirs") << "XDG_VIDEOS_DIR=\"" << Videos() << "\"\n";
        ASSERT_TRUE(ClickAt(CameraStartX, CameraStartY));
        ASSERT_TRUE(camera.WaitRequests(1));
    } else {
        START_OR_SKIP(StartCamera(robot, camera));
        std::this_thread::sleep_for(300ms);
    }
    const std::string file = Record();
    ASSERT_FALSE(file.empty()) << "Ctrl+R made no recording";
    std::this_thread::sleep_for(row.after);
    Signal(SIGTERM);
    const Ending ending = WaitForEnd(5s);
    ASSERT_TRUE(ending.ended);
    EXPECT_EQ(ending.signal, SIGTERM);
    std::string why;
    const double length = Length(file, &why);
    EXPECT_GE(length, 0) << "ffprobe cannot read the recording: " << why;
    EXPECT_GT(length, std::chrono::duration<double>(row.after).count() * 0.5);
}

const SignalMomentRow signalMomentRows[] = {
    {"BeforeAnythingCame", true, 300ms},
    {"AtOnce", false, 0ms},
    {"After100ms", false, 100ms},
    {"After700ms", false, 700ms},
};

INSTANTIATE_TEST_SUITE_P(Rows, ConsoleRecordingSignal, testing::ValuesIn(signalMomentRows),
                         [](const testing::TestParamInfo<SignalMomentRow>& info) {
                             return std::string(info.param.name);
                         });

// The X server goes during a recording: the file is finished as a signal finishes it.
TEST_F(ConsoleRecording, XServerLostLeavesAFinishedFile) {
    RecordingRobot robot;
    HttpCamera camera(Stream(false));
    START_OR_SKIP(StartCamera(robot, camera));
    const std::string file = Record();
    ASSERT_FALSE(file.empty()) << "Ctrl+R made no recording";
    std::this_thread::sleep_for(1s);
    KillXServer();
    const Ending ending = WaitForEnd(5s);
    ASSERT_TRUE(ending.ended);
    EXPECT_EQ(ending.exitCode, 1);
    std::string why;
    EXPECT_GT(Length(file, &why), 0.8) << why;
    EXPECT_EQ(LastMessage(robot), "00 00");
}

// A file-size limit of 1 MiB: the recording stops at it, the console runs on and the
// robot with it, and the file reads up to there.
TEST_F(ConsoleRecording, FileSizeLimitStopsTheRecordingNotTheConsole) {
    constexpr long Limit = 1024 * 1024;
    consoleFileSizeLimit = Limit;
    RecordingRobot robot;
    HttpCamera camera(Stream(false));
    START_OR_SKIP(StartCamera(robot, camera));
    const std::string file = Record();
    ASSERT_FALSE(file.empty()) << "Ctrl+R made no recording";
    // Stopped: the file stays at its last whole picture below the limit.
    std::uintmax_t size = 0;
    int still = 0;
    WaitUntil(Clock::now() + 10s, [&] {
        std::error_code error;
        const std::uintmax_t now = std::filesystem::file_size(file, error);
        still = now == size ? still + 1 : 0;
        size = now;
        std::this_thread::sleep_for(100ms);
        return still >= 10;
    });
    EXPECT_GT(size, static_cast<std::uintmax_t>(Limit / 2)) << "the recording stopped far from the limit";
    EXPECT_LE(size, static_cast<std::uintmax_t>(Limit));
    EXPECT_FALSE(WaitForEnd(0ms).ended) << "the console ended: " << ErrorOutput();
    const std::size_t sent = robot.Messages(0).size();
    ASSERT_TRUE(Hold("key"));
    EXPECT_TRUE(WaitForLast(robot, "7C 7C")) << "the robot no longer steered";
    EXPECT_GT(robot.Messages(0).size(), sent);
    bool ok = false;
    Xdo({"keyup", "Up"}, &ok);
    std::string why;
    EXPECT_GE(Length(file, &why), 0) << "ffprobe cannot read the recording: " << why;
}

// 32767 x 32767 stored for the picture window, which opens at the start: it opens within
// the screen, and a size set from outside goes back within it; the console stays small.
TEST_F(ConsoleOnXServer, StoredHugePictureWindowOpensWithinTheScreen) {
    RecordingRobot robot;
    ASSERT_TRUE(robot.Listen());
    const std::string registry = Registry(robot.Port(), 1) +
                                 "\"PictureOPEN\"=dword:00000001\n\"PictureX\"=dword:00000000\n"
                                 "\"PictureY\"=dword:00000000\n\"PictureWIDTH\"=dword:00007fff\n"
                                 "\"PictureHEIGHT\"=dword:00007fff\n";
    START_OR_SKIP(Start(TRUNDELGUI_PATH, registry));
    const std::string window = WaitForWindow("Picture .*");
    ASSERT_FALSE(window.empty()) << "the picture window did not open";
    auto within = [&] {
        const std::string geometry = Xdo({"getwindowgeometry", window});
        int width = 0, height = 0;
        const std::size_t at = geometry.find("Geometry: ");
        return at != std::string::npos && std::sscanf(geometry.c_str() + at, "Geometry: %dx%d", &width, &height) == 2 &&
               width > 0 && width <= 640 && height > 0 && height <= 480;
    };
    EXPECT_TRUE(WaitUntil(Clock::now() + 3s, within)) << Xdo({"getwindowgeometry", window});
    bool ok = false;
    Xdo({"windowsize", window, "32767", "32767"}, &ok);
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(WaitUntil(Clock::now() + 3s, within)) << Xdo({"getwindowgeometry", window});
    // The most memory the console has held: its pixel buffers too.
    std::ifstream status("/proc/" + std::to_string(ConsoleProcess()) + "/status");
    std::string line;
    long peakKb = -1;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            peakKb = std::atol(line.c_str() + 6);
    EXPECT_GT(peakKb, 0);
    EXPECT_LT(peakKb, 500L * 1024) << "kB at most";
}

struct FirstPlaceRow {
    const char* name;
    int consoleX;  // where the console is moved first; -1: where it opened (the middle)
    const char* side;
};

void PrintTo(const FirstPlaceRow& row, std::ostream* out) { *out << row.name; }

class PictureWindowFirstPlace : public ConsoleOnXServer, public testing::WithParamInterface<FirstPlaceRow> {};

// F2 with no place kept: the picture window opens beside the console, not over it.
TEST_P(PictureWindowFirstPlace, OpensBesideTheConsole) {
    const FirstPlaceRow& row = GetParam();
    screenSize = "1600x900";
    RecordingRobot robot;
    ASSERT_TRUE(robot.Listen());
    START_OR_SKIP(Start(TRUNDELGUI_PATH, Registry(robot.Port(), 1)));
    bool ok = false;
    if (row.consoleX >= 0)
        Xdo({"windowmove", "--sync", console, std::to_string(row.consoleX), "100"}, &ok);
    ASSERT_TRUE(FocusConsole());
    Xdo({"key", "F2"}, &ok);
    const std::string window = WaitForWindow("Picture .*");
    ASSERT_FALSE(window.empty()) << "F2 opened no window";
    auto rectangle = [&](const std::string& id) {
        const std::string text = Xdo({"getwindowgeometry", id});
        int x = 0, y = 0, width = 0, height = 0;
        const std::size_t at = text.find("Position: ");
        const std::size_t size = text.find("Geometry: ");
        if (at != std::string::npos && size != std::string::npos) {
            std::sscanf(text.c_str() + at, "Position: %d,%d", &x, &y);
            std::sscanf(text.c_str() + size, "Geometry: %dx%d", &width, &height);
        }
        return std::array<int, 4>{x, y, width, height};
    };
    std::this_thread::sleep_for(300ms);
    const auto pictures = rectangle(window);
    const auto consoleAt = rectangle(console);
    EXPECT_EQ(pictures[2], 640);
    EXPECT_EQ(pictures[3], 480);
    if (std::string(row.side) == "right")
        EXPECT_GE(pictures[0], consoleAt[0] + consoleAt[2]) << "not to the console's right";
    else
        EXPECT_LE(pictures[0] + pictures[2], consoleAt[0]) << "not to the console's left";
    EXPECT_GE(pictures[0], 0);
    EXPECT_LE(pictures[0] + pictures[2], 1600);
}

INSTANTIATE_TEST_SUITE_P(Rows, PictureWindowFirstPlace,
                         testing::Values(FirstPlaceRow{"Right", -1, "right"}, FirstPlaceRow{"Left", 900, "left"}),
                         [](const testing::TestParamInfo<FirstPlaceRow>& info) {
                             return std::string(info.param.name);
                         });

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
