#include "camera/DibSurface.h"

#include "platform/PixelRows.h"

#include <cstring>
#include <limits>

DibSurface::~DibSurface() {
    if (bitmap != nullptr)
        DeleteObject(bitmap);
}

void DibSurface::DibCreate(std::int32_t w, std::int32_t h) {
    if (bitmap != nullptr)
        DeleteObject(bitmap);
    bitmap = nullptr;
    pixels = nullptr;
    width = w;
    height = h;
    // Rows of whole 4-pixel groups keep every row of 24-bit pixels word-aligned.
    const std::int64_t rounded = (std::int64_t{w} + 3) / 4 * 4;
    if (rounded > std::numeric_limits<std::int32_t>::max()) {
        rowPixels = 0;
        return;
    }
    rowPixels = static_cast<std::int32_t>(rounded);

    BITMAPINFO info{};
    BITMAPINFOHEADER& header = info.bmiHeader;
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = rowPixels;
    header.biHeight = height;  // positive: bottom-up
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(rowPixels) * static_cast<DWORD>(height) * 3;
    header.biXPelsPerMeter = 3780;
    header.biYPelsPerMeter = 3780;
    header.biClrUsed = 0;
    header.biClrImportant = 0;

    HDC screen = GetDC(nullptr);
    void* bits = nullptr;
    bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    pixels = bitmap != nullptr ? static_cast<unsigned char*>(bits) : nullptr;
    ReleaseDC(nullptr, screen);
}

void DibSurface::DibSetFromRgb(const unsigned char* rgbFrame, std::int32_t w, std::int32_t h) {
    DibCreate(w, h);
    if (bitmap == nullptr)
        return;
    const std::size_t sourceStride = static_cast<std::size_t>(w) * 3;
    const std::size_t destStride = static_cast<std::size_t>(rowPixels) * 3;
    // In the DIB's memory order, one rising stream of writes; the frame was just written
    // by the decoder and is read from the cache. The DIB is bottom-up: the picture's top
    // row is its last.
    for (std::int32_t d = 0; d < h; ++d) {
        unsigned char* row = pixels + static_cast<std::size_t>(d) * destStride;
        RgbRowToBgr(row, rgbFrame + static_cast<std::size_t>(height - 1 - d) * sourceStride, sourceStride);
        // The pixels past the picture's width hold zeros, as in a fresh section, not
        // what a reused one held before.
        std::memset(row + sourceStride, 0, destStride - sourceStride);
    }
}

HBITMAP DibSurface::ReleaseBitmap() {
    HBITMAP released = bitmap;
    bitmap = nullptr;
    pixels = nullptr;
    return released;
}

HBITMAP MakeBitmapFromRgb(const unsigned char* rgbFrame, std::int32_t w, std::int32_t h) {
    DibSurface surface;
    surface.DibSetFromRgb(rgbFrame, w, h);
    return surface.ReleaseBitmap();
}

void ShowFrame(HDC windowDc, const unsigned char* rgbFrame, std::int32_t w, std::int32_t h, std::size_t areaBytes) {
    // The picture is read as w x h x 3 bytes, however the decoder wrote it; a size that
    // would reach past the frame area shows nothing.
    if (rgbFrame == nullptr || w <= 0 || h <= 0 ||
        static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) * 3 > areaBytes)
        return;

    // The section is made and deleted as ever, but its picture is the frame's own rows:
    // the blit turns them into the window's pixels in one pass, with the same result as
    // filling the section first (DibSetFromRgb) and blitting that.
    DibSurface surface;
    surface.DibCreate(w, h);
    if (surface.bitmap == nullptr || SetDIBPictureRows(surface.bitmap, rgbFrame, w, h) == FALSE)
        return;
    HBITMAP bitmap = surface.ReleaseBitmap();
    HDC memoryDc = CreateCompatibleDC(windowDc);
    if (memoryDc != nullptr) {
        HGDIOBJ displaced = SelectObject(memoryDc, bitmap);
        // The right-most 80 columns and the bottom 20 rows are not shown; a block of no
        // size copies nothing.
        BitBlt(windowDc, 0, 0, w - ShownCutRight, h - ShownCutBottom, memoryDc, 0, 0, SRCCOPY);
        SelectObject(memoryDc, displaced);
        DeleteDC(memoryDc);
    }
    DeleteObject(bitmap);
}
