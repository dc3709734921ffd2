#include "platform/CDialog.h"
#include "platform/WindowSurface.h"
#include "res/ResourceIds.h"
#include "tests/support/CountingDialog.h"
#include "tests/support/DialogDriver.h"

#include <QApplication>
#include <QBackingStore>
#include <QEvent>
#include <QImage>
#include <QColor>
#include <QLabel>
#include <QPalette>
#include <QObject>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <thread>

namespace {

// Counts the queued calls that reach an object.
class QueuedCalls : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        calls += event->type() == QEvent::MetaCall;
        return false;
    }
    int calls = 0;
};

// The picture's block of the console (or its top rows), drawn from a thread of its own
// as the camera does.
void DrawFrames(const std::shared_ptr<WindowSurface>& surface, std::uint32_t first, int frames, int rows = 220) {
    std::thread drawer([&] {
        for (int f = 0; f < frames; ++f)
            surface->Draw(0, 0, 240, rows, [&](std::uint32_t* pixels, int width, int) {
                for (int y = 0; y < rows; ++y)
                    for (int x = 0; x < 240; ++x)
                        pixels[y * width + x] = first + static_cast<std::uint32_t>(f);
            });
    });
    drawer.join();
}

// What the window's backing store holds at a point: what the display is given.
std::uint32_t Stored(QWidget* window, int x, int y) {
    QPaintDevice* device = window->backingStore()->paintDevice();
    if (device->devType() != QInternal::Image)
        return 0;
    return static_cast<QImage*>(device)->pixel(x, y);
}

TEST(SurfacePresenter, FrameReachesTheBackingStoreWithoutAWidgetRepaint) {
    CountingDialog dialog;
    RunModal(dialog, [&](QWidget* window) {
        QApplication::processEvents();
        const int paintsBefore = dialog.paints;
        DrawFrames(dialog.ClientSurface(), 0xFF2040C0u, 1);
        QApplication::processEvents();
        EXPECT_EQ(Stored(window, 0, 0), 0xFF2040C0u);
        EXPECT_EQ(Stored(window, 239, 219), 0xFF2040C0u);
        EXPECT_NE(Stored(window, 240, 219), 0xFF2040C0u);
        EXPECT_NE(Stored(window, 239, 220), 0xFF2040C0u);
        EXPECT_EQ(dialog.paints, paintsBefore);
    });
}

// A window's thread that is behind gets one showing of the newest frame, not a queue.
TEST(SurfacePresenter, FramesDrawnWhileTheWindowIsBusyShowOnceTheNewest) {
    CountingDialog dialog;
    RunModal(dialog, [&](QWidget* window) {
        QApplication::processEvents();
        QueuedCalls queued;
        window->installEventFilter(&queued);
        DrawFrames(dialog.ClientSurface(), 0xFF000100u, 50);
        QApplication::processEvents();
        window->removeEventFilter(&queued);
        EXPECT_EQ(queued.calls, 1);
        EXPECT_EQ(Stored(window, 120, 110), 0xFF000100u + 49);
        // A frame after the showing queues a showing of its own.
        DrawFrames(dialog.ClientSurface(), 0xFF00FF00u, 1);
        QApplication::processEvents();
        EXPECT_EQ(Stored(window, 120, 110), 0xFF00FF00u);
    });
}

// Controls over the picture stay on top of it: an opaque one keeps its own pixels, and
// a label, which Qt draws with the picture showing through, shows the new picture. The
// block is small (40 rows), which Qt paints on the window's thread alone: a large one it
// spreads over its thread pool, whose hand-overs the thread sanitizer cannot see in a Qt
// not built with it, so the next draw would seem to race with that paint.
TEST(SurfacePresenter, ControlsOverThePictureStayOnTopOfIt) {
    CountingDialog dialog;
    RunModal(dialog, [&](QWidget* window) {
        auto* opaque = new QWidget(window);
        opaque->setGeometry(20, 10, 60, 20);
        QPalette palette = opaque->palette();
        palette.setColor(QPalette::Window, QColor(0xFF, 0x80, 0x00));
        opaque->setPalette(palette);
        opaque->setAutoFillBackground(true);
        auto* label = new QLabel(window);
        label->setGeometry(100, 10, 60, 20);
        opaque->show();
        label->show();
        QApplication::processEvents();
        for (const std::uint32_t colour : {0xFF112233u, 0xFF445566u}) {
            DrawFrames(dialog.ClientSurface(), colour, 1, 40);
            QApplication::processEvents();
            EXPECT_EQ(Stored(window, 50, 20), 0xFFFF8000u);
            EXPECT_EQ(Stored(window, 130, 20), colour);
            EXPECT_EQ(Stored(window, 200, 35), colour);
        }
        delete opaque;
        delete label;
    });
}

// Qt's own repaints of the window (an uncovered or re-shown window, an update of its
// controls) paint the last picture again, not the background.
TEST(SurfacePresenter, RepaintsKeepTheLastPicture) {
    CountingDialog dialog;
    RunModal(dialog, [&](QWidget* window) {
        QApplication::processEvents();
        DrawFrames(dialog.ClientSurface(), 0xFF804020u, 1);
        QApplication::processEvents();
        const int paintsBefore = dialog.paints;
        window->repaint();
        window->update(0, 0, 100, 100);
        QApplication::processEvents();
        EXPECT_GT(dialog.paints, paintsBefore);
        EXPECT_EQ(Stored(window, 0, 0), 0xFF804020u);
        EXPECT_EQ(Stored(window, 239, 219), 0xFF804020u);
        const QImage shot = window->grab().toImage();
        EXPECT_EQ(shot.pixel(50, 50), 0xFF804020u);
        EXPECT_EQ(shot.pixel(239, 219), 0xFF804020u);
    });
}

}  // namespace
