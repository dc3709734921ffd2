// The picture window on Qt's offscreen platform: where a picture goes in it, the full
// screen keys, what reaches its owner, and where it opens again.

#include "platform/PictureFit.h"
#include "platform/PictureScale.h"
#include "platform/PictureWindow.h"
#include "tests/support/NamedRows.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>
#include <ostream>
#include <thread>
#include <vector>

namespace {

// One case for FitPicture: the sizes of picture and window, and the rectangle the picture must
// take. A row that gives {} for expected asks for the rectangle that PictureRect has by default,
// which is the answer when a side is zero or negative.
struct FitRow {
    const char* name;
    int pictureWidth, pictureHeight, windowWidth, windowHeight;
    PictureRect expected;
};

// GoogleTest finds this overload by the type of the parameter and prints the row's name with it.
// Without it a failing case would show the raw bytes of the struct.
void PrintTo(const FitRow& row, std::ostream* out) { *out << row.name; }

class FitPictureTest : public testing::TestWithParam<FitRow> {};

TEST_P(FitPictureTest, KeepsTheAspectAndCentres) {
    const FitRow& row = GetParam();
    const PictureRect at = FitPicture(row.pictureWidth, row.pictureHeight, row.windowWidth, row.windowHeight);
    EXPECT_EQ(at.x, row.expected.x);
    EXPECT_EQ(at.y, row.expected.y);
    EXPECT_EQ(at.width, row.expected.width);
    EXPECT_EQ(at.height, row.expected.height);
}

// The side that limits the scale fills the window, and the space left on the other axis is halved,
// rounding down. WidePictureInSquare: 500 * 720 / 1280 = 281.25 gives height 281, and (500 - 281)
// / 2 = 109 is the top. ThinPictureKeepsOnePixel: 1 * 10 / 100000 would be 0, so the width is held
// at 1. HugeWindowDoesNotOverflow: INT_MAX * 240 does not fit in 32 bits, so the product needs a
// wider type.
const FitRow fitRows[] = {
    {"SameAspectFillsTheWindow", 320, 240, 640, 480, {0, 0, 640, 480}},
    {"SameSize", 320, 240, 320, 240, {0, 0, 320, 240}},
    {"WiderWindowBarsLeftAndRight", 320, 240, 800, 480, {80, 0, 640, 480}},
    {"TallerWindowBarsAboveAndBelow", 320, 240, 640, 600, {0, 60, 640, 480}},
    {"LeastWindow", 320, 240, 160, 120, {0, 0, 160, 120}},
    {"OddBarSplitsDownward", 320, 240, 161, 120, {0, 0, 160, 120}},
    {"WidthRoundsToNearest", 640, 480, 1000, 333, {278, 0, 444, 333}},
    {"WidePictureInSquare", 1280, 720, 500, 500, {0, 109, 500, 281}},
    {"ThinPictureKeepsOnePixel", 1, 100000, 100, 10, {49, 0, 1, 10}},
    {"HugeWindowDoesNotOverflow", 320, 240, INT_MAX, INT_MAX, {0, 268435456, INT_MAX, 1610612735}},
    {"EmptyPicture", 0, 240, 640, 480, {}},
    {"EmptyWindow", 320, 240, 0, 480, {}},
    {"NegativeWindow", 320, 240, -5, 480, {}},
};

INSTANTIATE_TEST_SUITE_P(Rows, FitPictureTest, testing::ValuesIn(fitRows), RowName());

// Runs one scaling into a new buffer of outWidth * outHeight pixels, row after row without
// padding. The caller must pass width * height * 3 bytes of rgb, because no length goes along with
// the pointer.
std::vector<std::uint32_t> Scaled(const std::vector<unsigned char>& rgb, int width, int height, int outWidth,
                                  int outHeight) {
    std::vector<std::uint32_t> out(static_cast<std::size_t>(outWidth) * outHeight, 0);
    std::vector<unsigned char> scratch;
    ScalePicture(rgb.data(), width, height, out.data(), outWidth, outHeight, scratch);
    return out;
}

TEST(PictureScale, TheSameSizeKeepsEveryPixel) {
    const std::vector<unsigned char> rgb = {1, 2, 3, 40, 50, 60, 70, 80, 90, 200, 210, 220, 9, 8, 7, 255, 0, 128};
    // Three bytes in the order red, green, blue become one 0xFFRRGGBB word: 40, 50, 60 is 0x28,
    // 0x32, 0x3C and gives 0xFF28323C.
    EXPECT_EQ(Scaled(rgb, 3, 2, 3, 2),
              (std::vector<std::uint32_t>{0xFF010203, 0xFF28323C, 0xFF46505A, 0xFFC8D2DC, 0xFF090807, 0xFFFF0080}));
}

TEST(PictureScale, GrowingBlendsBetweenNeighboursAndRepeatsTheEdges) {
    // Two pixels, black and white, to four: the edges stay, the middle two lie between.
    const std::vector<std::uint32_t> out = Scaled({0, 0, 0, 255, 255, 255}, 2, 1, 4, 1);
    EXPECT_EQ(out[0], 0xFF000000u);
    EXPECT_EQ(out[3], 0xFFFFFFFFu);
    // Pixel centres are mapped back to the source: output 1 lies at 1.5 * 2 / 4 - 0.5 = 0.25, and
    // 255 * 0.25 rounds to 64, or 0x40. Output 2 lies at 0.75 and gives 191, or 0xBF.
    EXPECT_EQ(out[1], 0xFF404040u);
    EXPECT_EQ(out[2], 0xFFBFBFBFu);
}

// A picture enlarged twice each way (the camera's 320 x 240 in the window's first size)
// against bilinear in floating point: every pixel within one step of rounding, the edges
// repeated, each channel in its place, and nothing written in the gap of a wider stride.
TEST(PictureScale, DoublingMatchesBilinearToTheEdges) {
    const std::pair<int, int> sizes[] = {{1, 1}, {2, 1}, {3, 2}, {13, 5}, {320, 240}};
    for (const auto& size : sizes) {
        const int width = size.first, height = size.second;
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
        unsigned seed = 12345;
        for (unsigned char& byte : rgb)
            byte = static_cast<unsigned char>((seed = seed * 1103515245u + 12345u) >> 23);
        const int outWidth = width * 2, outHeight = height * 2, stride = outWidth + 3;
        std::vector<std::uint32_t> out(static_cast<std::size_t>(stride) * outHeight, 0x12345678u);
        std::vector<unsigned char> scratch;
        ScalePicture(rgb.data(), width, height, out.data(), outWidth, outHeight, scratch, stride);
        const auto source = [&](int x, int y, int c) {
            return double(rgb[(static_cast<std::size_t>(std::clamp(y, 0, height - 1)) * width +
                               static_cast<std::size_t>(std::clamp(x, 0, width - 1))) *
                                  3 +
                              static_cast<std::size_t>(c)]);
        };
        int off = 0;
        for (int y = 0; y < outHeight; ++y)
            for (int x = 0; x < stride; ++x) {
                const std::uint32_t pixel = out[static_cast<std::size_t>(y) * stride + x];
                if (x >= outWidth) {
                    off += pixel != 0x12345678u;
                    continue;
                }
                const double at[2] = {std::max((x + 0.5) / 2 - 0.5, 0.0), std::max((y + 0.5) / 2 - 0.5, 0.0)};
                const int x0 = static_cast<int>(at[0]), y0 = static_cast<int>(at[1]);
                const double fx = at[0] - x0, fy = at[1] - y0;
                off += (pixel >> 24) != 0xFF;
                for (int c = 0; c < 3; ++c) {
                    const double want = (source(x0, y0, c) * (1 - fx) + source(x0 + 1, y0, c) * fx) * (1 - fy) +
                                        (source(x0, y0 + 1, c) * (1 - fx) + source(x0 + 1, y0 + 1, c) * fx) * fy;
                    const int got = static_cast<int>((pixel >> (16 - 8 * c)) & 0xFF);
                    off += std::abs(got - want) > 1.0;
                }
            }
        EXPECT_EQ(off, 0);
    }
}

TEST(PictureScale, ShrinkingAveragesSoFineStripesDoNotAlias) {
    // Black and white columns, one pixel each, shrunk four times: grey, not stripes.
    const int width = 64, height = 8;
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c] = x % 2 ? 255 : 0;
    // Each output pixel spans four columns, two black and two white, with a mean of 127.5, so
    // either rounding passes. Taking a single column instead would give 0 or 255.
    for (const std::uint32_t pixel : Scaled(rgb, width, height, 16, 2))
        EXPECT_NEAR(static_cast<int>(pixel & 0xFF), 128, 1);
}

