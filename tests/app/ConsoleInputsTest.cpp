// Steering without the pen, through the console's real window: the arrow keys sent to
// the focused button, a virtual game controller polled by the console's own timer, and
// what reaches a robot of the tests' own on 127.0.0.1.

#include "app/ConsoleDialog.h"
#include "tests/app/ConsoleTest.h"
#include "app/LinkSettings.h"
#include "app/SingleObjects.h"
#include "platform/MessageBox.h"
#include "res/ResourceIds.h"
#include "tests/support/DialogDriver.h"
#include "tests/support/Loopback.h"
#include "tests/support/NamedRows.h"
#include "tests/support/RecordingRobot.h"
#include "tests/support/SettingsFolderFixture.h"
#include "tests/support/VirtualGamepad.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace std::chrono_literals;

class ConsoleInputs : public ConsoleTest {
protected:
    // Runs a console, connects it with "ComON" (the button keeps the focus) to a robot
    // of the test's own, then runs script. Gives the modal run's result.
    static int RunConnected(const std::function<void(QWidget* window, RecordingRobot& robot)>& script) {
        RecordingRobot robot;
        EXPECT_TRUE(robot.Listen());
        settingsStore.WriteString(RobotHostName, u"127.0.0.1");
        settingsStore.WriteNumber(RobotPortName, robot.Port());
        ConsoleDialog console;
        return RunModal(console, [&](QWidget* window) {
            QTest::mouseClick(ControlOf(window, IDC_COM_ON), Qt::LeftButton);
            if (robot.WaitForMessages(0, 1, 2s))
                script(window, robot);
            else
                ADD_FAILURE() << "the console did not connect";
        });
    }
};

struct Pair {
    int first, second;
    WheelCommand firstCommand, secondCommand;
};

void ExpectShown(QWidget* window, const Pair& pair) {
    EXPECT_EQ(TextOf(window, IDC_X), QString::number(pair.first));
    EXPECT_EQ(TextOf(window, IDC_Y), QString::number(pair.second));
    EXPECT_EQ(TextOf(window, IDC_SIZE), "0");
    EXPECT_EQ(robotDrive.FirstCommand(), pair.firstCommand);
    EXPECT_EQ(robotDrive.SecondCommand(), pair.secondCommand);
}

constexpr Pair Stopped{0, 0, 0x00, 0x00};

// True once a message with these bytes reaches the robot after the first `after`.
bool RobotGets(RecordingRobot& robot, WheelCommand first, WheelCommand second, std::size_t after) {
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    for (std::size_t count = after + 1;; ++count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms || !robot.WaitForMessages(0, count, left))
            return false;
        const RecordingRobot::Message message = robot.Messages(0)[count - 1];
        if (message.first == first && message.second == second)
            return true;
    }
}

bool RobotGets(RecordingRobot& robot, const Pair& pair) {
    return RobotGets(robot, pair.firstCommand, pair.secondCommand, robot.Messages(0).size());
}

