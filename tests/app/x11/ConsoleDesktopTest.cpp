// The console on a desktop: a real X server (Xvfb) with a window manager (openbox).
// The buttons' and the status line's tooltips, what the screen shows on the status
// line while ComON or DCS900 waits and after it, and the line's colours in a light and
// a dark palette, read back from the X server's own pixels.
//
// Runs under tests/platform/x11/on-x-server.sh -wm. Host names are looked up in a hosts
// file of this process's own, so an unknown name is unknown without any name server.

#include "app/ConsoleDialog.h"
#include "app/LinkSettings.h"
#include "app/SingleObjects.h"
#include "app/StatusLine.h"
#include "platform/MessageBox.h"
#include "platform/TextRun.h"
#include "res/ResourceIds.h"
#include "tests/app/ConsoleTest.h"
#include "tests/support/DialogDriver.h"
#include "tests/support/Loopback.h"
#include "tests/support/NamedRows.h"
#include "tests/support/RecordingRobot.h"
#include "tests/support/SilentNameServerFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QImage>
#include <QPalette>
#include <QTest>
#include <QToolTip>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Why unknown names cannot be made here; empty when they can.
std::string namesUnknown;

void Click(QWidget* window, int id) { QTest::mouseClick(ControlOf(window, id), Qt::LeftButton); }
QString Line(QWidget* window) { return TextOf(window, IDC_STATUS_LINE); }

// Runs the event loop until the line reads text, at most limit; the line as it then reads.
QString WaitForLine(QWidget* window, const QString& text, std::chrono::milliseconds limit) {
    // The line as it then reads says whether it came.
    static_cast<void>(QTest::qWaitFor([&] { return Line(window) == text; }, static_cast<int>(limit.count())));
    return Line(window);
}

// The pointer off every control, over the picture, where no tooltip shows.
void PointerAway(QWidget* window) {
    QTest::mouseMove(window, QPoint(5, 5));
    QToolTip::hideText();
}

// The X server's own pixels of a rectangle of a window, read on a connection of its
// own, so that any thread may ask, also while the window's thread waits.
class Screen {
public:
    Screen() : connection(xcb_connect(nullptr, nullptr)) {}
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;
    ~Screen() { xcb_disconnect(connection); }

    QImage Grab(xcb_window_t window, const QRect& area) const {
        if (xcb_connection_has_error(connection) != 0)
            return {};
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
            connection,
            xcb_translate_coordinates(connection, window, root, static_cast<std::int16_t>(area.x()),
                                      static_cast<std::int16_t>(area.y())),
            nullptr);
        if (at == nullptr)
            return {};
        xcb_get_image_reply_t* image = xcb_get_image_reply(
            connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, at->dst_x, at->dst_y,
                          static_cast<std::uint16_t>(area.width()), static_cast<std::uint16_t>(area.height()), ~0u),
            nullptr);
        std::free(at);
        if (image == nullptr)
            return {};
        // A 24-bit screen: 4 bytes a pixel, blue first, rows without padding.
        QImage shot(area.size(), QImage::Format_RGB32);
        const auto bytes = static_cast<std::size_t>(xcb_get_image_data_length(image));
        if (bytes == static_cast<std::size_t>(shot.sizeInBytes()))
            std::memcpy(shot.bits(), xcb_get_image_data(image), bytes);
        else
            shot = QImage();
        std::free(image);
        return shot;
    }

private:
    xcb_connection_t* connection;
};

// How many pixels of the image, in columns [from, to), are exactly colour (0xRRGGBB).
int CountColour(const QImage& image, int from, int to, QRgb colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = from; x < to && x < image.width(); ++x)
            count += (image.pixel(x, y) & 0xFFFFFFu) == (colour & 0xFFFFFFu);
    return count;
}

// How the pixels of columns [from, to) sit between the background and a text colour:
// text drawn in that colour, smoothed at its edges, is made of blends of the two. The
// largest share of the colour in any pixel, and the largest distance of any pixel from
// the blends (0 to 441), which a text of another colour would show.
struct Blend {
    double most = 0;
    double off = 0;
};

Blend BlendOf(const QImage& image, int from, int to, QRgb background, QRgb colour) {
    const double b[3] = {double(qRed(background)), double(qGreen(background)), double(qBlue(background))};
    const double d[3] = {qRed(colour) - b[0], qGreen(colour) - b[1], qBlue(colour) - b[2]};
    const double length = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    Blend blend;
    for (int y = 0; y < image.height(); ++y)
        for (int x = from; x < to && x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            const double p[3] = {qRed(pixel) - b[0], qGreen(pixel) - b[1], qBlue(pixel) - b[2]};
            const double share = std::clamp((p[0] * d[0] + p[1] * d[1] + p[2] * d[2]) / length, 0.0, 1.0);
            double off = 0;
            for (int c = 0; c < 3; ++c)
                off += (p[c] - share * d[c]) * (p[c] - share * d[c]);
            blend.most = std::max(blend.most, share);
            blend.off = std::max(blend.off, std::sqrt(off));
        }
    return blend;
}

