/*
 * Drives the console dialog with mouse and key events and checks what its window shows against
 * what the one global robotDrive holds. The tests open the dialog through RunModal, whose lambda
 * gets the live window, sends it events and reads the control texts back; checks on the result
 * code come after the run has ended. Pen events pass through the window into robotDrive, so the
 * readouts can be compared with its command bytes and pen state. The last two tests start through
 * AfxWinMain and theApp instead; there WhenModalOpens has to come first, because the call does not
 * return until the window closes.
 */
#include "app/ConsoleApp.h"
#include "app/ConsoleDialog.h"
#include "app/SingleObjects.h"
#include "platform/DialogTemplate.h"
#include "res/ResourceIds.h"
#include "tests/support/DialogDriver.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <iterator>

namespace {

class ConsoleWindow : public testing::Test {
protected:
    void SetUp() override {
        // Each test starts with the pen up, whatever the last one left.
        robotDrive.PenUp(0, 0);
    }
};

// The texts are compared as shown, so an empty readout fails against "0". A failure is reported at
// these lines, not at the line of the calling test.
void ExpectReadouts(QWidget* window, const char* size, const char* x, const char* y) {
    EXPECT_EQ(TextOf(window, IDC_SIZE), size);
    EXPECT_EQ(TextOf(window, IDC_X), x);
    EXPECT_EQ(TextOf(window, IDC_Y), y);
}

TEST_F(ConsoleWindow, OpensWithTitleAndZeroReadouts) {
    ConsoleDialog console;
    RunModal(console, [](QWidget* window) {
        EXPECT_EQ(window->windowTitle(), "TRUNDEL_PPC_GUI");
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->windowIcon().isNull());
        ExpectReadouts(window, "0", "0", "0");
    });
}

// One stroke in three steps. While the pen is down the readouts show the drive's pair, not the
// position: the move to (120, 50) reads 60 and 60. The command bytes carry the same amounts above
// a 0x40 bit: 0x72 is 0x40 + 50 and 0x7C is 0x40 + 60. Lifting gives zeros although the pen is at
// (190, 120).
TEST_F(ConsoleWindow, PenEventsShowTheDrivesPair) {
    ConsoleDialog console;
    RunModal(console, [](QWidget* window) {
        QTest::mousePress(window, Qt::LeftButton, {}, QPoint(150, 80));
        ExpectReadouts(window, "0", "50", "10");
        EXPECT_EQ(robotDrive.FirstCommand(), 0x72);

        QTest::mouseMove(window, QPoint(120, 50));
        ExpectReadouts(window, "0", "60", "60");
        EXPECT_EQ(robotDrive.FirstCommand(), 0x7C);
        EXPECT_EQ(robotDrive.SecondCommand(), 0x7C);

        QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(190, 120));
        ExpectReadouts(window, "0", "0", "0");
        EXPECT_EQ(robotDrive.FirstCommand(), 0x00);
        EXPECT_EQ(robotDrive.SecondCommand(), 0x00);
    });
}

// The counterpart of the stroke above: with the pen up the same readouts show the raw position,
// and the drive's command stays at zero.
TEST_F(ConsoleWindow, MoveWithNoButtonEchoesThePosition) {
    ConsoleDialog console;
    RunModal(console, [](QWidget* window) {
        QTest::mouseMove(window, QPoint(200, 30));
        ExpectReadouts(window, "0", "200", "30");
        QTest::mouseMove(window, QPoint(17, 205));
        ExpectReadouts(window, "0", "17", "205");
        EXPECT_EQ(robotDrive.FirstCommand(), 0x00);
    });
}

TEST_F(ConsoleWindow, PressOnAButtonDoesNotReachThePen) {
    ConsoleDialog console;
    RunModal(console, [](QWidget* window) {
        for (int id : {IDC_COM_ON, IDC_COM_OFF, IDC_CAMERA_START, IDC_SETTINGS, IDC_CAMERA_STOP}) {
            QWidget* button = ControlOf(window, id);
            ASSERT_NE(button, nullptr) << id;
            // Lifted off the button, so the press is not a click and no link starts.
            QTest::mousePress(button, Qt::LeftButton, {}, QPoint(3, 3));
            // Checked here and again after the release, since either event could reach the window
            // by itself and steer.
            EXPECT_FALSE(robotDrive.IsPenDown()) << id;
            QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(-20, -20));
            ExpectReadouts(window, "0", "0", "0");
            EXPECT_FALSE(robotDrive.IsPenDown()) << id;
        }
    });
}

