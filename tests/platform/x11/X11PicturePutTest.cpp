// The picture's way to a real X server (Xvfb, through Qt's xcb platform): what the
// server's window holds after a frame, and after the window was covered and uncovered;
// and the picture window's pictures, handed over by another thread while the window
// opens, closes and changes its size.

#include "platform/CDialog.h"
#include "platform/PictureWindow.h"
#include "platform/WindowSurface.h"
#include "res/ResourceIds.h"
#include "tests/support/CountingDialog.h"
#include "tests/support/DialogDriver.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTest>
#include <QWidget>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The picture's block in one colour, drawn from a thread of its own as the camera does.
void DrawFrame(const std::shared_ptr<WindowSurface>& surface, std::uint32_t colour) {
    std::thread drawer([&] {
        surface->Draw(0, 0, 240, 220, [&](std::uint32_t* pixels, int width, int) {
            for (int y = 0; y < 220; ++y)
                for (int x = 0; x < 240; ++x)
                    pixels[y * width + x] = colour;
        });
    });
    drawer.join();
}

xcb_connection_t* Connection() { return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection(); }

// What the X server shows on screen at a point of the window, 0xFFRRGGBB; 0 when it
// cannot be read.
std::uint32_t OnScreen(QWidget* window, int x, int y) {
    xcb_connection_t* c = Connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
        c,
        xcb_translate_coordinates(c, static_cast<xcb_window_t>(window->winId()), root, static_cast<std::int16_t>(x),
                                  static_cast<std::int16_t>(y)),
        nullptr);
    if (at == nullptr)
        return 0;
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, at->dst_x, at->dst_y, 1, 1, ~0u), nullptr);
    std::free(at);
    if (image == nullptr)
        return 0;
    std::uint32_t pixel = 0;
    if (xcb_get_image_data_length(image) >= 4)
        std::memcpy(&pixel, xcb_get_image_data(image), 4);
    std::free(image);
    return pixel | 0xFF000000u;
}

// Until the server's window shows colour over the picture's block (at most 2 s).
bool Shows(QWidget* window, std::uint32_t colour) {
    return QTest::qWaitFor([&] { return OnScreen(window, 0, 0) == colour && OnScreen(window, 239, 219) == colour; },
                           2000);
}

// A window of its own laid over the console's picture, then taken away again.
void CoverAndUncover(QWidget* window) {
    QWidget cover;
    cover.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    cover.setGeometry(QRect(window->mapToGlobal(QPoint(0, 0)), QSize(240, 220)));
    cover.setStyleSheet("background: #00FF00");
    cover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover, 2000));
    ASSERT_TRUE(Shows(window, 0xFF00FF00u)) << "the cover did not come over the picture";
    cover.hide();
}

// Whether the server's window shows colour over the picture's block within 2 s while the
// window's thread runs no events: only a put from the drawing thread itself gets there.
bool ShowsWithoutTheWindowsThread(QWidget* window, std::uint32_t colour) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
        if (OnScreen(window, 0, 0) == colour && OnScreen(window, 239, 219) == colour)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The server offers MIT-SHM (the test's run without it says so): the drawing thread's
// put is taken, not the window thread's backing store.
TEST(X11PicturePut, TheWayThePictureWent) {
    const bool shared = std::getenv("TRUNDEL_TEST_NO_SHM") == nullptr;
    CountingDialog dialog;
    RunModal(dialog, [&](QWidget* window) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 2000));
        QApplication::processEvents();
        DrawFrame(dialog.ClientSurface(), 0xFF30A050u);
        if (shared) {
            EXPECT_TRUE(ShowsWithoutTheWindowsThread(window, 0xFF30A050u)) << "not put from the drawing thread";
        } else {
            EXPECT_FALSE(ShowsWithoutTheWindowsThread(window, 0xFF30A050u))
                << "put without the window's thread, without MIT-SHM";
            EXPECT_TRUE(Shows(window, 0xFF30A050u));
        }
    });
}