TEST(PictureScale, NoSizeWritesNothing) {
    // The 7s are a marker: any write, even of black, would change them. The first call has no
    // output width, the second a real output of 2 x 2 but an empty source.
    std::vector<std::uint32_t> out(4, 7);
    std::vector<unsigned char> scratch;
    const unsigned char rgb[3] = {1, 2, 3};
    ScalePicture(rgb, 1, 1, out.data(), 0, 4, scratch);
    ScalePicture(rgb, 0, 1, out.data(), 2, 2, scratch);
    EXPECT_EQ(out, std::vector<std::uint32_t>(4, 7));
}

// Keeps what the window hands its owner.
class Owner : public PictureWindowOwner {
public:
    void OnPictureWindowEvent(const DialogEvent& event) override { events.push_back(event); }
    void OnPictureWindowClosed() override { ++closed; }

    // Looks through the whole history, not just the last event, and nothing here empties it. A
    // test that cares about order must note events.size() first and look from there.
    bool SawKey(EventKind kind, UINT key) const {
        for (const DialogEvent& event : events)
            if (event.kind == kind && event.key.key == key)
                return true;
        return false;
    }
    bool SawFocus(FocusChange change) const {
        for (const DialogEvent& event : events)
            if (event.kind == EventKind::FocusChange && event.focus.change == change)
                return true;
        return false;
    }