// The text in columns [from, to) is drawn in colour on background.
testing::AssertionResult DrawnIn(const QImage& image, int from, int to, QRgb background, QRgb colour) {
    const Blend blend = BlendOf(image, from, to, background, colour);
    // A glyph's stem is nearly all colour; the smoothing's blends lie close to the line.
    if (blend.most >= 0.8 && blend.off <= 16)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "columns " << from << " to " << to << ": at most " << blend.most
                                       << " of the colour, up to " << blend.off << " away from its blends";
}

class ConsoleDesktop : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        boxes.clear();
        SetMessageBoxHook([this](const CString& text, const CString&, UINT) {
            boxes.push_back(text.str());
            return IDOK;
        });
    }
    std::vector<std::u16string> boxes;
};

// Hovers over a point of a control (or of the window) until its tooltip shows; the
// tooltip's text, or nothing after three seconds.
QString ToolTipAt(QWidget* window, QWidget* over, QPoint at) {
    PointerAway(window);
    // A tooltip takes a moment to go; until it has, it would be read for the next one.
    static_cast<void>(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
    QTest::mouseMove(over, at);
    // Whether it came is read just below.
    static_cast<void>(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 3000));
    const QString text = QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    return text;
}

QString ToolTipOf(QWidget* window, int id) {
    QWidget* control = ControlOf(window, id);
    // The status line lets the pointer through to the window, as the template's texts do.
    if (id == IDC_STATUS_LINE)
        return ToolTipAt(window, window, control->geometry().center());
    return ToolTipAt(window, control, control->rect().center());
}

TEST_F(ConsoleDesktop, ToolTipsNameTheAddressesTheNextConnectionWillUse) {
    ConsoleDialog console;
    RunModal(console, [&](QWidget* window) {
        // An empty settings file: the defaults, which hovering does not write back. Only
        // the tooltips name them: nothing connects while they are set, and the one ComON
        // below goes to 127.0.0.1 at a port out of range, which reaches nothing.
        EXPECT_EQ(ToolTipOf(window, IDC_COM_ON).toStdString(), "Connect to the robot at 192.168.0.101:15000");
        EXPECT_EQ(ToolTipOf(window, IDC_CAMERA_START).toStdString(), "Show the camera at 192.168.0.20:80");
        EXPECT_TRUE(settingsStore.PeekString(RobotHostName, nullptr).GetLength() == 0)
            << "a tooltip wrote a default back";

        // What the settings file holds as the tooltip shows, however it got there.
        settingsStore.WriteString(RobotHostName, u"127.0.0.1");
        settingsStore.WriteNumber(RobotPortName, 15001);
        settingsStore.WriteString(CameraHostName, u"camera.test");
        settingsStore.WriteNumber(CameraPortName, 8081);
        const struct {
            int id;
            const char* text;
        } rows[] = {
            {IDC_COM_ON, "Connect to the robot at 127.0.0.1:15001"},
            {IDC_COM_OFF, "Stop the robot and disconnect"},
            {IDC_CAMERA_START, "Show the camera at camera.test:8081"},
            {IDC_CAMERA_STOP, "Stop the camera picture"},
            {IDC_SETTINGS, "Set the robot's and the camera's addresses"},
            {IDC_STATUS_LINE, "Robot at 127.0.0.1:15001\nCamera at camera.test:8081"},
        };
        for (const auto& row : rows)
            EXPECT_EQ(ToolTipOf(window, row.id).toStdString(), row.text) << "control " << row.id;

        // A port out of range is named so, and after ComON the line's tooltip says how it failed.
        settingsStore.WriteNumber(RobotPortName, 99999);
        EXPECT_EQ(ToolTipOf(window, IDC_COM_ON).toStdString(),
                  "Connect to the robot at 127.0.0.1:99999 (port out of range)");
        Click(window, IDC_COM_ON);
        EXPECT_EQ(ToolTipOf(window, IDC_STATUS_LINE).toStdString(),
                  "Robot at 127.0.0.1:99999 (port out of range)\nCamera at camera.test:8081\n"
                  "Last failure: Robot at 127.0.0.1:99999: port out of range");
        Click(window, IDC_COM_OFF);
    });
}

