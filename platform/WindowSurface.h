#pragma once
// The pixels of one window's client area. A thread that draws (the camera's receive
// thread) locks the surface, writes, unlocks and asks the window to repaint with a
// queued call, so it never waits for the GUI thread. The GUI thread paints what has
// been drawn. The surface is shared: it outlives its window, and once the window is
// gone (Detach) drawing on it still works but asks for no repaint.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include <vector>

// A way to the screen that a drawing thread takes itself, without the window's thread
// (platform/X11PicturePut): the surface's pixels then live in two buffers of the
// outlet's, each width x height words, drawn into in turn, so the screen never reads
// the one being drawn.
class SurfaceOutlet {
public:
    virtual ~SurfaceOutlet() = default;
    virtual std::uint32_t* Buffer(int which) = 0;
    // Returns once the screen is done reading the buffer.
    virtual void Reuse(int which) = 0;
    // Puts the block of the buffer on screen; FALSE, putting nothing, when this way is
    // closed for the block now (the window's thread repaints it then).
    virtual bool Put(int which, int x, int y, int w, int h) = 0;
};

class WindowSurface {
public:
    // Pixels are 0xFFRRGGBB, rows top first, width pixels a row.
    WindowSurface(int width, int height);

    int Width() const { return width; }
    int Height() const { return height; }

    // The colour the window paints where nothing was drawn (0xFFRRGGBB), for drawing
    // that must leave part of a block looking empty; black until the window sets it.
    std::uint32_t Background() const { return background.load(); }
    void SetBackground(std::uint32_t argb) { background.store(argb); }

    // Runs draw(pixels, width, height) under the lock, then asks for a repaint of
    // the block (x, y, w, h), which is also remembered as drawn. The block is clipped
    // to the surface; an empty one asks for nothing. draw writes inside the block only.
    // With an outlet the block is put by it, on this thread, and only a block it cannot
    // put is asked for.
    void Draw(int x, int y, int w, int h,
              const std::function<void(std::uint32_t* pixels, int width, int height)>& draw);

    // Runs read(pixels, width, height, drawnX, drawnY, drawnW, drawnH) under the lock;
    // the drawn rectangle bounds everything drawn so far (empty before the first draw).
    void Read(const std::function<void(const std::uint32_t* pixels, int width, int height, int drawnX, int drawnY,
                                       int drawnW, int drawnH)>& read) const;

    // Draws go to the outlet's buffers from now on (none: to the surface's own pixels
    // again); what was drawn comes along. The outlet of before is destroyed.
    void SetOutlet(std::unique_ptr<SurfaceOutlet> outlet);

    // The window's request for a repaint of a block; called without the lock held,
    // from the drawing thread, so it must only queue work. Detach drops it for good.
    void Attach(std::function<void(int x, int y, int w, int h)> requestRepaint);
    void Detach();

private:
    const int width;
    const int height;
    std::atomic<std::uint32_t> background{0xFF000000u};
    mutable std::mutex lock;
    std::vector<std::uint32_t> own;
    // Guarded by lock. Where the pixels are: own, or the outlet's buffer `front`, whose
    // block `frontBlock` the other buffer lacks.
    std::unique_ptr<SurfaceOutlet> outlet;
    std::uint32_t* pixels = nullptr;
    int front = 0;
    int frontLeft = 0, frontTop = 0, frontRight = 0, frontBottom = 0;
    int drawnLeft = 0, drawnTop = 0, drawnRight = 0, drawnBottom = 0;
    // Guarded by repaintLock, which a repaint request holds while it runs, so Detach
    // returns only once no request is under way.
    mutable std::mutex repaintLock;
    std::function<void(int, int, int, int)> repaint;
};