    std::vector<DialogEvent> events;
    int closed = 0;
};

class PictureWindowTest : public testing::Test {
protected:
    // Asks for the handle anew on every call, because the widget can be destroyed while the
    // PictureWindow lives on. The result is null then.
    QWidget* Widget() const { return static_cast<QWidget*>(window.Handle()); }

    // The size is set after Open, so it replaces the one the window opened with. A failed ASSERT
    // leaves only this helper, not the test that called it.
    void OpenAt(int width, int height) {
        window.Open(nullptr);
        ASSERT_NE(Widget(), nullptr);
        Widget()->resize(width, height);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Widget(), 2000));
    }

    // Delivers the event straight to the widget and returns once it is handled, so the result can
    // be checked on the next line and the window needs no keyboard focus.
    void Key(Qt::Key key, QEvent::Type type = QEvent::KeyPress) {
        QKeyEvent event(type, key, Qt::NoModifier);
        QApplication::sendEvent(Widget(), &event);
    }

    // Must stand before window, which is built with a reference to it. Members are destroyed in
    // reverse order, so the owner is still there while the window goes.
    Owner owner;
    PictureWindow window{owner};
};

// Left half red, right half blue, as the decoder writes a frame.
std::vector<unsigned char> TwoColours(int width, int height) {
    // The vector starts as zeros, and the loop sets just red and blue, so green stays 0.
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* pixel = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            pixel[0] = x < width / 2 ? 255 : 0;
            pixel[2] = x < width / 2 ? 0 : 255;
        }
    return rgb;
}

// The margin of 8 in each channel leaves room for rounding and blending in the scaler. Alpha is
// not compared.
bool Near(QRgb pixel, int red, int green, int blue) {
    return std::abs(qRed(pixel) - red) <= 8 && std::abs(qGreen(pixel) - green) <= 8 &&
           std::abs(qBlue(pixel) - blue) <= 8;
}