TEST(X11PicturePut, FramesReachTheServerAndSurviveBeingCovered) {
    CountingDialog dialog;
    RunModal(dialog, [&](QWidget* window) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 2000));
        QApplication::processEvents();
        const int paintsBefore = dialog.paints;
        DrawFrame(dialog.ClientSurface(), 0xFF2040C0u);
        EXPECT_TRUE(Shows(window, 0xFF2040C0u));
        EXPECT_NE(OnScreen(window, 240, 219), 0xFF2040C0u);
        EXPECT_NE(OnScreen(window, 239, 220), 0xFF2040C0u);
        // Straight to the server, without a repaint of the window.
        EXPECT_EQ(dialog.paints, paintsBefore);

        // Uncovered, the window shows the last frame again, the first as a later one.
        CoverAndUncover(window);
        EXPECT_TRUE(Shows(window, 0xFF2040C0u));
        DrawFrame(dialog.ClientSurface(), 0xFF804020u);
        EXPECT_TRUE(Shows(window, 0xFF804020u));
        CoverAndUncover(window);
        EXPECT_TRUE(Shows(window, 0xFF804020u));

        // Qt's own repaint paints the last frame too.
        window->repaint();
        EXPECT_TRUE(Shows(window, 0xFF804020u));
    });
}

class QuietOwner : public PictureWindowOwner {
public:
    void OnPictureWindowEvent(const DialogEvent&) override {}
    void OnPictureWindowClosed() override {}
};

// A 320 x 240 picture, one colour (0xRRGGBB) on its left half, another on its right.
std::vector<unsigned char> Halves(std::uint32_t left, std::uint32_t right) {
    std::vector<unsigned char> rgb(320 * 240 * 3);
    for (std::size_t i = 0; i < 320 * 240; ++i) {
        const std::uint32_t colour = i % 320 < 160 ? left : right;
        rgb[i * 3] = static_cast<unsigned char>(colour >> 16);
        rgb[i * 3 + 1] = static_cast<unsigned char>(colour >> 8);
        rgb[i * 3 + 2] = static_cast<unsigned char>(colour);
    }
    return rgb;
}

// The picture window fed from a thread of its own, as the camera's receive thread feeds
// it, through three openings: at its first size, wider (black bars either side), and
// its first size again. Each opening shows that opening's picture, scaled into place;
// with MIT-SHM a new picture gets to the screen while the window's thread runs no
// events (put by the feeding thread), without it only through the window's repaint.
TEST(PictureWindowOnX, PicturesFromAnotherThreadReachTheScreenAcrossOpeningsAndSizes) {
    const bool shared = std::getenv("TRUNDEL_TEST_NO_SHM") == nullptr;
    QuietOwner owner;
    PictureWindow window(owner);
    const std::uint32_t lefts[] = {0xC03020, 0x20A040, 0xE0E0E0, 0x203080};
    const std::uint32_t rights[] = {0x2040C0, 0xA0A020, 0x101010, 0xC060A0};
    std::vector<std::vector<unsigned char>> pictures;
    for (int i = 0; i < 4; ++i)
        pictures.push_back(Halves(lefts[i], rights[i]));
    std::atomic<int> phase{0};
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        for (int i = 0; i < 20000 && !stop; ++i) {
            window.ShowPicture(pictures[static_cast<std::size_t>(phase.load())].data(), 320, 240);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        phase = round;
        window.Open(nullptr);
        auto* widget = static_cast<QWidget*>(window.Handle());
        ASSERT_NE(widget, nullptr);
        const int bar = round == 1 ? 80 : 0;
        widget->resize(640 + 2 * bar, 480);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget, 2000));
        const auto shows = [&](int which) {
            return OnScreen(widget, bar + 100, 240) == (0xFF000000u | lefts[which]) &&
                   OnScreen(widget, bar + 540, 240) == (0xFF000000u | rights[which]) &&
                   OnScreen(widget, bar + 1, 1) == (0xFF000000u | lefts[which]) &&
                   (bar == 0 || OnScreen(widget, bar / 2, 240) == 0xFF000000u);
        };
        EXPECT_TRUE(QTest::qWaitFor([&] { return shows(round); }, 2000));
        if (round == 1) {
            phase = 3;
            bool without = false;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
            while (!without && std::chrono::steady_clock::now() < deadline) {
                without = shows(3);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            EXPECT_EQ(without, shared) << "a picture reached the screen with the window's thread idle";
            EXPECT_TRUE(QTest::qWaitFor([&] { return shows(3); }, 2000));
        }
        window.Close();
        QTest::qWait(30);
    }
    stop = true;
    feeder.join();
}

}  // namespace