// A camera URL with a password written in the settings file by hand: the tooltips on
// the screen name the URL without it.
TEST_F(ConsoleDesktop, ToolTipsNeverShowACameraPassword) {
    ConsoleDialog console;
    RunModal(console, [&](QWidget* window) {
        settingsStore.WriteString(RobotHostName, u"127.0.0.1");
        settingsStore.WriteNumber(RobotPortName, 15001);
        settingsStore.WriteString(CameraHostName, u"http://admin:s3cret@127.0.0.1:8081/x");
        EXPECT_EQ(ToolTipOf(window, IDC_CAMERA_START).toStdString(),
                  "Show the camera at http://admin@127.0.0.1:8081/x");
        EXPECT_EQ(ToolTipOf(window, IDC_STATUS_LINE).toStdString(),
                  "Robot at 127.0.0.1:15001\nCamera at http://admin@127.0.0.1:8081/x");
    });
}

// A port of 127.0.0.1 that never answers a connection, for the whole run.
int Unanswered() {
    static const UnansweredPort port;
    return port.Port();
}

// A listener at the port that 99999's low 16 bits name, where a connection that wrapped
// would arrive; -1 when that port cannot be had.
int ListenAtWrappedPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const sockaddr_in address = LoopbackAddress(99999 & 0xFFFF);
    if (s < 0 || ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 4) != 0) {
        if (s >= 0)
            ::close(s);
        return -1;
    }
    return s;
}

struct FailureRow {
    const char* name;
    bool robot;  // ComON; else DCS900
    const char16_t* host;
    int (*port)();
    const char* word;  // what the line then says of the link
    bool longWait;     // long enough to be caught on the screen
};

void PrintTo(const FailureRow& row, std::ostream* out) { *out << row.name; }

class ConsoleDesktopFailure : public ConsoleDesktop, public testing::WithParamInterface<FailureRow> {};

TEST_P(ConsoleDesktopFailure, ShowsConnectingThroughTheWaitThenWhy) {
    const FailureRow& row = GetParam();
    if (std::u16string_view(row.host) != u"127.0.0.1" && !namesUnknown.empty())
        GTEST_SKIP() << "no hosts file of this test's own: " << namesUnknown;
    settingsStore.WriteString(row.robot ? RobotHostName : CameraHostName, row.host);
    settingsStore.WriteNumber(row.robot ? RobotPortName : CameraPortName, row.port());
    const int wrapped = ListenAtWrappedPort();

    ConsoleDialog console;
    RunModal(console, [&](QWidget* window) {
        const QRect area = ControlOf(window, IDC_STATUS_LINE)->geometry();
        const auto id = static_cast<xcb_window_t>(window->winId());
        PointerAway(window);
        const Screen screen;
        QImage during;
        std::thread grabber;
        // Well inside the wait: the robot's pause and bound, or the camera's bound.
        constexpr auto into = 1500ms;
        if (row.longWait)
            grabber = std::thread([&] {
                std::this_thread::sleep_for(into);
                during = screen.Grab(id, area);
            });
        QElapsedTimer clock;
        clock.start();
        Click(window, row.robot ? IDC_COM_ON : IDC_CAMERA_START);
        const qint64 waited = clock.elapsed();
        if (grabber.joinable())
            grabber.join();

        const QString word = QString::fromUtf8(row.word);
        EXPECT_EQ(Line(window), row.robot ? "Robot: " + word + "   Camera: off" : "Robot: off   Camera: " + word);
        // The robot's box stays the one it always was; the camera says nothing.
        if (row.robot)
            EXPECT_EQ(boxes, std::vector<std::u16string>{u"can't connect to server"});
        else
            EXPECT_TRUE(boxes.empty());

        if (row.longWait) {
            EXPECT_GT(waited, std::chrono::milliseconds(into).count() + 500) << "the wait ended before the screenshot";
            QTest::qWait(100);  // the line's new words drawn
            const QImage after = screen.Grab(id, area);
            // The same control drawn reading "connecting" now, to compare with the screenshot.
            console.SetDlgItemRuns(
                IDC_STATUS_LINE,
                StatusLine::Runs(row.robot ? RobotDrive::LinkState::Connecting : RobotDrive::LinkState::Off,
                                 {row.robot ? StreamStatus::Phase::Off : StreamStatus::Phase::Connecting}));
            console.UpdateDlgItem(IDC_STATUS_LINE);
            const QImage connecting = screen.Grab(id, area);
            ASSERT_FALSE(during.isNull());
            EXPECT_TRUE(during == connecting) << "the screen did not read connecting during the wait";
            EXPECT_FALSE(after == connecting) << "the screen still reads connecting after the wait";
        }
        Click(window, row.robot ? IDC_COM_OFF : IDC_CAMERA_STOP);
    });
    if (wrapped >= 0) {
        pollfd waiting{wrapped, POLLIN, 0};
        EXPECT_EQ(::poll(&waiting, 1, 0), 0) << "a connection reached the port's low 16 bits";
        ::close(wrapped);
    }
}