TEST_F(PictureWindowTest, APictureFromAnotherThreadFillsTheWindowWithBlackAround) {
    OpenAt(800, 480);
    const std::vector<unsigned char> rgb = TwoColours(320, 240);
    std::thread receiver([&] { window.ShowPicture(rgb.data(), 320, 240); });
    // The GUI thread handles no events while it waits here, so a ShowPicture that waited for it
    // would hang the test. The join also ends the other thread's use of rgb.
    receiver.join();
    // Scaled to 640 x 480 in the middle: 80 black columns each side.
    QImage shown;
    // qWaitFor runs the event loop, which lets the picture reach the widget, and grabs again on
    // each try. The last grab stays in shown for the checks below.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            shown = Widget()->grab().toImage();
            return Near(shown.pixel(100, 240), 255, 0, 0);
        },
        2000));
    // The picture covers columns 80 to 719, so 40 and 760 lie in the bars. The colours meet at
    // column 400; 395 and 405 keep clear of the blended columns there. The points (81, 1) and
    // (718, 478) lie just inside two opposite corners.
    EXPECT_TRUE(Near(shown.pixel(40, 240), 0, 0, 0));
    EXPECT_TRUE(Near(shown.pixel(760, 240), 0, 0, 0));
    EXPECT_TRUE(Near(shown.pixel(81, 1), 255, 0, 0));
    EXPECT_TRUE(Near(shown.pixel(395, 240), 255, 0, 0));
    EXPECT_TRUE(Near(shown.pixel(405, 240), 0, 0, 255));
    EXPECT_TRUE(Near(shown.pixel(718, 478), 0, 0, 255));
}

// A compressed picture is decoded on the window's thread, at its repaint, for the
// window's own size, and only the newest of those handed over meanwhile; the thread that
// hands it over decodes nothing.
struct FakeDecoder {
    static inline std::vector<unsigned char> rows;
    static inline std::vector<std::pair<int, int>> boxes;
    static inline std::vector<std::thread::id> threads;
    static inline std::vector<unsigned char> lastBytes;
    static bool Decode(unsigned char* jpeg, std::size_t bytes, int boxWidth, int boxHeight,
                       PictureWindow::DecodedRows* out) {
        boxes.emplace_back(boxWidth, boxHeight);
        threads.push_back(std::this_thread::get_id());
        lastBytes.assign(jpeg, jpeg + bytes);
        // As a DCT scale gives: the 320 x 240 picture at half its size.
        rows = TwoColours(160, 120);
        *out = {rows.data(), 160, 120, 320, 240};
        return true;
    }
};

TEST_F(PictureWindowTest, ACompressedPictureIsDecodedAtTheRepaintForTheWindowsSize) {
    OpenAt(800, 480);
    FakeDecoder::boxes.clear();
    FakeDecoder::threads.clear();
    const unsigned char first[] = {1, 2, 3}, newest[] = {4, 5, 6, 7};
    std::thread receiver([&] {
        window.ShowJpeg(first, sizeof first, &FakeDecoder::Decode);
        window.ShowJpeg(newest, sizeof newest, &FakeDecoder::Decode);
    });
    receiver.join();
    QImage shown;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            shown = Widget()->grab().toImage();
            return Near(shown.pixel(100, 240), 255, 0, 0);
        },
        2000));
    ASSERT_EQ(FakeDecoder::boxes.size(), 1u) << "one decode a repaint, of the newest picture";
    EXPECT_EQ(FakeDecoder::lastBytes, std::vector<unsigned char>(newest, newest + sizeof newest));
    EXPECT_EQ(FakeDecoder::threads[0], std::this_thread::get_id());
    const qreal ratio = Widget()->devicePixelRatioF();
    EXPECT_EQ(FakeDecoder::boxes[0], std::make_pair(qRound(800 * ratio), qRound(480 * ratio)));
    // Placed by the picture's own size (640 x 480 in the middle), though decoded smaller.
    EXPECT_TRUE(Near(shown.pixel(40, 240), 0, 0, 0));
    EXPECT_TRUE(Near(shown.pixel(81, 1), 255, 0, 0));
    EXPECT_TRUE(Near(shown.pixel(718, 478), 0, 0, 255));
    EXPECT_TRUE(Near(shown.pixel(760, 240), 0, 0, 0));

    // A new size decodes the same picture again, for that size.
    Widget()->resize(400, 300);
    ASSERT_TRUE(QTest::qWaitFor([&] { return FakeDecoder::boxes.size() >= 2; }, 2000));
    EXPECT_EQ(FakeDecoder::boxes.back(), std::make_pair(qRound(400 * ratio), qRound(300 * ratio)));
}

