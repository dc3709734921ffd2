#pragma once
// Brings what a drawing thread puts on a window's surface to the screen without Qt's
// repaint of the widget. A drawing thread's request only adds its block to the blocks
// waiting and, when no showing is queued yet, queues one to the window's thread; that
// one copies the newest pixels of every waiting block straight into the window's
// backing store and flushes that rectangle to the display: one put, however many
// frames were drawn since. A window's thread that falls behind thus shows the newest
// frame and skips the rest instead of working through a queue.
//
// On X11 with MIT-SHM the drawing thread puts the block itself, from the shared
// segments that then hold the surface's pixels (platform/X11PicturePut): no showing is
// queued at all, and the window's thread only keeps that way's view of the window (on
// screen or not, where its controls lie) and, at each exposure, paints the picture into
// the backing store again. A block that way cannot put comes here as before.
// The backing store keeps what was shown, so an uncovered or moved window shows the
// picture again, and Qt's own repaints paint the surface as before. Where the backing
// store is no image of the surface's pixel format (another platform, a scaled screen),
// or a control lies over the block, Qt repaints the block instead; a window that is
// not on screen is painted when it comes there.
// Private to the platform layer.

#include <QObject>
#include <QRect>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

class QWidget;
class WindowSurface;
class X11PicturePut;

class SurfacePresenter {
public:
    // Attaches itself to the surface as the window's repaint request.
    SurfacePresenter(QWidget* window, std::shared_ptr<WindowSurface> surface);
    SurfacePresenter(const SurfacePresenter&) = delete;
    SurfacePresenter& operator=(const SurfacePresenter&) = delete;
    // Detaches from the surface; a showing still queued is dropped with the window.
    ~SurfacePresenter();

private:
    // Any thread, without the surface's lock held.
    void Request(int x, int y, int w, int h);
    // The window's thread.
    void Present();
    bool PutDirectly(const QRect& block);
    // Copies the surface's pixels of block to rows, stride bytes apart, whose first is
    // the block's top left; FALSE, copying nothing, when block is not inside the surface.
    bool CopyBlock(const QRect& block, std::uint8_t* rows, std::size_t stride) const;

    QWidget* const window;
    const std::shared_ptr<WindowSurface> surface;
    std::mutex lock;
    QRect waiting;       // guarded by lock
    bool queued = false;  // guarded by lock
    // The X server's own way, once the window is on screen; the window's thread. The
    // surface owns it; it lives until the destructor takes it back.
    void Watch();
    void UpdateWay();
    bool x11Tried = false;
    X11PicturePut* x11 = nullptr;
    struct Watcher : QObject {
        SurfacePresenter* presenter = nullptr;
        bool eventFilter(QObject* watched, QEvent* event) override;
    };
    Watcher watcher;
};
