#pragma once
// Brings what a drawing thread puts on a window's surface to the screen without Qt's
// repaint of the widget. A drawing thread's request only adds its block to the blocks
// waiting and, when no showing is queued yet, queues one to the window's thread; that
// one copies the newest pixels of every waiting block straight into the window's
// backing store and flushes that rectangle to the display: one put, however many
// frames were drawn since. A window's thread that falls behind thus shows the newest
// frame and skips the rest instead of working through a queue.
//
// On X11 with MIT-SHM the block is put to the window from a segment of its own
// (platform/X11PicturePut), sparing the backing store's round trip to the server; the
// window's next exposure paints the block into the backing store again.
// The backing store keeps what was shown, so an uncovered or moved window shows the
// picture again, and Qt's own repaints paint the surface as before. Where the backing
// store is no image of the surface's pixel format (another platform, a scaled screen),
// or a control lies over the block, Qt repaints the block instead; a window that is
// not on screen is painted when it comes there.
// Private to the platform layer.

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
    // The X server's own way, once the window is on screen; the window's thread.
    bool x11Tried = false;
    std::unique_ptr<X11PicturePut> x11;
};
