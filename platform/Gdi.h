#pragma once
// Drawing: device-independent bitmaps, memory drawing contexts, select, block copy
// and delete, over plain pixel memory. A window's drawing context draws on the
// window's shared WindowSurface, so it may be used from any thread and keeps working
// (drawing nothing visible) after the window is gone.

#include "platform/WinTypes.h"

#include <memory>

class WindowSurface;

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;  // positive: rows stored bottom-up
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

// Only 24-bit DIBs without a colour table are made, so the header is all there is.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
};

inline constexpr DWORD BI_RGB = 0;
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr DWORD SRCCOPY = 0x00CC0020;

// Handles are opaque pointers to the layer's own objects; none means nullptr.
struct GdiObject;
struct DeviceContext;
using HGDIOBJ = GdiObject*;
using HBITMAP = GdiObject*;
using HDC = DeviceContext*;
using HWND = void*;

// The screen's drawing context (window null), given back with ReleaseDC.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);

// A drawing context for a window's client area, drawing on its surface. It is kept
// for the life of the program: nothing gives it back. The same surface always gets
// the same context.
HDC CreateWindowDC(std::shared_ptr<WindowSurface> surface);

// A 24-bit bottom-up DIB section; *bits receives its pixel memory. Returns none
// (and *bits = nullptr) for a zero or negative size, another format, or no memory
// (more than 1 GiB of pixels counts as none). The pixel memory of a deleted section is
// kept for the next one of the same size and handed out as it was left; other memory
// starts zeroed. A section that is made and deleted every frame so costs no allocation.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, void* section, DWORD offset);
// Makes w x h rows of red-green-blue pixels (top first, no gaps; the rows stay where they
// are and must outlive the section) the section's picture, in place of its memory: a
// blit from it converts them straight to the window's pixels in one pass, where filling
// the memory first would take two. Columns of a wider section past w are black, as in a
// section filled from the rows with its padding pixels zero. The section's memory is left
// as it was. FALSE, changing nothing, when h is not the section's height or w is wider.
BOOL SetDIBPictureRows(HBITMAP bitmap, const unsigned char* rgbRows, int w, int h);
// Frees a bitmap; fails (FALSE) while it is still selected into a memory context.
BOOL DeleteObject(HGDIOBJ object);

HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
// Selects a bitmap into a memory context and returns the object displaced, or none
// when it cannot be selected (not a memory context, or the bitmap is selected into
// another one). A fresh memory context holds a default bitmap of its own: the first
// select returns it, and selecting it back restores the context.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);

// Copies a w x h block from (sx, sy) of source to (x, y) of dest. Only SRCCOPY is
// supported, from a memory context onto a window's, with one draw on its surface.
// A block of zero or negative size, or parts outside either side, copy nothing.
BOOL BitBlt(HDC dest, int x, int y, int w, int h, HDC source, int sx, int sy, DWORD rop);

// The background colour of the window that a window's drawing context draws on
// (0x00BBGGRR); black for any other context or none.
COLORREF GetBkColor(HDC dc);