// Keys go where a user's would: to the widget that has the focus.
void Key(QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers modifiers = {}, bool autoRepeat = false) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    QKeyEvent event(type, key, modifiers, QString(), autoRepeat);
    QApplication::sendEvent(focused, &event);
}
void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { Key(QEvent::KeyPress, key, modifiers); }
void Release(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { Key(QEvent::KeyRelease, key, modifiers); }

struct KeyRow {
    const char* name;
    std::vector<Qt::Key> keys;
    Pair fast;  // the pen 70 pixels from (120, 120) in the keys' direction
    Pair slow;  // 40 pixels, with Shift
};

// A combination of keys, and whether Shift is held.
using KeyCase = std::tuple<KeyRow, bool>;

void PrintTo(const KeyRow& row, std::ostream* out) { *out << row.name; }

constexpr Pair Ahead{60, 60, 0x7C, 0x7C};

const KeyRow keyRows[] = {
    {"Up", {Qt::Key_Up}, Ahead, {30, 30, 0x5E, 0x5E}},
    {"Down", {Qt::Key_Down}, {60, 60, 0x3C, 0x3C}, {30, 30, 0x1E, 0x1E}},
    {"Left", {Qt::Key_Left}, {60, 60, 0x3C, 0x7C}, {30, 30, 0x1E, 0x5E}},
    {"Right", {Qt::Key_Right}, {60, 60, 0x7C, 0x3C}, {30, 30, 0x5E, 0x1E}},
    // On a diagonal the inner side stands still in both gears.
    {"UpLeft", {Qt::Key_Up, Qt::Key_Left}, {0, 60, 0x40, 0x7C}, {0, 60, 0x40, 0x7C}},
    {"UpRight", {Qt::Key_Up, Qt::Key_Right}, {60, 0, 0x7C, 0x40}, {60, 0, 0x7C, 0x40}},
    {"DownLeft", {Qt::Key_Down, Qt::Key_Left}, {0, 60, 0x00, 0x3C}, {0, 60, 0x00, 0x3C}},
    {"DownRight", {Qt::Key_Down, Qt::Key_Right}, {60, 0, 0x3C, 0x00}, {60, 0, 0x3C, 0x00}},
    {"UpDownCancel", {Qt::Key_Up, Qt::Key_Down}, Stopped, Stopped},
    {"LeftRightCancel", {Qt::Key_Left, Qt::Key_Right}, Stopped, Stopped},
    {"UpDownLeft", {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left}, {60, 60, 0x3C, 0x7C}, {30, 30, 0x1E, 0x5E}},
    {"AllFour", {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right}, Stopped, Stopped},
};

class ArrowKeys : public ConsoleInputs, public testing::WithParamInterface<KeyCase> {};

TEST_P(ArrowKeys, HeldKeysDriveAndLettingGoStops) {
    // Named, not bound: the lambda below takes them, which bindings cannot be in C++20.
    const KeyRow& row = std::get<0>(GetParam());
    const bool shift = std::get<1>(GetParam());
    const Qt::KeyboardModifiers modifiers = shift ? Qt::ShiftModifier : Qt::NoModifier;
    const Pair& pair = shift ? row.slow : row.fast;
    RunConnected([&](QWidget* window, RecordingRobot& robot) {
        QWidget* focused = QApplication::focusWidget();
        for (Qt::Key key : row.keys)
            Press(key, modifiers);
        ExpectShown(window, pair);
        EXPECT_TRUE(RobotGets(robot, pair));
        // The keys steer; they do not walk the focus along the buttons.
        EXPECT_EQ(QApplication::focusWidget(), focused);

        for (Qt::Key key : row.keys)
            Release(key, modifiers);
        ExpectShown(window, Stopped);
        EXPECT_TRUE(RobotGets(robot, Stopped));
    });
}

INSTANTIATE_TEST_SUITE_P(Rows, ArrowKeys, testing::Combine(testing::ValuesIn(keyRows), testing::Bool()),
                         [](const testing::TestParamInfo<KeyCase>& info) {
                             return std::string(std::get<1>(info.param) ? "Shift" : "") + std::get<0>(info.param).name;
                         });

TEST_F(ConsoleInputs, AutoRepeatNeverLetsGo) {
    RunConnected([&](QWidget* window, RecordingRobot& robot) {
        Press(Qt::Key_Up);
        ASSERT_TRUE(RobotGets(robot, Ahead));
        const std::size_t from = robot.Messages(0).size();
        // A held key repeats as a release and a press, both marked, about every 30 ms.
        for (int repeat = 0; repeat < 12; ++repeat) {
            Key(QEvent::KeyRelease, Qt::Key_Up, {}, true);
            ExpectShown(window, Ahead);
            Key(QEvent::KeyPress, Qt::Key_Up, {}, true);
            ExpectShown(window, Ahead);
            QTest::qWait(30);
        }
        ASSERT_TRUE(robot.WaitForMessages(0, from + 2, 2s));
        const std::vector<RecordingRobot::Message> messages = robot.Messages(0);
        for (std::size_t i = from; i < messages.size(); ++i) {
            EXPECT_EQ(messages[i].first, 0x7C) << i;
            EXPECT_EQ(messages[i].second, 0x7C) << i;
        }
        Release(Qt::Key_Up);
        ExpectShown(window, Stopped);
        EXPECT_TRUE(RobotGets(robot, Stopped));
    });
}

TEST_F(ConsoleInputs, ShiftChangesTheGearWhileAKeyIsHeld) {
    ConsoleDialog console;
    RunModal(console, [&](QWidget* window) {
        Press(Qt::Key_Left);
        ExpectShown(window, {60, 60, 0x3C, 0x7C});
        Press(Qt::Key_Shift, Qt::ShiftModifier);
        ExpectShown(window, {30, 30, 0x1E, 0x5E});
        // Other keys leave the gear as Shift holds it.
        Press(Qt::Key_A, Qt::ShiftModifier);
        Release(Qt::Key_A, Qt::ShiftModifier);
        ExpectShown(window, {30, 30, 0x1E, 0x5E});
        Release(Qt::Key_Shift);
        ExpectShown(window, {60, 60, 0x3C, 0x7C});
        Release(Qt::Key_Left);
        ExpectShown(window, Stopped);
    });
}

TEST_F(ConsoleInputs, TabSpaceAndEscapeKeepTheirMeaningWhileAKeyDrives) {
    const int result = RunConnected([&](QWidget* window, RecordingRobot& robot) {
        ASSERT_EQ(QApplication::focusWidget(), ControlOf(window, IDC_COM_ON));
        Press(Qt::Key_Down);
        ExpectShown(window, {60, 60, 0x3C, 0x3C});

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), ControlOf(window, IDC_COM_OFF));
        ExpectShown(window, {60, 60, 0x3C, 0x3C});

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);  // "ComOFF"
        EXPECT_TRUE(robot.WaitForEnd(0, 2s));

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_FALSE(window->isVisible());
        // The window went with the key still held: the robot stops.
        EXPECT_EQ(robotDrive.FirstCommand(), 0x00);
        EXPECT_EQ(robotDrive.SecondCommand(), 0x00);
    });
    EXPECT_EQ(result, IDCANCEL);
}

