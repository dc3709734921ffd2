// The picture's way to a real X server (Xvfb, through Qt's xcb platform): what the
// server's window holds after a frame, and after the window was covered and uncovered.

#include "platform/CDialog.h"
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

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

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

}  // namespace
