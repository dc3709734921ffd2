#pragma once
// The pixels of one window's client area. A thread that draws (the camera's receive
// thread) locks the surface, writes, unlocks and asks the window to repaint with a
// queued call, so it never waits for the GUI thread. The GUI thread paints what has
// been drawn. The surface is shared: it outlives its window, and once the window is
// gone (Detach) drawing on it still works but asks for no repaint.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include <vector>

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
    // to the surface; an empty one asks for nothing.
    void Draw(int x, int y, int w, int h, const std::function<void(std::uint32_t* pixels, int width, int height)>& draw);

    // Runs read(pixels, width, height, drawnX, drawnY, drawnW, drawnH) under the lock;
    // the drawn rectangle bounds everything drawn so far (empty before the first draw).
    void Read(const std::function<void(const std::uint32_t* pixels, int width, int height,
                                       int drawnX, int drawnY, int drawnW, int drawnH)>& read) const;

    // The window's request for a repaint of a block; called without the lock held,
    // from the drawing thread, so it must only queue work. Detach drops it for good.
    void Attach(std::function<void(int x, int y, int w, int h)> requestRepaint);
    void Detach();

private:
    const int width;
    const int height;
    std::atomic<std::uint32_t> background{0xFF000000u};
    mutable std::mutex lock;
    std::vector<std::uint32_t> pixels;
    int drawnLeft = 0, drawnTop = 0, drawnRight = 0, drawnBottom = 0;
    // Guarded by repaintLock, which a repaint request holds while it runs, so Detach
    // returns only once no request is under way.
    mutable std::mutex repaintLock;
    std::function<void(int, int, int, int)> repaint;
};
