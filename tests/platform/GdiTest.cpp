#include "platform/Gdi.h"
#include "platform/WindowSurface.h"
#include "tests/support/NamedRows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::uint32_t marker = 0xFF123456u;

// Made before the drawing functions' own static objects (this file is linked first), so
// destroyed after them: in the exit test's child it lets the drawing thread put a while
// longer, so that a put into a freed context cannot slip past the end of the process.
struct PutsAtTheEnd {
    std::atomic<std::atomic<int>*> puts{nullptr};
    ~PutsAtTheEnd() {
        std::atomic<int>* counter = puts.load();
        if (counter == nullptr)
            return;
        const int seen = counter->load();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (counter->load() < seen + 1000 && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
    }
} putsAtTheEnd;

BITMAPINFO DibInfo(LONG width, LONG height) {
    BITMAPINFO info{};
    info.bmiHeader = {40, width, height, 1, 24, BI_RGB, 0, 3780, 3780, 0, 0};
    return info;
}

// A 4 x 4 section's header with one field changed.
BITMAPINFO DibInfoWith(void (*change)(BITMAPINFOHEADER&)) {
    BITMAPINFO info = DibInfo(4, 4);
    change(info.bmiHeader);
    return info;
}

TEST(Gdi, DibSectionRefusesWhatItCannotHold) {
    const struct {
        const char* name;
        BITMAPINFO info;
        UINT usage;
        bool section;
    } rows[] = {
        {"ZeroWidth", DibInfo(0, 4), DIB_RGB_COLORS, false},
        {"ZeroHeight", DibInfo(4, 0), DIB_RGB_COLORS, false},
        {"NegativeWidth", DibInfo(-4, 4), DIB_RGB_COLORS, false},
        {"TopDown", DibInfo(4, -4), DIB_RGB_COLORS, false},
        {"PaletteColours", DibInfo(4, 4), 1, false},
        {"FileMapping", DibInfo(4, 4), DIB_RGB_COLORS, true},
        {"ShortHeader", DibInfoWith([](BITMAPINFOHEADER& h) { h.biSize = 12; }), DIB_RGB_COLORS, false},
        {"ThirtyTwoBits", DibInfoWith([](BITMAPINFOHEADER& h) { h.biBitCount = 32; }), DIB_RGB_COLORS, false},
        {"Compressed", DibInfoWith([](BITMAPINFOHEADER& h) { h.biCompression = 1; }), DIB_RGB_COLORS, false},
        {"TwoPlanes", DibInfoWith([](BITMAPINFOHEADER& h) { h.biPlanes = 2; }), DIB_RGB_COLORS, false},
        {"TooLargeToExist", DibInfo(INT_MAX, INT_MAX), DIB_RGB_COLORS, false},
    };
    int section = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        void* bits = &section;
        EXPECT_EQ(CreateDIBSection(GetDC(nullptr), &row.info, row.usage, &bits, row.section ? &section : nullptr, 0),
                  nullptr);
        EXPECT_EQ(bits, nullptr);
    }
}