// The pen held on the steering square while Space presses DCS900, whose camera never
// answers, so that the window waits hearing nothing: the robot stops as the button is
// pressed, moves with the button still held do not drive, and only a fresh press does.
TEST_F(ConsoleInputs, PenHeldThroughTheCamerasWaitDrivesOnlyWhenPressedAnew) {
    const UnansweredPort camera;
    settingsStore.WriteString(CameraHostName, u"127.0.0.1");
    settingsStore.WriteNumber(CameraPortName, camera.Port());
    RunConnected([&](QWidget* window, RecordingRobot& robot) {
        QTest::mousePress(window, Qt::LeftButton, {}, QPoint(120, 50));
        ASSERT_TRUE(RobotGets(robot, Ahead));
        QWidget* start = ControlOf(window, IDC_CAMERA_START);
        start->setFocus();
        const auto pressed = std::chrono::steady_clock::now();
        QTest::keyClick(start, Qt::Key_Space);
        ASSERT_GT(std::chrono::steady_clock::now() - pressed, 1s) << "no wait";
        ExpectShown(window, Stopped);
        std::size_t during = 0;
        for (const RecordingRobot::Message& message : robot.Messages(0)) {
            // The one under way as the button was pressed may still be the old pair.
            if (message.at < pressed + 130ms)
                continue;
            ++during;
            EXPECT_EQ(message.first, 0x00);
            EXPECT_EQ(message.second, 0x00);
        }
        EXPECT_GE(during, 5u);
        // The read-outs follow the pointer; the wheels stay still.
        QTest::mouseMove(window, QPoint(120, 40));
        EXPECT_EQ(robotDrive.FirstCommand(), 0x00);
        EXPECT_EQ(robotDrive.SecondCommand(), 0x00);
        QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(120, 40));
        QTest::mousePress(window, Qt::LeftButton, {}, QPoint(120, 50));
        EXPECT_TRUE(RobotGets(robot, Ahead)) << "a fresh press did not drive";
        QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(120, 50));
        EXPECT_TRUE(RobotGets(robot, Stopped));
        QTest::mouseClick(ControlOf(window, IDC_CAMERA_STOP), Qt::LeftButton);
    });
}

// Ways in which the window stops hearing the keys while one is held.
struct FocusRow {
    const char* name;
    void (*loseFocus)(QWidget* window);
};

void PrintTo(const FocusRow& row, std::ostream* out) { *out << row.name; }

