// The console's safety and its status line, through the real window, against the
// simulator and the tests' own loopback peers: the robot's stop message on every way
// out, the pen that cannot get lost, and the line that shows both links.

#include "app/ConsoleDialog.h"
#include "platform/CWinApp.h"
#include "tests/app/ConsoleTest.h"
#include "app/LinkSettings.h"
#include "app/SingleObjects.h"
#include "platform/CDataExchange.h"
#include "platform/DialogTemplate.h"
#include "platform/MessageBox.h"
#include "res/ResourceIds.h"
#include "tests/support/DialogDriver.h"
#include "tests/support/HttpCamera.h"
#include "tests/support/JpegFixture.h"
#include "tests/support/Loopback.h"
#include "tests/support/NamedRows.h"
#include "tests/support/RecordingRobot.h"
#include "tests/support/ScriptedCamera.h"
#include "tests/support/ServingPeer.h"
#include "tests/support/SettingsFolderFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QImage>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

void PointRobotAt(int port) {
    settingsStore.WriteString(RobotHostName, u"127.0.0.1");
    settingsStore.WriteNumber(RobotPortName, port);
}
void PointCameraAt(int port) {
    settingsStore.WriteString(CameraHostName, u"127.0.0.1");
    settingsStore.WriteNumber(CameraPortName, port);
}
void Click(QWidget* window, int id) { QTest::mouseClick(ControlOf(window, id), Qt::LeftButton); }

QString Line(QWidget* window) { return TextOf(window, IDC_STATUS_LINE); }

// Runs the window's event loop until the status line satisfies the condition, or the
// time runs out; gives the line as it then reads.
QString WaitForLine(QWidget* window, std::chrono::milliseconds limit,
                    const std::function<bool(const QString&)>& wanted) {
    QElapsedTimer clock;
    clock.start();
    while (!wanted(Line(window)) && clock.elapsed() < limit.count())
        QTest::qWait(20);
    return Line(window);
}

std::function<bool(const QString&)> Reads(const QString& text) {
    return [text](const QString& line) { return line == text; };
}

class ConsoleFixture : public ConsoleTest {
protected:
    // Runs the console against a robot of its own: ComON, the pen held at full speed
    // ahead until the robot gets it, then the test's part.
    void WithThePenAhead(const std::function<void(ConsoleDialog&, QWidget*, RecordingRobot&)>& then) {
        RecordingRobot robot;
        ASSERT_TRUE(robot.Listen());
        PointRobotAt(robot.Port());
        ConsoleDialog console;
        RunModal(console, [&](QWidget* window) {
            Click(window, IDC_COM_ON);
            QTest::mousePress(window, Qt::LeftButton, {}, QPoint(120, 50));
            ASSERT_EQ(TextOf(window, IDC_X), "60");
            ASSERT_TRUE(robot.WaitForMessages(0, robot.Messages(0).size() + 2, 2s));
            ASSERT_EQ(robot.Messages(0).back().first, 0x7C);
            then(console, window, robot);
        });
    }
};

class ConsoleStatus : public ConsoleFixture {};
class ConsoleStop : public ConsoleFixture {};

// The robot's stream ends with the stop after the pen's full speed ahead: one stop
// message, or, where the window also lost its input on the way out (it hides as it
// closes) and so lifted the pen, a few.
void ExpectStoppedLast(const RecordingRobot& robot, std::size_t connection, bool exactlyOne) {
    const std::vector<RecordingRobot::Message> messages = robot.Messages(connection);
    EXPECT_EQ(robot.ByteCount(connection) % 2, 0u);
    std::size_t stops = 0;
    while (stops < messages.size() && messages[messages.size() - 1 - stops].first == 0x00 &&
           messages[messages.size() - 1 - stops].second == 0x00)
        ++stops;
    ASSERT_GE(stops, 1u) << "the last message must stop the robot";
    ASSERT_LT(stops, messages.size());
    if (exactlyOne) {
        EXPECT_EQ(stops, 1u);
    }
    const RecordingRobot::Message& ahead = messages[messages.size() - 1 - stops];
    EXPECT_EQ(ahead.first, 0x7C);
    EXPECT_EQ(ahead.second, 0x7C);
}

