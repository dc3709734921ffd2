#include "camera/DibSurface.h"
#include "camera/FrameDecoder.h"
#include "platform/WindowSurface.h"
#include "tests/support/JpegFixture.h"
#include "tests/support/NamedRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t background = 0xFF102030u;

// A frame whose every byte is non-zero and tells its row, column and component apart.
std::vector<unsigned char> PatternFrame(int w, int h) {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<unsigned char>(1 + (i * 7 + i / 3 * 13) % 254);
    return rgb;
}

struct RowLayoutRow {
    const char* name;
    int width;
    int rowPixels;
    friend void PrintTo(const RowLayoutRow& row, std::ostream* out) { *out << row.name; }
};

class DibRowLayout : public testing::TestWithParam<RowLayoutRow> {};

TEST_P(DibRowLayout, RowsArePaddedBottomUpAndBlueGreenRed) {
    const RowLayoutRow& row = GetParam();
    const int h = 3;
    std::vector<unsigned char> rgb = PatternFrame(row.width, h);
    rgb[0] = 255, rgb[1] = 0, rgb[2] = 0;  // the top-left pixel is red

    DibSurface surface;
    surface.DibSetFromRgb(rgb.data(), row.width, h);
    ASSERT_NE(surface.bitmap, nullptr);
    ASSERT_NE(surface.pixels, nullptr);
    EXPECT_EQ(surface.width, row.width);
    EXPECT_EQ(surface.height, h);
    EXPECT_EQ(surface.rowPixels, row.rowPixels);

    const std::size_t stride = static_cast<std::size_t>(row.rowPixels) * 3;
    // The red pixel of the top row sits at the start of the last row in memory.
    const unsigned char* topRow = surface.pixels + (h - 1) * stride;
    EXPECT_EQ(topRow[0], 0);
    EXPECT_EQ(topRow[1], 0);
    EXPECT_EQ(topRow[2], 255);
    for (int r = 0; r < h; ++r) {
        const unsigned char* dibRow = surface.pixels + static_cast<std::size_t>(h - 1 - r) * stride;
        for (int k = 0; k < row.width; ++k) {
            const unsigned char* source = rgb.data() + (static_cast<std::size_t>(r) * row.width + k) * 3;
            ASSERT_EQ(dibRow[k * 3 + 0], source[2]) << "row " << r << " pixel " << k;
            ASSERT_EQ(dibRow[k * 3 + 1], source[1]) << "row " << r << " pixel " << k;
            ASSERT_EQ(dibRow[k * 3 + 2], source[0]) << "row " << r << " pixel " << k;
        }
        // The pixels past the picture's width hold zeros, however the memory was used before.
        for (std::size_t b = static_cast<std::size_t>(row.width) * 3; b < stride; ++b)
            EXPECT_EQ(dibRow[b], 0) << "row " << r << " byte " << b;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, DibRowLayout,
                         testing::Values(RowLayoutRow{"One", 1, 4}, RowLayoutRow{"Four", 4, 4},
                                         RowLayoutRow{"Width318", 318, 320}, RowLayoutRow{"Width320", 320, 320},
                                         RowLayoutRow{"Width321", 321, 324}),
                         RowName());

// Every row length up to a few steps of the conversion, from a frame of exactly its
// size: each pixel is turned exactly, and nothing is read past the frame or written
// past the row (the address sanitizer would see it).
TEST(DibSurface, RowsOfEveryLengthConvertExactly) {
    for (int w = 1; w <= 40; ++w) {
        const int h = 2;
        const std::vector<unsigned char> rgb = PatternFrame(w, h);
        DibSurface surface;
        surface.DibSetFromRgb(rgb.data(), w, h);
        ASSERT_NE(surface.pixels, nullptr);
        const std::size_t stride = static_cast<std::size_t>(surface.rowPixels) * 3;
        for (int r = 0; r < h; ++r)
            for (int k = 0; k < surface.rowPixels; ++k) {
                const unsigned char* to = surface.pixels + (h - 1 - r) * stride + k * 3;
                const unsigned char* from = rgb.data() + (static_cast<std::size_t>(r) * w + k) * 3;
                const std::array<unsigned char, 3> expected =
                    k < w ? std::array<unsigned char, 3>{from[2], from[1], from[0]} : std::array<unsigned char, 3>{};
                ASSERT_EQ((std::array<unsigned char, 3>{to[0], to[1], to[2]}), expected)
                    << "width " << w << " row " << r << " pixel " << k;
            }
    }
}

// Sections of one size share their memory from frame to frame: a narrower picture
// after a wider one of the same row length still ends its rows in zeros.
TEST(DibSurface, PaddingIsZeroAfterAWiderPictureOfTheSameRowLength) {
    const std::vector<unsigned char> wide = PatternFrame(320, 3);
    const std::vector<unsigned char> narrow = PatternFrame(318, 3);
    for (int round = 0; round < 3; ++round) {
        {
            DibSurface surface;
            surface.DibSetFromRgb(wide.data(), 320, 3);
        }
        DibSurface surface;
        surface.DibSetFromRgb(narrow.data(), 318, 3);
        ASSERT_NE(surface.pixels, nullptr);
        for (int r = 0; r < 3; ++r)
            for (int b = 318 * 3; b < 320 * 3; ++b)
                ASSERT_EQ(surface.pixels[r * 320 * 3 + b], 0) << "round " << round << " row " << r << " byte " << b;
    }
}

TEST(DibSurface, NoSectionForAnEmptyOrNegativeSize) {
    const unsigned char rgb[3] = {1, 2, 3};
    for (const auto& [w, h] : {std::pair{0, 0}, std::pair{0, 5}, std::pair{5, 0}, std::pair{-4, 3}, std::pair{3, -4},
                               std::pair{2147483647, 1}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        DibSurface surface;
        surface.DibSetFromRgb(rgb, w, h);
        EXPECT_EQ(surface.bitmap, nullptr);
        EXPECT_EQ(surface.pixels, nullptr);
        EXPECT_EQ(MakeBitmapFromRgb(rgb, w, h), nullptr);
    }
}

TEST(DibSurface, RecreatingReplacesTheSectionAndReleaseHandsItOver) {
    const std::vector<unsigned char> rgb = PatternFrame(8, 8);
    DibSurface surface;
    surface.DibSetFromRgb(rgb.data(), 8, 8);
    surface.DibSetFromRgb(rgb.data(), 4, 2);
    EXPECT_EQ(surface.rowPixels, 4);
    ASSERT_NE(surface.bitmap, nullptr);
    HBITMAP bitmap = surface.ReleaseBitmap();
    EXPECT_EQ(surface.bitmap, nullptr);
    EXPECT_EQ(surface.pixels, nullptr);
    EXPECT_EQ(DeleteObject(bitmap), TRUE);
}

// A window's surface with a known background, and a count of the repaints asked for.
struct Window {
    explicit Window(int w = 240, int h = 277) : surface(std::make_shared<WindowSurface>(w, h)) {
        surface->Draw(0, 0, w, h, [](std::uint32_t* pixels, int width, int height) {
            std::fill(pixels, pixels + static_cast<std::size_t>(width) * height, background);
        });
        surface->Attach([this](int x, int y, int w, int h) {
            ++repaints;
            lastRepaint = {x, y, w, h};
        });
        dc = CreateWindowDC(surface);
    }
    ~Window() { surface->Detach(); }

    std::vector<std::uint32_t> Pixels() const {
        std::vector<std::uint32_t> copy;
        surface->Read([&](const std::uint32_t* pixels, int width, int height, int, int, int, int) {
            copy.assign(pixels, pixels + static_cast<std::size_t>(width) * height);
        });
        return copy;
    }

    std::shared_ptr<WindowSurface> surface;
    HDC dc = nullptr;
    int repaints = 0;
    std::array<int, 4> lastRepaint{};
};

std::uint32_t Argb(const unsigned char* rgb) {
    return 0xFF000000u | std::uint32_t{rgb[0]} << 16 | std::uint32_t{rgb[1]} << 8 | rgb[2];
}

// The window shows the frame's top-left blockW x blockH pixels and its own background
// everywhere else.
void ExpectShown(const Window& window, const std::vector<unsigned char>& rgb, int frameWidth, int blockW, int blockH) {
    const std::vector<std::uint32_t> pixels = window.Pixels();
    const int w = window.surface->Width();
    int wrong = 0;
    for (int y = 0; y < window.surface->Height(); ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint32_t expected = x < blockW && y < blockH
                                               ? Argb(rgb.data() + (static_cast<std::size_t>(y) * frameWidth + x) * 3)
                                               : background;
            if (pixels[static_cast<std::size_t>(y) * w + x] != expected && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex
                              << pixels[static_cast<std::size_t>(y) * w + x] << " instead of " << expected;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(ShowFrame, CameraFramePutsItsTopLeft240By220OnTheWindow) {
    const std::vector<unsigned char> rgb = CameraScene(320, 240);
    Window window;
    ShowFrame(window.dc, rgb.data(), 320, 240);
    ExpectShown(window, rgb, 320, 240, 220);
    EXPECT_EQ(window.repaints, 1);
    EXPECT_EQ(window.lastRepaint, (std::array<int, 4>{0, 0, 240, 220}));
}

struct BlockRow {
    const char* name;
    int width, height;
    int shownW, shownH;  // 0: nothing drawn
    friend void PrintTo(const BlockRow& row, std::ostream* out) { *out << row.name; }
};

class ShowFrameBlock : public testing::TestWithParam<BlockRow> {};

TEST_P(ShowFrameBlock, CopiesWidthLess80ByHeightLess20) {
    const BlockRow& row = GetParam();
    const std::vector<unsigned char> rgb = PatternFrame(row.width, row.height);
    Window window;
    ShowFrame(window.dc, rgb.data(), row.width, row.height, rgb.size());
    ExpectShown(window, rgb, row.width, row.shownW, row.shownH);
    EXPECT_EQ(window.repaints, row.shownW > 0 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, ShowFrameBlock,
                         testing::Values(BlockRow{"Width80", 80, 240, 0, 0}, BlockRow{"Height20", 320, 20, 0, 0},
                                         BlockRow{"NarrowerThan80", 40, 100, 0, 0}, BlockRow{"OnePixel", 81, 21, 1, 1},
                                         BlockRow{"Odd", 161, 99, 81, 79},
                                         // The block is larger than the window: clipped to it.
                                         BlockRow{"LargerThanTheWindow", 400, 320, 240, 277}),
                         RowName());

TEST(ShowFrame, NothingForAnEmptyPicture) {
    const unsigned char rgb[3] = {9, 9, 9};
    Window window;
    ShowFrame(window.dc, rgb, 0, 0);
    ShowFrame(window.dc, nullptr, 320, 240);
    ExpectShown(window, {}, 0, 0, 0);
    EXPECT_EQ(window.repaints, 0);
}

// The frame is read as width x height x 3 bytes: a size that reaches past the area
// shows nothing (the area here is exactly its own size, so a read past it would be
// caught by the address sanitizer too).
TEST(ShowFrame, NeverReadsPastTheFrameArea) {
    const struct {
        const char* name;
        int w, h;
        std::size_t area;
        bool shown;
    } rows[] = {
        {"FitsExactly", 320, 240, 320 * 240 * 3, true},
        {"OneRowTooMany", 320, 241, 320 * 240 * 3, false},
        {"TwiceTheSize", 640, 480, 320 * 240 * 3, false},
        {"SmallArea", 100, 50, 100 * 50 * 3 - 1, false},
        {"HugeSize", 2147483647, 2147483647, 320 * 240 * 3, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<unsigned char> area = PatternFrame(1, 1);
        area.resize(row.area, 0x44);
        Window window;
        ShowFrame(window.dc, area.data(), row.w, row.h, row.area);
        EXPECT_EQ(window.repaints, row.shown ? 1 : 0);
        if (row.shown)
            ExpectShown(window, area, row.w, row.w - 80, row.h - 20);
        else
            ExpectShown(window, area, row.w, 0, 0);
    }
}

TEST(ShowFrame, DrawingAfterTheWindowIsGoneIsSafe) {
    const std::vector<unsigned char> rgb = CameraScene(320, 240, 7);
    Window window;
    window.surface->Detach();
    ShowFrame(window.dc, rgb.data(), 320, 240);
    EXPECT_EQ(window.repaints, 0);
    // The surface still takes the pixels; only the repaint request is gone.
    ExpectShown(window, rgb, 320, 240, 220);
    ShowFrame(nullptr, rgb.data(), 320, 240);
}

// Frames arrive on the camera's thread while the window reads the surface and then goes
// away: every copy lands whole, and none asks for a repaint after Detach returned.
TEST(ShowFrame, FramesFromAnotherThreadWhileTheWindowCloses) {
    const std::vector<unsigned char> rgb = CameraScene(320, 240, 3);
    auto surface = std::make_shared<WindowSurface>(240, 277);
    std::atomic<int> repaints{0};
    std::atomic<bool> detached{false};
    std::atomic<int> lateRepaints{0};
    surface->Attach([&](int, int, int, int) {
        ++repaints;
        if (detached)
            ++lateRepaints;
    });
    HDC dc = CreateWindowDC(surface);
    std::atomic<int> shown{0};
    std::thread camera([&] {
        for (int i = 0; i < 40; ++i) {
            ShowFrame(dc, rgb.data(), 320, 240);
            ++shown;
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (shown < 20 && std::chrono::steady_clock::now() < deadline) {
        surface->Read([](const std::uint32_t*, int, int, int, int, int, int) {});
        std::this_thread::yield();
    }
    surface->Detach();
    detached = true;
    camera.join();
    EXPECT_EQ(shown, 40);
    EXPECT_GE(repaints, 1);
    EXPECT_EQ(lateRepaints, 0);
    surface->Read([&](const std::uint32_t* pixels, int width, int, int, int, int, int) {
        for (int y = 0; y < 220; y += 7)
            for (int x = 0; x < 240; x += 5)
                ASSERT_EQ(pixels[y * width + x], Argb(rgb.data() + (static_cast<std::size_t>(y) * 320 + x) * 3))
                    << x << "," << y;
    });
}

// The camera's road in one: a JPEG decoded into the area is shown upright and in colour.
TEST(ShowFrame, DecodedFrameShowsItsColourBlocks) {
    JpegOptions options;
    options.samples = ColourBlocks(320, 240, 40);
    options.quality = 95;
    std::vector<unsigned char> jpeg = MakeJpeg(options);
    std::vector<unsigned char> area(RgbFrameCapacity);
    std::int32_t width = 0, height = 0;
    ASSERT_EQ(DecodeJpegFromMemory(area.data(), &width, &height, jpeg.data(), static_cast<std::int32_t>(jpeg.size())),
              1);
    Window window;
    ShowFrame(window.dc, area.data(), width, height);
    ExpectShown(window, area, 320, 240, 220);
    const std::vector<std::uint32_t> pixels = window.Pixels();
    for (int y = 20; y < 220; y += 40) {
        for (int x = 20; x < 240; x += 40) {
            const Rgb colour = BlockColourAt(x, y, 320, 40);
            const std::uint32_t shown = pixels[static_cast<std::size_t>(y) * 240 + x];
            EXPECT_NEAR(shown >> 16 & 0xFF, colour[0], 8) << x << "," << y;
            EXPECT_NEAR(shown >> 8 & 0xFF, colour[1], 8) << x << "," << y;
            EXPECT_NEAR(shown & 0xFF, colour[2], 8) << x << "," << y;
        }
    }
}

}  // namespace

namespace {

// The window after a blit of the whole section, padding columns too, from a memory context.
std::vector<std::uint32_t> BlitWhole(HBITMAP bitmap, int w, int h, int surfaceW) {
    auto surface = std::make_shared<WindowSurface>(surfaceW, h);
    HDC windowDc = CreateWindowDC(surface);
    HDC memoryDc = CreateCompatibleDC(nullptr);
    HGDIOBJ displaced = SelectObject(memoryDc, bitmap);
    BitBlt(windowDc, 0, 0, w, h, memoryDc, 0, 0, SRCCOPY);
    SelectObject(memoryDc, displaced);
    DeleteDC(memoryDc);
    std::vector<std::uint32_t> copy;
    surface->Read([&](const std::uint32_t* pixels, int width, int height, int, int, int, int) {
        copy.assign(pixels, pixels + static_cast<std::size_t>(width) * height);
    });
    return copy;
}

}  // namespace

// The section whose picture is the decoder's rows as they lie (the display's one pass)
// shows what the section filled from them shows, the zero padding of a width that is no
// multiple of 4 included; the filled section's bytes are those of the rows tests above.
TEST(DibSurface, PictureRowsShowAsTheFilledSection) {
    for (const int width : {1, 13, 240, 318, 321}) {
        const int height = 7;
        const std::vector<unsigned char> rgb = CameraScene(width, height);
        DibSurface filled;
        filled.DibSetFromRgb(rgb.data(), width, height);
        DibSurface rows;
        rows.DibCreate(width, height);
        ASSERT_NE(filled.bitmap, nullptr);
        ASSERT_EQ(SetDIBPictureRows(rows.bitmap, rgb.data(), width, height), TRUE);
        EXPECT_EQ(SetDIBPictureRows(rows.bitmap, rgb.data(), width, height + 1), FALSE);
        EXPECT_EQ(SetDIBPictureRows(rows.bitmap, rgb.data(), filled.rowPixels + 1, height), FALSE);
        const int surfaceW = filled.rowPixels + 2;
        EXPECT_EQ(BlitWhole(rows.bitmap, filled.rowPixels, height, surfaceW),
                  BlitWhole(filled.bitmap, filled.rowPixels, height, surfaceW))
            << "width " << width;
    }
}
