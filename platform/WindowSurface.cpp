/*
 * Keeps a window's picture as 32-bit words that one thread draws and another reads, with one mutex
 * over the pixels and a second over the repaint callback. Without an outlet, drawing goes to the
 * surface's own memory and then asks for a repaint. With one, draws alternate between its two
 * buffers, and a repaint is asked for only when the outlet declines the block. The two mutexes are
 * never held together here.
 */
#include "platform/WindowSurface.h"

#include <algorithm>
#include <cstring>

WindowSurface::WindowSurface(int w, int h)
    : width(std::max(w, 0)), height(std::max(h, 0)),
      own(static_cast<size_t>(width) * static_cast<size_t>(height), 0xFF000000u), pixels(own.data()) {}

void WindowSurface::SetOutlet(std::unique_ptr<SurfaceOutlet> next) {
    // Declared outside the locked scope, so the old outlet is destroyed after the lock is released
    // and after its pixels were copied out.
    std::unique_ptr<SurfaceOutlet> previous;
    {
        std::lock_guard guard(lock);
        const std::size_t words = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        std::uint32_t* to = next != nullptr ? next->Buffer(0) : own.data();
        if (next != nullptr && words > 0) {
            // Both buffers start as the picture so far.
            next->Reuse(1);
            std::memcpy(next->Buffer(1), pixels, words * sizeof(std::uint32_t));
        }
        if (to != pixels && words > 0)
            std::memcpy(to, pixels, words * sizeof(std::uint32_t));
        previous = std::move(outlet);
        outlet = std::move(next);
        pixels = to;
        // Both buffers now hold the same picture, so the empty front block leaves the next draw
        // nothing to bring over.
        front = 0;
        frontLeft = frontTop = frontRight = frontBottom = 0;
    }
}

void WindowSurface::Draw(int x, int y, int w, int h,
                         const std::function<void(std::uint32_t* pixels, int width, int height)>& draw) {
    const int left = std::max(x, 0);
    const int top = std::max(y, 0);
    // A block at x = -5 with w = 20 is clipped to columns 0 up to 15, right edge excluded.
    const int right = std::min(x + std::max(w, 0), width);
    const int bottom = std::min(y + std::max(h, 0), height);
    if (left >= right || top >= bottom)
        return;
    bool put = false;
    {
        std::lock_guard guard(lock);
        if (outlet != nullptr) {
            // Into the buffer the screen is not showing, brought up to the one it is,
            // unless this block covers all that it lacks.
            const int back = 1 - front;
            std::uint32_t* into = outlet->Buffer(back);
            outlet->Reuse(back);
            // If the last block spanned columns 0 to 100 and this one 20 to 50, the whole last
            // block is copied first. When covered, the copy is skipped, so pixels that draw leaves
            // unwritten inside the block keep an older frame's values.
            const bool covered = frontLeft >= left && frontTop >= top && frontRight <= right && frontBottom <= bottom;
            if (!covered)
                for (int row = frontTop; row < frontBottom; ++row)
                    std::memcpy(into + static_cast<std::size_t>(row) * width + frontLeft,
                                pixels + static_cast<std::size_t>(row) * width + frontLeft,
                                static_cast<std::size_t>(frontRight - frontLeft) * sizeof(std::uint32_t));
            draw(into, width, height);
            pixels = into;
            front = back;
            frontLeft = left, frontTop = top, frontRight = right, frontBottom = bottom;
            // The buffers have swapped even if this returns false, so the repaint then reads the
            // new picture.
            put = outlet->Put(front, left, top, right - left, bottom - top);
        } else {
            draw(pixels, width, height);
        }
        // The first block replaces the empty rectangle; a union would wrongly stretch it to the
        // origin.
        if (drawnLeft >= drawnRight || drawnTop >= drawnBottom) {
            drawnLeft = left, drawnTop = top, drawnRight = right, drawnBottom = bottom;
        } else {
            drawnLeft = std::min(drawnLeft, left);
            drawnTop = std::min(drawnTop, top);
            drawnRight = std::max(drawnRight, right);
            drawnBottom = std::max(drawnBottom, bottom);
        }
    }
    if (put)
        return;
    std::lock_guard guard(repaintLock);
    if (repaint)
        repaint(left, top, right - left, bottom - top);
}

void WindowSurface::Read(const std::function<void(const std::uint32_t* pixels, int width, int height, int drawnX,
                                                  int drawnY, int drawnW, int drawnH)>& read) const {
    std::lock_guard guard(lock);
    read(pixels, width, height, drawnLeft, drawnTop, drawnRight - drawnLeft, drawnBottom - drawnTop);
}

void WindowSurface::Attach(std::function<void(int x, int y, int w, int h)> requestRepaint) {
    std::lock_guard guard(repaintLock);
    repaint = std::move(requestRepaint);
}

void WindowSurface::Detach() {
    // Waits for a running callback, so a callback that called this would deadlock.
    std::lock_guard guard(repaintLock);
    repaint = nullptr;
}