TEST_F(ConsoleStop, ComOffFromTheKeyboardWithThePenHeldStopsTheRobotLast) {
    WithThePenAhead([](ConsoleDialog&, QWidget* window, RecordingRobot& robot) {
        // Tab to ComOFF, then Space, with the pen still down.
        QWidget* comOff = ControlOf(window, IDC_COM_OFF);
        for (int tab = 0; tab < 10 && QApplication::focusWidget() != comOff; ++tab)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), comOff);
        QTest::keyClick(comOff, Qt::Key_Space);
        ASSERT_TRUE(robot.WaitForEnd(0, 2s));
        ExpectStoppedLast(robot, 0, true);
        QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(120, 50));
    });
}

// Run in a child program of its own by the tests below: the console is closed with the
// pen held at full speed ahead, by Escape or by the close button, and the program then
// ends through its static objects' destructors, the robot link still up.
void CloseWithThePenHeldThenExit(int robotPort, bool escape) {
    alarm(30);  // a child that hangs is ended, and the test fails
    std::filesystem::remove(programSettings.RegistryPath());
    PointRobotAt(robotPort);
    SetMessageBoxHook([](const CString&, const CString&, UINT) { return IDOK; });
    WhenModalOpens(nullptr, [escape](QWidget* window) {
        Click(window, IDC_COM_ON);
        QTest::mousePress(window, Qt::LeftButton, {}, QPoint(120, 50));
        // A few periods at full speed. The sender needs no event loop, and a window that
        // paints would load fonts whose memory the leak check, at this exit with the
        // application still alive, would count as lost.
        std::this_thread::sleep_for(400ms);
        if (escape)
            QTest::keyClick(window, Qt::Key_Escape);
        else
            window->close();
    });
    char name[] = "trundelgui";
    char* argv[] = {name, nullptr};
    std::exit(AfxWinMain(1, argv));
}

// One death test for each way of closing: the child runs the test again up to the
// statement, with a robot of its own; it takes the port of this process's robot from
// the environment, which it inherits.
void ExpectTheRobotStoppedLastAfterClosing(bool escape) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RecordingRobot robot;
    ASSERT_TRUE(robot.Listen());
    constexpr const char* PortVariable = "TRUNDEL_TEST_PARENT_ROBOT_PORT";
    setenv(PortVariable, std::to_string(robot.Port()).c_str(), 0);
    const int port = std::atoi(std::getenv(PortVariable));
    EXPECT_EXIT(CloseWithThePenHeldThenExit(port, escape), testing::ExitedWithCode(0), "");
    unsetenv(PortVariable);
    ASSERT_TRUE(robot.WaitForEnd(0, 5s));
    ExpectStoppedLast(robot, 0, false);
}

TEST(ConsoleExit, EscapeWithThePenHeldStopsTheRobotLast) { ExpectTheRobotStoppedLastAfterClosing(true); }

TEST(ConsoleExit, CloseButtonWithThePenHeldStopsTheRobotLast) { ExpectTheRobotStoppedLastAfterClosing(false); }