const FocusRow focusRows[] = {
    {"ModalWindowOpensOverIt",
     [](QWidget* window) {
         auto* over = new QDialog(window);
         over->setAttribute(Qt::WA_DeleteOnClose);
         over->open();
         EXPECT_TRUE(QTest::qWaitForWindowActive(over, 2000));
     }},
    {"Deactivated",
     [](QWidget* window) {
         QEvent deactivate(QEvent::WindowDeactivate);
         QApplication::sendEvent(window, &deactivate);
     }},
    {"Minimised", [](QWidget* window) { window->showMinimized(); }},
    {"Hidden", [](QWidget* window) { window->hide(); }},
};

class FocusLoss : public ConsoleInputs, public testing::WithParamInterface<FocusRow> {};

TEST_P(FocusLoss, WhileAKeyIsHeldStopsTheRobot) {
    RunConnected([&](QWidget* window, RecordingRobot& robot) {
        Press(Qt::Key_Up);
        ASSERT_TRUE(RobotGets(robot, Ahead));
        GetParam().loseFocus(window);
        ExpectShown(window, Stopped);
        EXPECT_TRUE(RobotGets(robot, Stopped));
    });
}

INSTANTIATE_TEST_SUITE_P(Rows, FocusLoss, testing::ValuesIn(focusRows), RowName());

// The gamepad: a virtual controller that the console follows as a user's own.
class ConsoleGamepad : public ConsoleInputs {
protected:
    void SetUp() override {
        ConsoleInputs::SetUp();
        if (!VirtualGamepad::Supported())
            GTEST_SKIP() << "SDL has no virtual joysticks here";
        if (SDL_NumJoysticks() > 0)
            GTEST_SKIP() << "a controller is plugged into this machine";
    }

    // Waits until the console follows the pad, then holds its dead-man with the stick at (x, y).
    static void Drive(VirtualGamepad& pad, int x, int y) {
        ASSERT_TRUE(QTest::qWaitFor([&pad] { return pad.Followed(); }, 2000));
        pad.SetStick(x, y);
        pad.SetDeadMan(true);
        ASSERT_TRUE(QTest::qWaitFor([] { return robotDrive.IsPenDown(); }, 2000));
    }

    // For what must not change: the console's timer gets a few turns (a pad is followed
    // whenever this is called, so its turns come every PollPeriod).
    static void LetItPoll() { QTest::qWait(5 * static_cast<int>(Gamepad::PollPeriod.count())); }

    // The read-outs and commands once the console has polled and the pen is up.
    static void ExpectStoppedSoon(QWidget* window) {
        EXPECT_TRUE(QTest::qWaitFor([] { return !robotDrive.IsPenDown(); }, 2000));
        ExpectShown(window, Stopped);
    }
};

struct StickRow {
    const char* name;
    int x, y;        // the stick, raw
    int penX, penY;  // the pen at the matching offset
};

void PrintTo(const StickRow& row, std::ostream* out) { *out << row.name; }

const StickRow stickRows[] = {
    {"Centre", 0, 0, 120, 120},
    {"CentreNoise", 1200, -900, 123, 118},
    {"DeadZoneEdge", 4681, 0, 130, 120},
    {"JustPastTheDeadZone", 5150, 0, 131, 120},
    {"FullForward", 0, -32768, 120, 50},
    {"FullBack", 0, 32767, 120, 190},
    {"FullLeft", -32768, 0, 50, 120},
    {"FullRight", 32767, 0, 190, 120},
    {"CornerForwardLeft", -32768, -32768, 50, 50},
    {"CornerForwardRight", 32767, -32768, 190, 50},
    {"CornerBackLeft", -32768, 32767, 50, 190},
    {"CornerBackRight", 32767, 32767, 190, 190},
    {"HalfForwardRight", 16384, -16384, 155, 85},
    {"RoundGateForwardRight", 23170, -23170, 169, 71},
};

class StickPositions : public ConsoleGamepad, public testing::WithParamInterface<StickRow> {};

