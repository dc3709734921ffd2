#pragma once
// Puts the window's picture straight to its X window from the thread that draws it,
// through shared memory (MIT-SHM), on an X connection of its own: neither Qt's backing
// store nor the window's thread is on the way. The surface's pixels live in this
// outlet's two segments, drawn into in turn; every second put is followed by a request
// whose reply says the server is done with both segments' last puts, and the next draw
// into either finds that reply long there.
//
// The backing store then no longer holds the newest picture, so the window's next
// exposure repaints the block from the surface (the last segment drawn) before Qt shows
// the backing store. Only where the application runs on X11, the server offers MIT-SHM
// for this process and the window's visual takes the surface's 0xFFRRGGBB words as
// they are; Create gives nothing otherwise and the caller keeps its own way.
// Private to the platform layer.

#include "platform/WindowSurface.h"

#include <QRegion>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class QWidget;

class X11PicturePut : public SurfaceOutlet {
public:
    // For a top-level window on screen and its surface of width x height; the window's
    // thread. Nothing where this way is not open.
    static std::unique_ptr<X11PicturePut> Create(QWidget* window, int width, int height);
    X11PicturePut(const X11PicturePut&) = delete;
    X11PicturePut& operator=(const X11PicturePut&) = delete;
    ~X11PicturePut() override;

    // The drawing thread, under the surface's lock.
    std::uint32_t* Buffer(int which) override;
    void Reuse(int which) override;
    // FALSE while the way is closed or a control lies over the block.
    bool Put(int which, int x, int y, int w, int h) override;

    // The window's thread: whether the window is on screen as this way needs it, and
    // where its controls lie (the picture is put only where none does).
    void SetOpen(bool open, const QRegion& controls);

private:
    struct Connection;
    explicit X11PicturePut(std::unique_ptr<Connection> connection);
    std::unique_ptr<Connection> x;
    std::mutex stateLock;
    bool open = false;  // guarded by stateLock
    QRegion controls;   // guarded by stateLock
};
