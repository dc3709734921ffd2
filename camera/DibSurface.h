#pragma once
// Turns an RGB frame (rows top first, red-green-blue, no gaps) into a bottom-up
// 24-bit DIB section and copies the picture's top-left part onto a window.

#include "camera/RgbFrame.h"
#include "platform/Gdi.h"

#include <cstddef>
#include <cstdint>

class DibSurface {
public:
    DibSurface() = default;
    DibSurface(const DibSurface&) = delete;
    DibSurface& operator=(const DibSurface&) = delete;
    virtual ~DibSurface();

    // Deletes the bitmap held, then creates a DIB section of w x h (none for 0 x 0).
    void DibCreate(std::int32_t w, std::int32_t h);
    // DibCreate(w, h), then fills the section from the frame, upright and blue-green-red.
    // The frame must hold w x h x 3 bytes. ShowFrame hands the frame's rows straight to
    // the blit instead: the tests hold its picture against this filled section, and the
    // DIB bench measures this.
    void DibSetFromRgb(const unsigned char* rgbFrame, std::int32_t w, std::int32_t h);

    // Hands the bitmap to the caller, who deletes it; the surface then holds none.
    HBITMAP ReleaseBitmap();

    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t rowPixels = 0;
    unsigned char* pixels = nullptr;
    HBITMAP bitmap = nullptr;
};

// A bitmap of the frame that the caller owns and deletes; none when none could be made.
// For tests, as DibSetFromRgb is: ShowFrame makes its section without it.
HBITMAP MakeBitmapFromRgb(const unsigned char* rgbFrame, std::int32_t w, std::int32_t h);

// The columns at the right and the rows at the bottom of a camera frame that the
// console's block leaves out.
inline constexpr std::int32_t ShownCutRight = 80;
inline constexpr std::int32_t ShownCutBottom = 20;

// Copies the top-left (w - 80) x (h - 20) block of the frame onto the window at (0, 0).
// Draws nothing for a block of zero or negative size, or when w x h x 3 bytes would
// run past the areaBytes of the frame area.
void ShowFrame(HDC windowDc, const unsigned char* rgbFrame, std::int32_t w, std::int32_t h,
               std::size_t areaBytes = RgbFrameCapacity);
