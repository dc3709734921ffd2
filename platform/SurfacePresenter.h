#pragma once
// Brings what a drawing thread puts on a window's surface to the screen without Qt's
// repaint: the blocks drawn since the last showing wait, and one showing queued to the
// window's thread copies their newest pixels into the backing store and flushes them,
// so a thread that falls behind shows the newest frame. On X11 with MIT-SHM the drawing
// thread puts the block itself (X11PicturePut) and this keeps only the window's view
// and repaints at exposures. Private to the platform layer.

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
    QRect waiting;        // guarded by lock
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