TEST_F(ConsoleWindow, PressOnAReadoutLandsOnTheWindow) {
    ConsoleDialog console;
    RunModal(console, [](QWidget* window) {
        QWidget* readout = ControlOf(window, IDC_X);
        ASSERT_NE(readout, nullptr);
        const QPoint at = readout->geometry().center();
        // A fresh drive works out the pair for the same point, so the expected texts follow the
        // readout if the template moves it. The point comes from geometry(), which is in the
        // parent's coordinates; it fits the window as long as the readout is its direct child.
        RobotDrive reference;
        const SteeringPair expected = reference.PenDown(at.x(), at.y());
        // Sent to the window as the window system would, so Qt picks the widget under the pen.
        QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, at);
        EXPECT_TRUE(robotDrive.IsPenDown());
        EXPECT_EQ(TextOf(window, IDC_X), QString::number(expected.first));
        EXPECT_EQ(TextOf(window, IDC_Y), QString::number(expected.second));
        QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, at);
        EXPECT_FALSE(robotDrive.IsPenDown());
    });
}

TEST_F(ConsoleWindow, TabWalksTheButtonsInTemplateOrder) {
    ConsoleDialog console;
    RunModal(console, [](QWidget* window) {
        // The first button stands at the end again, to show that Tab wraps round after the last
        // one.
        const int order[] = {IDC_COM_ON, IDC_COM_OFF, IDC_CAMERA_START, IDC_SETTINGS, IDC_CAMERA_STOP, IDC_COM_ON};
        EXPECT_EQ(QApplication::focusWidget(), ControlOf(window, order[0]));
        for (std::size_t i = 1; i < std::size(order); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), ControlOf(window, order[i])) << order[i];
        }
        EXPECT_FALSE(robotDrive.IsPenDown());
    });
}

TEST_F(ConsoleWindow, SizeReadoutStaysZero) {
    ConsoleDialog console;
    RunModal(console, [](QWidget* window) {
        QTest::mousePress(window, Qt::LeftButton, {}, QPoint(0, 0));
        QTest::mouseMove(window, QPoint(240, 10));
        QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(240, 10));
        EXPECT_EQ(TextOf(window, IDC_SIZE), "0");
    });
}

TEST_F(ConsoleWindow, ControlsSitWhereTheTemplatePutsThem) {
    const DialogTemplate* console = FindDialogTemplate(IDD_CONSOLE);
    ASSERT_NE(console, nullptr);
    ConsoleDialog dialog;
    RunModal(dialog, [console](QWidget* window) {
        // The template's area, and the status line below it.
        const int below = ControlOf(window, IDC_STATUS_LINE)->height();
        EXPECT_EQ(window->size(), QSize(DialogUnitsToPixels(console->cx), DialogUnitsToPixels(console->cy) + below));
        // The line above converts both sides with the same function; these literal pixels also
        // catch a change in the conversion or in the template itself.
        EXPECT_EQ(window->size(), QSize(242, 277 + below));
        ASSERT_EQ(console->controlCount, 8u);
        for (std::size_t i = 0; i < console->controlCount; ++i) {
            const ControlTemplate& c = console->controls[i];
            QWidget* control = ControlOf(window, c.id);
            ASSERT_NE(control, nullptr) << c.id;
            EXPECT_EQ(control->geometry(), QRect(DialogUnitsToPixels(c.x), DialogUnitsToPixels(c.y),
                                                 DialogUnitsToPixels(c.cx), DialogUnitsToPixels(c.cy)))
                << c.id;
            EXPECT_TRUE(control->isVisible()) << c.id;
            // The picture area, 240 x 220, stays clear of controls.
            EXPECT_GE(control->geometry().top(), 222) << c.id;
            if (c.kind == ControlKind::PushButton) {
                EXPECT_EQ(qobject_cast<QPushButton*>(control)->text(), QString::fromUtf16(c.text)) << c.id;
            }
        }
    });
}

TEST_F(ConsoleWindow, ClosingEndsTheModalRunAsOk) {
    ConsoleDialog console;
    const int result = RunModal(console, [](QWidget* window) { window->close(); });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(console.Window(), nullptr);
}

TEST_F(ConsoleWindow, ProgramEndsWithStatusZeroWhenTheConsoleCloses) {
    bool opened = false;
    // The flag is set inside the window's own run, so a program that returned 0 without opening
    // the console would still fail below.
    WhenModalOpens(nullptr, [&opened](QWidget* window) {
        opened = window->windowTitle() == "TRUNDEL_PPC_GUI";
        window->close();
    });
    // A writable array, because argv takes char* and a string literal is const.
    char name[] = "trundelgui";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(AfxWinMain(1, argv), 0);
    EXPECT_TRUE(opened);
}

TEST_F(ConsoleWindow, StartStepRunsTheConsoleAndEnds) {
    QWidget* seen = nullptr;
    WhenModalOpens(nullptr, [&seen](QWidget* window) {
        seen = window;
        window->close();
    });
    EXPECT_EQ(theApp.InitInstance(), FALSE);
    // The window has been closed by now, so the pointer is compared with null and not followed.
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(theApp.m_pMainWnd, nullptr);
}

}  // namespace
