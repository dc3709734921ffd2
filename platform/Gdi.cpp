#include "platform/Gdi.h"

#include "platform/PixelRows.h"
#include "platform/WindowSurface.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

// A bitmap: the 24-bit DIB section a caller made, or the default bitmap that a fresh
// memory context holds (no pixels), which is shared and never deleted.
struct GdiObject {
    int width = 0;
    int height = 0;          // rows; stored bottom-up
    std::size_t stride = 0;  // bytes a row, a multiple of 4
    unsigned char* bits = nullptr;
    std::size_t bytes = 0;  // of bits: stride x height
    bool stock = false;
    DeviceContext* selectedInto = nullptr;
    // The picture's red-green-blue rows, top first, when SetDIBPictureRows gave them.
    const unsigned char* rgbRows = nullptr;
    int rgbWidth = 0;
};

struct DeviceContext {
    enum class Kind { Screen, Window, Memory };
    Kind kind;
    std::shared_ptr<WindowSurface> surface;  // Window
    HGDIOBJ selected = nullptr;              // Memory
};

namespace {

// Far more than any picture drawn here; larger sections are refused as out of memory
// rather than asked of the heap.
constexpr std::size_t maxDibBytes = std::size_t{1} << 30;

GdiObject defaultBitmap{.stock = true};
DeviceContext screenDc{DeviceContext::Kind::Screen, nullptr, nullptr};

// Pixel memory of deleted sections, kept for the next section of the same size: the
// display makes and deletes a section of 230 KB every frame, and zeroing a fresh block
// each time cost as much as filling it. A few blocks of moderate size at most are kept.
class PixelPool {
public:
    // A kept block of exactly this size, as its last section left it; else fresh zeroed
    // memory (calloc spares touching huge blocks it maps fresh), or none.
    unsigned char* Take(std::size_t bytes) {
        {
            std::lock_guard guard(lock);
            for (Block& block : blocks) {
                if (block.memory != nullptr && block.bytes == bytes) {
                    unsigned char* memory = block.memory;
                    block = {};
                    return memory;
                }
            }
        }
        return static_cast<unsigned char*>(std::calloc(bytes, 1));
    }

    void Give(unsigned char* memory, std::size_t bytes) {
        if (bytes <= maxKeptBytes) {
            std::lock_guard guard(lock);
            for (Block& block : blocks) {
                if (block.memory == nullptr) {
                    block = {memory, bytes};
                    return;
                }
            }
        }
        std::free(memory);
    }

private:
    static constexpr std::size_t maxKeptBytes = std::size_t{4} << 20;
    struct Block {
        unsigned char* memory = nullptr;
        std::size_t bytes = 0;
    };
    std::mutex lock;
    std::array<Block, 4> blocks{};
};

// Never destroyed: a camera thread still ending at exit may delete its last section
// after every static object of this file is gone.
PixelPool& Pool() {
    static auto* pool = new PixelPool;
    return *pool;
}

// Window contexts are never given back: one per surface, so asking again for the same
// surface returns the same context. The list is never destroyed either: the camera's
// thread, which ends with its object, may still draw through a context while the exit
// destroys this file's static objects.
struct WindowDcList {
    std::mutex lock;
    std::vector<std::unique_ptr<DeviceContext>> contexts;
};

WindowDcList& WindowDcs() {
    static auto* list = new WindowDcList;
    return *list;
}

}  // namespace

HDC GetDC(HWND window) {
    // Window contexts come from CreateWindowDC; only the screen's is handed out here.
    return window == nullptr ? &screenDc : nullptr;
}

int ReleaseDC(HWND window, HDC dc) { return window == nullptr && dc == &screenDc ? 1 : 0; }

HDC CreateWindowDC(std::shared_ptr<WindowSurface> surface) {
    if (!surface)
        return nullptr;
    WindowDcList& list = WindowDcs();
    std::lock_guard guard(list.lock);
    for (const auto& dc : list.contexts)
        if (dc->surface == surface)
            return dc.get();
    list.contexts.push_back(
        std::make_unique<DeviceContext>(DeviceContext{DeviceContext::Kind::Window, std::move(surface), nullptr}));
    return list.contexts.back().get();
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, void* section, DWORD offset) {
    if (bits != nullptr)
        *bits = nullptr;
    if (info == nullptr || bits == nullptr || usage != DIB_RGB_COLORS || section != nullptr || offset != 0)
        return nullptr;
    const BITMAPINFOHEADER& header = info->bmiHeader;
    if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biPlanes != 1 || header.biBitCount != 24 ||
        header.biCompression != BI_RGB || header.biWidth <= 0 || header.biHeight <= 0)
        return nullptr;

    // Rows of 24-bit pixels are padded to whole 32-bit words.
    const std::size_t stride = (static_cast<std::size_t>(header.biWidth) * 24 + 31) / 32 * 4;
    const auto rows = static_cast<std::size_t>(header.biHeight);
    if (stride > maxDibBytes / rows)
        return nullptr;
    unsigned char* memory = Pool().Take(stride * rows);
    if (memory == nullptr)
        return nullptr;
    auto* bitmap = new (std::nothrow) GdiObject{header.biWidth, header.biHeight, stride, memory, stride * rows};
    if (bitmap == nullptr) {
        Pool().Give(memory, stride * rows);
        return nullptr;
    }
    *bits = memory;
    return bitmap;
}