// The simulator as users run it, on loopback ports of its own choosing.
class Simulator {
public:
    explicit Simulator(const char* fps) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDERR_FILENO);
            ::execl(TRUNDEL_SIM_PATH, "trundel-sim", "--robot-port", "0", "--camera-port", "0", "--fps", fps,
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        // One line, "robot-port=N camera-port=N", once both servers listen.
        std::string line;
        pollfd waiting{out[0], POLLIN, 0};
        char c = 0;
        while (line.find('\n') == std::string::npos && ::poll(&waiting, 1, 5000) == 1 && ::read(out[0], &c, 1) == 1)
            line += c;
        ::close(out[0]);
        std::sscanf(line.c_str(), "robot-port=%d camera-port=%d", &robotPort, &cameraPort);
    }
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;
    ~Simulator() { Stop(); }

    bool Running() const { return pid > 0 && robotPort > 0 && cameraPort > 0; }

    // Ends it as a user would (SIGTERM), and waits for it; killed if it lingers.
    void Stop() {
        if (pid <= 0)
            return;
        ::kill(pid, SIGTERM);
        for (int wait = 0; wait < 500 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++wait)
            ::usleep(10000);
        if (::kill(pid, 0) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }

    int robotPort = 0;
    int cameraPort = 0;

private:
    pid_t pid = -1;
};