TEST_P(StickPositions, GiveThePensPairAtTheMatchingOffset) {
    const StickRow& row = GetParam();
    RobotDrive pen;
    const SteeringPair pair = pen.PenDown(row.penX, row.penY);
    const Pair expected{pair.first, pair.second, pen.FirstCommand(), pen.SecondCommand()};
    VirtualGamepad pad;
    ConsoleDialog console;
    RunModal(console, [&](QWidget* window) {
        Drive(pad, row.x, row.y);
        ExpectShown(window, expected);
    });
}

INSTANTIATE_TEST_SUITE_P(Rows, StickPositions, testing::ValuesIn(stickRows), RowName());

TEST_F(ConsoleGamepad, TheStickSteersOnlyWhileTheDeadManIsHeld) {
    VirtualGamepad pad;
    RunConnected([&](QWidget* window, RecordingRobot& robot) {
        Drive(pad, 0, -32768);
        ExpectShown(window, Ahead);
        EXPECT_TRUE(RobotGets(robot, Ahead));
        pad.SetStick(32767, 0);
        EXPECT_TRUE(QTest::qWaitFor([] { return robotDrive.SecondCommand() == 0x3C; }, 2000));
        ExpectShown(window, {60, 60, 0x7C, 0x3C});

        pad.SetDeadMan(false);
        ExpectStoppedSoon(window);
        EXPECT_TRUE(RobotGets(robot, Stopped));
        // The stick alone does nothing.
        pad.SetStick(0, 32767);
        LetItPoll();
        ExpectShown(window, Stopped);
    });
}

TEST_F(ConsoleGamepad, UnpluggingThePadStopsTheRobot) {
    VirtualGamepad pad;
    RunConnected([&](QWidget* window, RecordingRobot& robot) {
        Drive(pad, -32768, 0);
        pad.Unplug();
        ExpectStoppedSoon(window);
        EXPECT_TRUE(RobotGets(robot, Stopped));
        // Plugged in again while the console runs, it drives again.
        VirtualGamepad again;
        Drive(again, 0, 32767);
        ExpectShown(window, {60, 60, 0x3C, 0x3C});
    });
}

TEST_F(ConsoleGamepad, LosingTheFocusStopsTheRobot) {
    VirtualGamepad pad;
    ConsoleDialog console;
    RunModal(console, [&](QWidget* window) {
        Drive(pad, 0, -32768);
        QEvent deactivate(QEvent::WindowDeactivate);
        QApplication::sendEvent(window, &deactivate);
        ExpectShown(window, Stopped);
        // Still held, it waits for a fresh press once the window is active again.
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(window, &activate);
        pad.SetStick(0, 32767);
        LetItPoll();
        ExpectShown(window, Stopped);
        pad.SetDeadMan(false);
        LetItPoll();
        pad.SetDeadMan(true);
        EXPECT_TRUE(QTest::qWaitFor([] { return robotDrive.IsPenDown(); }, 2000));
    });
}

TEST_F(ConsoleGamepad, ASecondPadChangesNothingWhileTheFirstDrives) {
    VirtualGamepad first;
    ConsoleDialog console;
    RunModal(console, [&](QWidget* window) {
        Drive(first, 0, -32768);
        VirtualGamepad second;
        second.SetStick(0, 32767);
        second.SetDeadMan(true);
        // Once the first's new position shows, the console has polled with both plugged in.
        first.SetStick(-32768, 0);
        EXPECT_TRUE(QTest::qWaitFor([] { return robotDrive.FirstCommand() == 0x3C; }, 2000));
        ExpectShown(window, {60, 60, 0x3C, 0x7C});
        EXPECT_FALSE(second.Followed());
    });
}

TEST_F(ConsoleGamepad, ThePenTakesOverAndItsPenUpStops) {
    VirtualGamepad pad;
    ConsoleDialog console;
    RunModal(console, [&](QWidget* window) {
        Drive(pad, 0, -32768);
        QTest::mousePress(window, Qt::LeftButton, {}, QPoint(150, 80));
        ExpectShown(window, {50, 10, 0x72, 0x4A});
        pad.SetStick(32767, 32767);
        LetItPoll();
        ExpectShown(window, {50, 10, 0x72, 0x4A});
        QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(150, 80));
        ExpectShown(window, Stopped);
        LetItPoll();
        ExpectShown(window, Stopped);
    });
}

}  // namespace
