#include "platform/WindowSurface.h"

#include <algorithm>

WindowSurface::WindowSurface(int w, int h)
    : width(std::max(w, 0)), height(std::max(h, 0)), pixels(static_cast<size_t>(width) * static_cast<size_t>(height), 0xFF000000u) {}

void WindowSurface::Draw(int x, int y, int w, int h,
                         const std::function<void(std::uint32_t* pixels, int width, int height)>& draw) {
    const int left = std::max(x, 0);
    const int top = std::max(y, 0);
    const int right = std::min(x + std::max(w, 0), width);
    const int bottom = std::min(y + std::max(h, 0), height);
    if (left >= right || top >= bottom)
        return;
    {
        std::lock_guard guard(lock);
        draw(pixels.data(), width, height);
        if (drawnLeft >= drawnRight || drawnTop >= drawnBottom) {
            drawnLeft = left, drawnTop = top, drawnRight = right, drawnBottom = bottom;
        } else {
            drawnLeft = std::min(drawnLeft, left);
            drawnTop = std::min(drawnTop, top);
            drawnRight = std::max(drawnRight, right);
            drawnBottom = std::max(drawnBottom, bottom);
        }
    }
    std::lock_guard guard(repaintLock);
    if (repaint)
        repaint(left, top, right - left, bottom - top);
}

void WindowSurface::Read(const std::function<void(const std::uint32_t* pixels, int width, int height,
                                                  int drawnX, int drawnY, int drawnW, int drawnH)>& read) const {
    std::lock_guard guard(lock);
    read(pixels.data(), width, height, drawnLeft, drawnTop, drawnRight - drawnLeft, drawnBottom - drawnTop);
}

void WindowSurface::Attach(std::function<void(int x, int y, int w, int h)> requestRepaint) {
    std::lock_guard guard(repaintLock);
    repaint = std::move(requestRepaint);
}

void WindowSurface::Detach() {
    std::lock_guard guard(repaintLock);
    repaint = nullptr;
}