// A camera that serves one picture every period on a steady schedule, each chunk only
// once the console has read the one before, so that each arrives as one receive. It
// serves one connection, until the console closes it or the camera goes.
class PacedCamera : public ServingPeer {
public:
    PacedCamera(std::vector<std::string> frame, std::chrono::microseconds period)
        : frame(std::move(frame)), period(period) {
        StartServing(1, [this] { Serve(); });
    }
    PacedCamera(const PacedCamera&) = delete;
    PacedCamera& operator=(const PacedCamera&) = delete;
    ~PacedCamera() { StopServing(); }

private:
    void Serve() {
        if (!AwaitReadable(listener.Socket(), NoDeadline))
            return;
        const int socket = listener.Accept();
        char request[CameraClient::RequestBytes];
        if (socket < 0 || !AwaitReadable(socket, NoDeadline) ||
            ::recv(socket, request, sizeof request, MSG_WAITALL) <= 0) {
            ::close(socket);
            return;
        }
        const ClientEnd console(socket);
        std::uint64_t sent = 0;
        auto due = std::chrono::steady_clock::now();
        for (int picture = 0; picture < 10000 && !Stopping(); ++picture) {
            for (const std::string& chunk : frame) {
                if (::send(socket, chunk.data(), chunk.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(chunk.size()) ||
                    !console.WaitRead(sent += chunk.size(), 1s)) {
                    ::close(socket);
                    return;
                }
            }
            due += period;
            std::this_thread::sleep_until(due);
        }
        ::close(socket);
    }

    const std::vector<std::string> frame;
    const std::chrono::microseconds period;
};

// The rate in a line that reads "Robot: sending   Camera: N.N fps", else -1.
double RateOf(const QString& line) {
    static const QRegularExpression pattern(QStringLiteral("^Robot: sending   Camera: (\\d+\\.\\d) fps$"));
    const QRegularExpressionMatch match = pattern.match(line);
    return match.hasMatch() ? match.captured(1).toDouble() : -1.0;
}

// A camera serving 12.5 pictures a second reads as that, within a tenth.
TEST_F(ConsoleStatus, ShowsTheCamerasRate) {
    JpegOptions options;
    options.samples = CameraScene(320, 240);
    const std::vector<unsigned char> jpeg = MakeJpeg(options);
    PacedCamera camera(CameraFrameChunks(std::string(jpeg.begin(), jpeg.end())), 80ms);
    PointCameraAt(camera.Port());
    ConsoleDialog console;
    RunModal(console, [&](QWidget* window) {
        Click(window, IDC_CAMERA_START);
        // The rate counts the last two seconds, so it is full only after them.
        QTest::qWait(static_cast<int>(StreamStatus::RateWindow.count()) + 500);
        const QString line = Line(window);
        const QRegularExpressionMatch rate =
            QRegularExpression(QStringLiteral("^Robot: off   Camera: (\\d+\\.\\d) fps$")).match(line);
        ASSERT_TRUE(rate.hasMatch()) << line.toStdString();
        EXPECT_NEAR(rate.captured(1).toDouble(), 12.5, 1.25) << line.toStdString();
        Click(window, IDC_CAMERA_STOP);
    });
}

TEST_F(ConsoleStatus, FollowsBothLinksOfTheSimulatorUntilItStops) {
    Simulator simulator("12.5");
    ASSERT_TRUE(simulator.Running());
    PointRobotAt(simulator.robotPort);
    PointCameraAt(simulator.cameraPort);
    ConsoleDialog console;
    RunModal(console, [&](QWidget* window) {
        EXPECT_EQ(Line(window), "Robot: off   Camera: off");
        Click(window, IDC_COM_ON);
        Click(window, IDC_CAMERA_START);
        // Driving and watching: the simulator's own rate depends on the machine's load.
        const QString live = WaitForLine(window, 5s, [](const QString& line) { return RateOf(line) > 0; });
        EXPECT_GT(RateOf(live), 0.0) << live.toStdString();

        QElapsedTimer sinceStop;
        simulator.Stop();
        sinceStop.start();
        EXPECT_EQ(WaitForLine(window, 3s, Reads("Robot: lost   Camera: ended")), "Robot: lost   Camera: ended");
        EXPECT_LT(sinceStop.elapsed(), 1000) << "lost must show within a second";
        // Lost stays lost: the sender goes on, nothing reconnects by itself.
        QTest::qWait(500);
        EXPECT_EQ(Line(window), "Robot: lost   Camera: ended");

        Click(window, IDC_COM_OFF);
        EXPECT_EQ(WaitForLine(window, 2s, Reads("Robot: off   Camera: ended")), "Robot: off   Camera: ended");
        Click(window, IDC_CAMERA_STOP);
        EXPECT_EQ(WaitForLine(window, 2s, Reads("Robot: off   Camera: off")), "Robot: off   Camera: off");
    });
}

TEST_F(ConsoleStatus, ShowsARefusedThenAStalledCamera) {
    JpegOptions options;
    options.samples = ColourBlocks(320, 240, 16);
    const std::vector<unsigned char> jpeg = MakeJpeg(options);
    ScriptedCamera camera;
    camera.AddScript({CameraFrameChunks(std::string(jpeg.begin(), jpeg.end()))});
    PointCameraAt(RefusingPort());
    ConsoleDialog console;
    RunModal(console, [&](QWidget* window) {
        Click(window, IDC_CAMERA_START);
        EXPECT_EQ(WaitForLine(window, 2s, Reads("Robot: off   Camera: refused")), "Robot: off   Camera: refused");
        Click(window, IDC_CAMERA_STOP);

        PointCameraAt(camera.Port());
        Click(window, IDC_CAMERA_START);
        ASSERT_TRUE(camera.WaitScriptDone(0));
        QElapsedTimer sinceLast;
        sinceLast.start();
        // One picture in the last two seconds, then none: stalled, within three seconds.
        EXPECT_EQ(WaitForLine(window, 2s, Reads("Robot: off   Camera: 0.5 fps")), "Robot: off   Camera: 0.5 fps");
        EXPECT_EQ(WaitForLine(window, 5s, Reads("Robot: off   Camera: stalled")), "Robot: off   Camera: stalled");
        EXPECT_LT(sinceLast.elapsed(), 3000);
        Click(window, IDC_CAMERA_STOP);
    });
}

// A camera named by a URL: what it answered reaches the line, and q ends a transfer
// whose headers never end as quickly as any other.
TEST_F(ConsoleStatus, ShowsWhatAnHttpCameraAnsweredAndQEndsOneThatNeverAnswers) {
    HttpCamera missing({"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", {}, false, false, false});
    HttpCamera endless({"HTTP/1.1 200 OK\r\nX-Still-Coming: ", {}, false, false, false});
    const auto url = [](int port) {
        const std::string text = "http://127.0.0.1:" + std::to_string(port) + "/stream";
        return std::u16string(text.begin(), text.end());
    };
    settingsStore.WriteString(CameraHostName, url(missing.Port()).c_str());
    ConsoleDialog console;
    RunModal(console, [&](QWidget* window) {
        Click(window, IDC_CAMERA_START);
        EXPECT_EQ(WaitForLine(window, 3s, Reads("Robot: off   Camera: HTTP 404")), "Robot: off   Camera: HTTP 404");
        Click(window, IDC_CAMERA_STOP);
        EXPECT_EQ(WaitForLine(window, 2s, Reads("Robot: off   Camera: off")), "Robot: off   Camera: off");

        settingsStore.WriteString(CameraHostName, url(endless.Port()).c_str());
        Click(window, IDC_CAMERA_START);
        ASSERT_TRUE(endless.WaitRequests(1));
        QElapsedTimer stopping;
        stopping.start();
        Click(window, IDC_CAMERA_STOP);
        EXPECT_LT(stopping.elapsed(), 1000) << "q returns within the DCS900 road's own pause";
        EXPECT_TRUE(endless.WaitClientClosed(0));
        EXPECT_EQ(WaitForLine(window, 2s, Reads("Robot: off   Camera: off")), "Robot: off   Camera: off");
    });
}

// The rightmost column of a row band that holds anything but the line's background, or -1.
int InkRight(const QImage& shot, int top, int bottom, QRgb background) {
    int right = -1;
    for (int y = top; y < bottom && y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixel(x, y) != background)
                right = std::max(right, x);
    return right;
}

// Words that do not fit after the robot's go on the second line, whole, rather than
// being cut at the window's edge.
TEST_F(ConsoleStatus, WordsThatDoNotFitGoOnTheSecondLineWhole) {
    HttpCamera page({HttpHead("text/plain") + "<html></html>", {}, false, false, false});
    const std::string url = "http://127.0.0.1:" + std::to_string(page.Port()) + "/stream";
    settingsStore.WriteString(CameraHostName, std::u16string(url.begin(), url.end()).c_str());
    ConsoleDialog console;
    RunModal(console, [&](QWidget* window) {
        Click(window, IDC_CAMERA_START);
        const QString full = QStringLiteral("Robot: off   Camera: not MJPEG (text/plain)");
        ASSERT_EQ(WaitForLine(window, 2s, Reads(full)), full);
        QWidget* status = ControlOf(window, IDC_STATUS_LINE);
        const QFontMetrics metrics(status->font());
        ASSERT_GT(metrics.horizontalAdvance(full), status->width()) << "the test needs words too long for one line";
        QTest::qWait(50);
        const QImage shot = status->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRgb background = shot.pixel(shot.width() - 1, 0);
        const int line = status->height() / ConsoleDialog::StatusLineLines;
        const int first = InkRight(shot, 0, line, background);
        const int second = InkRight(shot, line, 2 * line, background);
        EXPECT_NEAR(first, metrics.horizontalAdvance(QStringLiteral("Robot: off")), 3);
        EXPECT_NEAR(second, metrics.horizontalAdvance(QStringLiteral("Camera: not MJPEG (text/plain)")), 3);
        Click(window, IDC_CAMERA_STOP);
    });
}

// Template 102 as it was before the console added anything: its controls, the
// read-outs showing 0, nothing below.
class TemplateOnly : public CDialog {
public:
    TemplateOnly() : CDialog(IDD_CONSOLE) {}
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        for (int id : {IDC_SIZE, IDC_X, IDC_Y})
            SetDlgItemText(id, u"0");
        return TRUE;
    }
};