BOOL SetDIBPictureRows(HBITMAP bitmap, const unsigned char* rgbRows, int w, int h) {
    if (bitmap == nullptr || bitmap->stock || rgbRows == nullptr || w <= 0 || w > bitmap->width || h != bitmap->height)
        return FALSE;
    bitmap->rgbRows = rgbRows;
    bitmap->rgbWidth = w;
    return TRUE;
}

BOOL DeleteObject(HGDIOBJ object) {
    if (object == nullptr)
        return FALSE;
    if (object->stock)
        return TRUE;
    // A bitmap still selected into a context is in use there.
    if (object->selectedInto != nullptr)
        return FALSE;
    Pool().Give(object->bits, object->bytes);
    delete object;
    return TRUE;
}

HDC CreateCompatibleDC(HDC dc) {
    // Every context here draws the same 0xFFRRGGBB pixels, so any one (or none: the
    // screen) is a fit.
    (void)dc;
    return new (std::nothrow) DeviceContext{DeviceContext::Kind::Memory, nullptr, &defaultBitmap};
}

BOOL DeleteDC(HDC dc) {
    if (dc == nullptr || dc->kind != DeviceContext::Kind::Memory)
        return FALSE;
    if (dc->selected != nullptr && dc->selected->selectedInto == dc)
        dc->selected->selectedInto = nullptr;
    delete dc;
    return TRUE;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    if (dc == nullptr || object == nullptr || dc->kind != DeviceContext::Kind::Memory)
        return nullptr;
    // A bitmap can be selected into one memory context at a time.
    if (!object->stock && object->selectedInto != nullptr && object->selectedInto != dc)
        return nullptr;
    HGDIOBJ displaced = dc->selected;
    if (displaced != nullptr && !displaced->stock)
        displaced->selectedInto = nullptr;
    if (!object->stock)
        object->selectedInto = dc;
    dc->selected = object;
    return displaced;
}

BOOL BitBlt(HDC dest, int x, int y, int w, int h, HDC source, int sx, int sy, DWORD rop) {
    if (rop != SRCCOPY || dest == nullptr || source == nullptr || dest->kind != DeviceContext::Kind::Window ||
        source->kind != DeviceContext::Kind::Memory || source->selected == nullptr)
        return FALSE;
    const GdiObject& bitmap = *source->selected;
    WindowSurface& surface = *dest->surface;

    // Clip the block, in its own coordinates, to the bitmap and to the surface at once,
    // in 64 bits so that no offset or size can overflow.
    using Wide = std::int64_t;
    const Wide left = std::max<Wide>({0, -Wide{sx}, -Wide{x}});
    const Wide top = std::max<Wide>({0, -Wide{sy}, -Wide{y}});
    const Wide right = std::min<Wide>({Wide{w}, Wide{bitmap.width} - sx, Wide{surface.Width()} - x});
    const Wide bottom = std::min<Wide>({Wide{h}, Wide{bitmap.height} - sy, Wide{surface.Height()} - y});
    if (left >= right || top >= bottom)
        return TRUE;

    const int destX = static_cast<int>(x + left);
    const int destY = static_cast<int>(y + top);
    const int blockW = static_cast<int>(right - left);
    const int blockH = static_cast<int>(bottom - top);
    const int sourceX = static_cast<int>(sx + left);
    const int sourceY = static_cast<int>(sy + top);
    if (bitmap.rgbRows != nullptr) {
        const std::size_t rgbStride = static_cast<std::size_t>(bitmap.rgbWidth) * 3;
        const int picture = std::clamp(bitmap.rgbWidth - sourceX, 0, blockW);
        surface.Draw(destX, destY, blockW, blockH, [&](std::uint32_t* pixels, int surfaceWidth, int) {
            for (int row = 0; row < blockH; ++row) {
                std::uint32_t* to =
                    pixels + static_cast<std::size_t>(destY + row) * static_cast<std::size_t>(surfaceWidth) + destX;
                if (picture > 0)
                    RgbRowToArgb(to,
                                 bitmap.rgbRows + static_cast<std::size_t>(sourceY + row) * rgbStride +
                                     static_cast<std::size_t>(sourceX) * 3,
                                 picture);
                std::fill(to + picture, to + blockW, 0xFF000000u);
            }
        });
        return TRUE;
    }
    surface.Draw(destX, destY, blockW, blockH, [&](std::uint32_t* pixels, int surfaceWidth, int) {
        for (int row = 0; row < blockH; ++row) {
            // Picture row sourceY + row is stored counted from the bottom.
            const unsigned char* from = bitmap.bits +
                                        static_cast<std::size_t>(bitmap.height - 1 - (sourceY + row)) * bitmap.stride +
                                        static_cast<std::size_t>(sourceX) * 3;
            BgrRowToArgb(
                pixels + static_cast<std::size_t>(destY + row) * static_cast<std::size_t>(surfaceWidth) + destX, from,
                blockW);
        }
    });
    return TRUE;
}

COLORREF GetBkColor(HDC dc) {
    if (dc == nullptr || dc->kind != DeviceContext::Kind::Window)
        return 0;
    const std::uint32_t argb = dc->surface->Background();
    return ((argb & 0xFF) << 16) | (argb & 0xFF00) | ((argb >> 16) & 0xFF);
}