const FailureRow failureRows[] = {
    {"RobotTimedOut", true, u"127.0.0.1", Unanswered, "timed out", true},
    {"RobotRefused", true, u"127.0.0.1", RefusingPort, "refused", false},
    {"RobotNoSuchHost", true, u"trundel-robot.invalid", [] { return 15000; }, "no such host", false},
    {"RobotPort99999", true, u"127.0.0.1", [] { return 99999; }, "port out of range", false},
    {"RobotPort0", true, u"127.0.0.1", [] { return 0; }, "port out of range", false},
    {"CameraTimedOut", false, u"127.0.0.1", Unanswered, "timed out", true},
    {"CameraRefused", false, u"127.0.0.1", RefusingPort, "refused", false},
    {"CameraNoSuchHost", false, u"trundel-camera.invalid", [] { return 80; }, "no such host", false},
    {"CameraPort99999", false, u"127.0.0.1", [] { return 99999; }, "port out of range", false},
    {"CameraPort0", false, u"127.0.0.1", [] { return 0; }, "port out of range", false},
};

INSTANTIATE_TEST_SUITE_P(Links, ConsoleDesktopFailure, testing::ValuesIn(failureRows), RowName());

struct PaletteRow {
    const char* name;
    QRgb window;
    QRgb text;
};

void PrintTo(const PaletteRow& row, std::ostream* out) { *out << row.name; }

class ConsoleDesktopColours : public ConsoleDesktop, public testing::WithParamInterface<PaletteRow> {
protected:
    void TearDown() override {
        QApplication::setPalette(original);
        ConsoleDesktop::TearDown();
    }
    const QPalette original = QApplication::palette();
};

TEST_P(ConsoleDesktopColours, LostInTheAlertColourSendingInTheTextColour) {
    const PaletteRow& row = GetParam();
    QPalette palette = original;
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Button, QPalette::Base})
        palette.setColor(role, QColor::fromRgb(row.window));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(role, QColor::fromRgb(row.text));
    QApplication::setPalette(palette);
    const QRgb alert = AlertColourOn(row.window & 0xFFFFFFu);
    EXPECT_GE(ContrastRatio(alert, row.window & 0xFFFFFFu), 4.5) << "the alert colour must read on this window";

    RecordingRobot robot;
    ASSERT_TRUE(robot.Listen());
    settingsStore.WriteString(RobotHostName, u"127.0.0.1");
    settingsStore.WriteNumber(RobotPortName, robot.Port());
    ConsoleDialog console;
    RunModal(console, [&](QWidget* window) {
        QWidget* line = ControlOf(window, IDC_STATUS_LINE);
        const QRect area = line->geometry();
        const auto id = static_cast<xcb_window_t>(window->winId());
        const Screen screen;
        const QFontMetrics metrics(line->font());
        Click(window, IDC_COM_ON);
        PointerAway(window);

        ASSERT_EQ(WaitForLine(window, "Robot: sending   Camera: off", 2s), "Robot: sending   Camera: off");
        QTest::qWait(100);  // drawn
        QImage shot = screen.Grab(id, area);
        ASSERT_FALSE(shot.isNull());
        int split = metrics.horizontalAdvance(QStringLiteral("Robot: sending"));
        EXPECT_GT(CountColour(shot, 0, shot.width(), row.window), shot.width() * shot.height() / 2)
            << "the line is not on the palette's window colour";
        EXPECT_TRUE(DrawnIn(shot, 0, split, row.window, row.text)) << "sending is not in the text colour";
        EXPECT_TRUE(DrawnIn(shot, split, shot.width(), row.window, row.text));

        robot.CloseConnection(0);
        ASSERT_EQ(WaitForLine(window, "Robot: lost   Camera: off", 3s), "Robot: lost   Camera: off");
        QTest::qWait(100);
        shot = screen.Grab(id, area);
        split = metrics.horizontalAdvance(QStringLiteral("Robot: lost"));
        EXPECT_TRUE(DrawnIn(shot, 0, split, row.window, alert)) << "lost is not in the alert colour";
        EXPECT_FALSE(DrawnIn(shot, 0, split, row.window, row.text)) << "lost is in the text colour";
        EXPECT_TRUE(DrawnIn(shot, split, shot.width(), row.window, row.text))
            << "the camera's part is not in the text colour";
        Click(window, IDC_COM_OFF);
    });
}

INSTANTIATE_TEST_SUITE_P(Palettes, ConsoleDesktopColours,
                         testing::Values(PaletteRow{"Light", qRgb(0xEF, 0xEF, 0xEF), qRgb(0x00, 0x00, 0x00)},
                                         PaletteRow{"Dark", qRgb(0x2D, 0x2D, 0x2D), qRgb(0xEE, 0xEE, 0xEE)}),
                         RowName());

}  // namespace

int main(int argc, char** argv) {
    // While this process has one thread: names are then looked up in its own hosts file.
    namesUnknown = LookUpNamesInHostsFileOnly();
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