QImage Grab(CDialog& dialog, const std::function<void(QWidget*)>& before = {}) {
    QImage shot;
    RunModal(dialog, [&](QWidget* window) {
        if (before)
            before(window);
        shot = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    });
    return shot;
}

TEST_F(ConsoleStatus, LineLiesBelowTheTemplateWhosePixelsStayAsTheyWere) {
    const DialogTemplate* console = FindDialogTemplate(IDD_CONSOLE);
    ASSERT_NE(console, nullptr);
    const QSize templateSize(DialogUnitsToPixels(console->cx), DialogUnitsToPixels(console->cy));
    TemplateOnly plain;
    const QImage before = Grab(plain);
    ASSERT_EQ(before.size(), templateSize);

    ConsoleDialog dialog;
    QRect line;
    const QImage after = Grab(dialog, [&](QWidget* window) {
        QWidget* status = ControlOf(window, IDC_STATUS_LINE);
        ASSERT_NE(status, nullptr);
        line = status->geometry();
        EXPECT_EQ(status->font(), window->font()) << "the line is in the dialog's font";
        // Lines of the dialog font, each as high as the template's own texts, and the text fits.
        EXPECT_EQ(line.height(), ConsoleDialog::StatusLineLines * ControlOf(window, IDC_SIZE)->height());
        EXPECT_GE(line.height(), QFontMetrics(window->font()).height());
        EXPECT_LE(
            QFontMetrics(window->font()).horizontalAdvance(QStringLiteral("Robot: connecting   Camera: connecting")),
            line.width());
        EXPECT_EQ(Line(window), "Robot: off   Camera: off");
    });
    EXPECT_EQ(after.width(), templateSize.width());
    EXPECT_EQ(after.height(), templateSize.height() + line.height()) << "the status lines more, no other change";
    EXPECT_EQ(line.top(), templateSize.height());

    int wrong = 0;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            wrong += before.pixel(x, y) != after.pixel(x, y);
    EXPECT_EQ(wrong, 0) << "pixels of the template's area that the status line changed";
}