// A size no other test uses, so that the kept memory seen here is this test's own.
TEST(Gdi, DeletedSectionsMemoryServesTheNextOfItsSizeAndNoLiveOne) {
    const BITMAPINFO info = DibInfo(12, 7);
    void* first = nullptr;
    void* second = nullptr;
    HBITMAP a = CreateDIBSection(GetDC(nullptr), &info, DIB_RGB_COLORS, &first, nullptr, 0);
    HBITMAP b = CreateDIBSection(GetDC(nullptr), &info, DIB_RGB_COLORS, &second, nullptr, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(first, second);
    static_cast<unsigned char*>(first)[0] = 0xAB;
    EXPECT_EQ(DeleteObject(a), TRUE);

    void* other = nullptr;
    const BITMAPINFO otherInfo = DibInfo(12, 8);
    HBITMAP c = CreateDIBSection(GetDC(nullptr), &otherInfo, DIB_RGB_COLORS, &other, nullptr, 0);
    EXPECT_NE(other, first);
    void* again = nullptr;
    HBITMAP d = CreateDIBSection(GetDC(nullptr), &info, DIB_RGB_COLORS, &again, nullptr, 0);
    EXPECT_EQ(again, first);
    EXPECT_EQ(static_cast<unsigned char*>(again)[0], 0xAB);  // as it was left, not cleared
    for (HBITMAP bitmap : {b, c, d})
        EXPECT_EQ(DeleteObject(bitmap), TRUE);
}

TEST(Gdi, ScreenContextAndWindowContexts) {
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
    EXPECT_EQ(DeleteDC(screen), FALSE);
    EXPECT_EQ(CreateWindowDC(nullptr), nullptr);
    auto surface = std::make_shared<WindowSurface>(4, 4);
    HDC window = CreateWindowDC(surface);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(CreateWindowDC(surface), window);
    EXPECT_NE(CreateWindowDC(std::make_shared<WindowSurface>(4, 4)), window);
    EXPECT_EQ(DeleteDC(window), FALSE);  // kept for the life of the program
}

TEST(Gdi, SelectReturnsTheDisplacedObject) {
    const BITMAPINFO info = DibInfo(4, 4);
    void* bits = nullptr;
    HBITMAP first = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HBITMAP second = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    HDC memory = CreateCompatibleDC(GetDC(nullptr));
    HDC other = CreateCompatibleDC(nullptr);
    ASSERT_NE(memory, nullptr);

    HGDIOBJ original = SelectObject(memory, first);
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(SelectObject(other, first), nullptr);  // in use in the first context
    EXPECT_EQ(DeleteObject(first), FALSE);           // still selected
    EXPECT_EQ(SelectObject(memory, second), first);
    EXPECT_EQ(SelectObject(memory, original), second);
    EXPECT_EQ(DeleteObject(first), TRUE);
    EXPECT_EQ(SelectObject(other, second), original);
    // Deleting a context lets go of its bitmap.
    EXPECT_EQ(DeleteDC(other), TRUE);
    EXPECT_EQ(DeleteObject(second), TRUE);
    EXPECT_EQ(DeleteDC(memory), TRUE);
    EXPECT_EQ(DeleteObject(nullptr), FALSE);
    EXPECT_EQ(DeleteDC(nullptr), FALSE);
}

// A 10 x 7 DIB (rows of 32 bytes: 30 and 2 of padding) whose pixels each differ, held by
// a memory context, and a 12 x 9 window filled with a marker.
struct BlitScene {
    static constexpr int bitmapW = 10, bitmapH = 7, windowW = 12, windowH = 9;
    BlitScene() {
        const BITMAPINFO info = DibInfo(bitmapW, bitmapH);
        void* bits = nullptr;
        bitmap = CreateDIBSection(GetDC(nullptr), &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        auto* memory = static_cast<unsigned char*>(bits);
        for (int row = 0; row < bitmapH; ++row)  // memory row 0 is the bottom row
            for (int x = 0; x < bitmapW; ++x) {
                unsigned char* pixel = memory + row * 32 + x * 3;
                pixel[0] = static_cast<unsigned char>(x);                  // blue
                pixel[1] = static_cast<unsigned char>(bitmapH - 1 - row);  // green: picture row
                pixel[2] = 0xA0;                                           // red
            }
        memoryDc = CreateCompatibleDC(nullptr);
        displaced = SelectObject(memoryDc, bitmap);
        surface->Draw(0, 0, windowW, windowH,
                      [](std::uint32_t* pixels, int w, int h) { std::fill(pixels, pixels + w * h, marker); });
        surface->Attach([this](int, int, int, int) { ++repaints; });
        windowDc = CreateWindowDC(surface);
    }
    ~BlitScene() {
        surface->Detach();
        SelectObject(memoryDc, displaced);
        DeleteDC(memoryDc);
        DeleteObject(bitmap);
    }
    static std::uint32_t SourcePixel(int x, int y) { return 0xFFA00000u | std::uint32_t(y) << 8 | std::uint32_t(x); }

    std::shared_ptr<WindowSurface> surface = std::make_shared<WindowSurface>(windowW, windowH);
    HBITMAP bitmap = nullptr;
    HDC memoryDc = nullptr;
    HGDIOBJ displaced = nullptr;
    HDC windowDc = nullptr;
    int repaints = 0;
};

struct BlitRow {
    const char* name;
    int x, y, w, h, sx, sy;
    friend void PrintTo(const BlitRow& row, std::ostream* out) { *out << row.name; }
};

class GdiBlit : public testing::TestWithParam<BlitRow> {};

// Every window pixel is either the source pixel that the block maps onto it, when that
// lies inside both the bitmap and the block, or untouched.
TEST_P(GdiBlit, CopiesTheClippedBlockUpright) {
    const BlitRow& row = GetParam();
    BlitScene scene;
    ASSERT_EQ(BitBlt(scene.windowDc, row.x, row.y, row.w, row.h, scene.memoryDc, row.sx, row.sy, SRCCOPY), TRUE);
    bool any = false;
    scene.surface->Read([&](const std::uint32_t* pixels, int width, int height, int, int, int, int) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const long long i = static_cast<long long>(x) - row.x, j = static_cast<long long>(y) - row.y;
                const long long bx = row.sx + i, by = row.sy + j;
                const bool inside = i >= 0 && i < row.w && j >= 0 && j < row.h && bx >= 0 && bx < BlitScene::bitmapW &&
                                    by >= 0 && by < BlitScene::bitmapH;
                any = any || inside;
                const std::uint32_t expected =
                    inside ? BlitScene::SourcePixel(static_cast<int>(bx), static_cast<int>(by)) : marker;
                EXPECT_EQ(pixels[y * width + x], expected) << "window pixel " << x << "," << y;
            }
    });
    EXPECT_EQ(scene.repaints, any ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, GdiBlit,
    testing::Values(BlitRow{"Whole", 0, 0, 10, 7, 0, 0}, BlitRow{"Inner", 2, 1, 4, 3, 5, 2},
                    BlitRow{"LargerThanBoth", 0, 0, 100, 100, 0, 0},
                    BlitRow{"NegativeDestination", -3, -2, 10, 7, 0, 0}, BlitRow{"NegativeSource", 1, 1, 10, 7, -4, -3},
                    BlitRow{"PastTheWindow", 8, 6, 10, 7, 0, 0}, BlitRow{"PastTheBitmap", 0, 0, 10, 7, 6, 5},
                    BlitRow{"OutsideTheBitmap", 0, 0, 5, 5, 10, 0}, BlitRow{"OutsideTheWindow", 12, 0, 5, 5, 0, 0},
                    BlitRow{"ZeroSize", 0, 0, 0, 7, 0, 0}, BlitRow{"NegativeSize", 0, 0, -5, -5, 0, 0},
                    BlitRow{"ExtremeOffsets", INT_MAX, INT_MIN, INT_MAX, INT_MAX, INT_MIN, INT_MAX},
                    BlitRow{"ExtremeSize", 0, 0, INT_MAX, INT_MAX, 0, 0},
                    BlitRow{"ExtremeNegativeStart", INT_MIN, INT_MIN, INT_MAX, INT_MAX, INT_MIN, INT_MIN}),
    RowName());

// Rows of every length from every start, taken from the top row, which ends the pixel
// memory when the row needs no padding: whatever steps the copy takes, it converts each
// pixel exactly and reads nothing past the row (the address sanitizer would see it).
TEST(Gdi, BlitConvertsRowsOfEveryLengthExactly) {
    for (const int width : {4, 8, 12, 16, 20, 24, 36, 37}) {
        SCOPED_TRACE("width " + std::to_string(width));
        const BITMAPINFO info = DibInfo(width, 2);
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(bitmap, nullptr);
        const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
        auto* memory = static_cast<unsigned char*>(bits);
        for (std::size_t i = 0; i < stride * 2; ++i)
            memory[i] = static_cast<unsigned char>(i * 37 + 11);
        HDC memoryDc = CreateCompatibleDC(nullptr);
        HGDIOBJ displaced = SelectObject(memoryDc, bitmap);
        auto surface = std::make_shared<WindowSurface>(width, 1);
        HDC windowDc = CreateWindowDC(surface);
        for (int sx = 0; sx < width; ++sx) {
            ASSERT_EQ(BitBlt(windowDc, 0, 0, width - sx, 1, memoryDc, sx, 0, SRCCOPY), TRUE);
            surface->Read([&](const std::uint32_t* pixels, int, int, int, int, int, int) {
                const unsigned char* top = memory + stride;  // picture row 0 is the last in memory
                for (int k = 0; k < width - sx; ++k) {
                    const unsigned char* bgr = top + (sx + k) * 3;
                    const std::uint32_t expected =
                        0xFF000000u | std::uint32_t{bgr[2]} << 16 | std::uint32_t{bgr[1]} << 8 | bgr[0];
                    ASSERT_EQ(pixels[k], expected) << "width " << width << " from " << sx << " pixel " << k;
                }
            });
        }
        SelectObject(memoryDc, displaced);
        DeleteDC(memoryDc);
        DeleteObject(bitmap);
    }
}

// The program ends with the camera's thread still drawing (its object goes after this
// file's): the window's context outlives every static object, so a put during the exit
// reads nothing freed (the address sanitizer would stop the child).
TEST(GdiExit, ThreadDrawingThroughTheExitReadsNothingFreed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child starts anew (threadsafe style) with the leak check off: at an exit with
    // a thread still reporting a fault the two wait for each other, and the fault would
    // show as a hang.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const bool hadOptions = asan != nullptr;
    const std::string kept = hadOptions ? asan : "";
    ::setenv("ASAN_OPTIONS", (kept + ":detect_leaks=0").c_str(), 1);
    EXPECT_EXIT(
        {
            const BITMAPINFO info = DibInfo(8, 8);
            void* bits = nullptr;
            HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
            HDC memoryDc = CreateCompatibleDC(nullptr);
            SelectObject(memoryDc, bitmap);
            HDC windowDc = CreateWindowDC(std::make_shared<WindowSurface>(8, 8));
            std::atomic<int> puts{0};
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            std::thread([&] {
                while (std::chrono::steady_clock::now() < end) {
                    BitBlt(windowDc, 0, 0, 8, 8, memoryDc, 0, 0, SRCCOPY);
                    puts.fetch_add(1);
                }
            }).detach();
            while (puts.load() < 1000 && std::chrono::steady_clock::now() < end)
                std::this_thread::yield();
            putsAtTheEnd.puts = &puts;
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    if (hadOptions)
        ::setenv("ASAN_OPTIONS", kept.c_str(), 1);
    else
        ::unsetenv("ASAN_OPTIONS");
}

TEST(Gdi, BlitRefusesWhatItCannotCopy) {
    BlitScene scene;
    HDC empty = CreateCompatibleDC(nullptr);
    EXPECT_EQ(BitBlt(scene.windowDc, 0, 0, 4, 4, scene.memoryDc, 0, 0, 0x00EE0086 /* SRCPAINT */), FALSE);
    EXPECT_EQ(BitBlt(scene.windowDc, 0, 0, 4, 4, scene.windowDc, 0, 0, SRCCOPY), FALSE);
    EXPECT_EQ(BitBlt(nullptr, 0, 0, 4, 4, scene.memoryDc, 0, 0, SRCCOPY), FALSE);
    EXPECT_EQ(BitBlt(scene.windowDc, 0, 0, 4, 4, nullptr, 0, 0, SRCCOPY), FALSE);
    // A fresh memory context's default bitmap has no pixels to copy.
    EXPECT_EQ(BitBlt(scene.windowDc, 0, 0, 4, 4, empty, 0, 0, SRCCOPY), TRUE);
    EXPECT_EQ(scene.repaints, 0);
    DeleteDC(empty);
}

}  // namespace