TEST_F(PictureWindowTest, AMessageDropsThePicture) {
    OpenAt(320, 240);
    const std::vector<unsigned char> rgb = TwoColours(320, 240);
    window.ShowPicture(rgb.data(), 320, 240);
    // The picture must be on show before the message comes, or the black found afterwards would
    // prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Near(Widget()->grab().toImage().pixel(10, 10), 255, 0, 0); }, 2000));
    window.SetMessage(u"The camera stopped");
    // Grabbed without a wait, so the message has to take effect before SetMessage returns. The two
    // points checked were red and blue in the picture.
    const QImage shown = Widget()->grab().toImage();
    EXPECT_TRUE(Near(shown.pixel(10, 10), 0, 0, 0));
    EXPECT_TRUE(Near(shown.pixel(310, 230), 0, 0, 0));
}

TEST_F(PictureWindowTest, F11AndADoubleClickToggleFullScreenAndEscapeOnlyLeavesIt) {
    OpenAt(320, 240);
    Key(Qt::Key_F11);
    EXPECT_TRUE(window.IsFullScreen());
    Key(Qt::Key_F11);
    EXPECT_FALSE(window.IsFullScreen());

    QTest::mouseDClick(Widget(), Qt::LeftButton);
    EXPECT_TRUE(window.IsFullScreen());
    Key(Qt::Key_Escape);
    EXPECT_FALSE(window.IsFullScreen());
    // Out of full screen, Escape does nothing at all.
    Key(Qt::Key_Escape);
    EXPECT_FALSE(window.IsFullScreen());
    EXPECT_TRUE(window.IsOpen());
    EXPECT_TRUE(Widget()->isVisible());
    QTest::mouseDClick(Widget(), Qt::LeftButton);
    QTest::mouseDClick(Widget(), Qt::LeftButton);
    EXPECT_FALSE(window.IsFullScreen());

    // Both keys are kept from the owner, also the Escape that came when there was no full screen
    // to leave.
    EXPECT_FALSE(owner.SawKey(EventKind::KeyDown, VK_F11));
    EXPECT_FALSE(owner.SawKey(EventKind::KeyDown, VK_ESCAPE));
    EXPECT_EQ(owner.closed, 0);
}

TEST_F(PictureWindowTest, OtherKeysAndFocusGoToTheOwnerAndTheMouseToNobody) {
    OpenAt(320, 240);
    Key(Qt::Key_Up);
    Key(Qt::Key_Up, QEvent::KeyRelease);
    // Qt normally uses Tab to move the focus between widgets, so this key reaches the owner only
    // if the window takes it before that happens.
    Key(Qt::Key_Tab);
    Key(Qt::Key_F2);
    EXPECT_TRUE(owner.SawKey(EventKind::KeyDown, VK_UP));
    EXPECT_TRUE(owner.SawKey(EventKind::KeyUp, VK_UP));
    EXPECT_TRUE(owner.SawKey(EventKind::KeyDown, VK_TAB));
    EXPECT_TRUE(owner.SawKey(EventKind::KeyDown, VK_F2));

    const std::size_t before = owner.events.size();
    QTest::mousePress(Widget(), Qt::LeftButton, {}, QPoint(120, 50));
    QTest::mouseMove(Widget(), QPoint(130, 60));
    QTest::mouseRelease(Widget(), Qt::LeftButton, {}, QPoint(130, 60));
    // A click may move the focus, so focus changes are allowed among the new events, but nothing
    // that tells of the mouse itself.
    for (std::size_t i = before; i < owner.events.size(); ++i)
        EXPECT_EQ(owner.events[i].kind, EventKind::FocusChange) << "event " << i;

    window.Close();
    EXPECT_TRUE(owner.SawFocus(FocusChange::Hidden));
    EXPECT_EQ(owner.closed, 0) << "Close is not the user's close";
}