// A pen held while the window loses its input is lifted as if the user had.
struct PenLostRow {
    const char* name;
    std::function<void(ConsoleDialog& console, QWidget* window)> loseInput;
    std::function<void(QWidget* window)> restore;
};

void PrintTo(const PenLostRow& row, std::ostream* out) { *out << row.name; }

class ConsolePenLost : public ConsoleFixture, public testing::WithParamInterface<PenLostRow> {};

TEST_P(ConsolePenLost, LiftsThePenAndStopsTheRobotWithinAPeriod) {
    WithThePenAhead([](ConsoleDialog& console, QWidget* window, RecordingRobot& robot) {
        GetParam().loseInput(console, window);
        EXPECT_FALSE(robotDrive.IsPenDown());
        EXPECT_EQ(TextOf(window, IDC_X), "0");
        EXPECT_EQ(TextOf(window, IDC_Y), "0");
        // A message read before the change may still be on its way; the next is the stop.
        const std::size_t lost = robot.Messages(0).size();
        ASSERT_TRUE(robot.WaitForMessages(0, lost + 2, 2s));
        const RecordingRobot::Message next = robot.Messages(0)[lost + 1];
        EXPECT_EQ(next.first, 0x00);
        EXPECT_EQ(next.second, 0x00);
        if (GetParam().restore)
            GetParam().restore(window);
        Click(window, IDC_COM_OFF);
    });
}

const PenLostRow penLostRows[] = {
    {"Deactivated",
     [](ConsoleDialog&, QWidget*) {
         QWidget other;
         other.show();
         other.activateWindow();
         EXPECT_TRUE(QTest::qWaitForWindowActive(&other, 2000));
     },
     [](QWidget* window) {
         window->activateWindow();
         EXPECT_TRUE(QTest::qWaitForWindowActive(window, 2000));
     }},
    {"Minimised",
     [](ConsoleDialog&, QWidget* window) {
         window->showMinimized();
         QApplication::processEvents();
     },
     [](QWidget* window) { window->showNormal(); }},
    // A modal window over the console takes the pointer: the release would go there.
    {"ModalWindowOpened",
     [](ConsoleDialog& console, QWidget* window) {
         SetMessageBoxHook(nullptr);
         WhenModalOpens(window, [](QWidget* box) { box->close(); });
         console.MessageBox(u"text", u"caption");
     },
     {}},
};

INSTANTIATE_TEST_SUITE_P(Ways, ConsolePenLost, testing::ValuesIn(penLostRows), RowName());

}  // namespace