TEST_F(PictureWindowTest, ClosedByTheUserItTellsTheOwnerAndOpensAgainWhereItWas) {
    OpenAt(300, 200);
    Widget()->move(40, 50);
    // Gives the event loop time to deliver the move, so that the place kept is the new one.
    QTest::qWait(20);
    EXPECT_TRUE(Widget()->close());
    EXPECT_EQ(owner.closed, 1);
    EXPECT_FALSE(window.IsOpen());
    PicturePlace place;
    ASSERT_TRUE(window.Place(&place));
    EXPECT_EQ(place.width, 300);
    EXPECT_EQ(place.height, 200);

    window.Open(nullptr);
    EXPECT_TRUE(window.IsOpen());
    EXPECT_EQ(Widget()->size(), QSize(300, 200));
    // Compared with the place reported, not with (40, 50): move() positions the window's frame,
    // while geometry() leaves the frame out.
    EXPECT_EQ(Widget()->geometry().topLeft(), QPoint(place.x, place.y));
}

TEST_F(PictureWindowTest, FullScreenDoesNotChangeThePlaceKept) {
    OpenAt(300, 200);
    PicturePlace before;
    ASSERT_TRUE(window.Place(&before));
    window.SetFullScreen(true);
    // Waits until the widget has really grown. Before that, a place read from the current geometry
    // would still be 300 x 200 and the test would pass for the wrong reason.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Widget()->width() > 300; }, 2000));
    PicturePlace during;
    ASSERT_TRUE(window.Place(&during));
    EXPECT_EQ(during, before);
}

TEST_F(PictureWindowTest, NeverSmallerThanTheLeastSize) {
    OpenAt(50, 40);
    EXPECT_GE(Widget()->width(), PictureWindow::MinWidth);
    EXPECT_GE(Widget()->height(), PictureWindow::MinHeight);
}

TEST_F(PictureWindowTest, APlaceKeptFromAnotherRunIsTakenOnAScreenAndOnlyItsSizeOffIt) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const PicturePlace onScreen{screen.x() + 30, screen.y() + 20, 400, 300};
    {
        // A separate window, since the fixture's own must open for the first time with the
        // off-screen place below. The block destroys this one before that.
        Owner other;
        PictureWindow taken(other);
        taken.Open(nullptr, &onScreen);
        const auto* widget = static_cast<QWidget*>(taken.Handle());
        EXPECT_EQ(widget->geometry(), QRect(onScreen.x, onScreen.y, 400, 300));
    }
    // The place lies 5000 pixels past the right edge and its 100 x 50 is below the least size. The
    // size is kept but raised to the minimum, and the position is given up for one on the screen.
    const PicturePlace offScreen{screen.right() + 5000, 0, 100, 50};
    window.Open(nullptr, &offScreen);
    EXPECT_EQ(Widget()->size(), QSize(PictureWindow::MinWidth, PictureWindow::MinHeight));
    EXPECT_TRUE(screen.intersects(Widget()->geometry()));
}

TEST_F(PictureWindowTest, TheConsoleWindowEndingTakesItAlongHarmlessly) {
    // Held by a plain pointer because deleting it is the step under test: Qt destroys a widget's
    // children with it, and the picture window's widget goes that way.
    auto* console = new QWidget;
    console->show();
    window.SetTitle(u"Picture 127.0.0.1:80");
    window.Open(console);
    EXPECT_EQ(Widget()->windowTitle(), "Picture 127.0.0.1:80");
    delete console;
    EXPECT_EQ(window.Handle(), nullptr);
    EXPECT_TRUE(window.IsOpen()) << "kept for the owner to store";
    const std::vector<unsigned char> rgb = TwoColours(8, 8);
    // With the widget gone, both calls must do nothing rather than reach through the old pointer.
    window.ShowPicture(rgb.data(), 8, 8);
    window.SetFullScreen(true);
    EXPECT_FALSE(window.IsFullScreen());
}

}  // namespace
