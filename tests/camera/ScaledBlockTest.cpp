// The HTTP road's block: where a picture of any size goes, and what is drawn.
#include "camera/ScaledBlock.h"
#include "platform/WindowSurface.h"
#include "tests/support/NamedRows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <ostream>
#include <vector>

namespace {

struct FitRow {
    const char* name;
    int width, height;
    BlockFit fit;
    friend void PrintTo(const FitRow& row, std::ostream* out) { *out << row.name; }
};

class BlockFits : public testing::TestWithParam<FitRow> {};

TEST_P(BlockFits, KeepTheAspectAndCentre) {
    const BlockFit fit = FitInBlock(GetParam().width, GetParam().height);
    EXPECT_EQ(fit.x, GetParam().fit.x);
    EXPECT_EQ(fit.y, GetParam().fit.y);
    EXPECT_EQ(fit.width, GetParam().fit.width);
    EXPECT_EQ(fit.height, GetParam().fit.height);
}

// The side that limits the scale fills the 240 x 220 block and the other follows, rounded down:
// 1280 x 720 gives 240 * 720 / 1280 = 135 rows, and (220 - 135) / 2 = 42 above them. Small
// pictures are enlarged. A side that would round to 0, as for 4096 x 1, becomes 1, while a picture
// without a positive size gives an all-zero fit.
const FitRow fitRows[] = {
    {"Camera320x240", 320, 240, {0, 20, 240, 180}},
    {"Hd1280x720", 1280, 720, {0, 42, 240, 135}},
    {"ExactlyTheBlock", 240, 220, {0, 0, 240, 220}},
    {"SmallerThanTheBlock", 120, 110, {0, 0, 240, 220}},
    {"Portrait", 100, 400, {92, 0, 55, 220}},
    {"Largest4096Square", 4096, 4096, {10, 0, 220, 220}},
    {"OnePixel", 1, 1, {10, 0, 220, 220}},
    {"OneRowVeryWide", 4096, 1, {0, 109, 240, 1}},
    {"OneColumnVeryTall", 1, 4096, {119, 0, 1, 220}},
    {"NoPicture", 0, 0, {0, 0, 0, 0}},
    {"NegativeWidth", -320, 240, {0, 0, 0, 0}},
};

INSTANTIATE_TEST_SUITE_P(Rows, BlockFits, testing::ValuesIn(fitRows), RowName());

constexpr std::uint32_t Background = 0xFF336699u;
// What a pixel reads as when no draw has reached it. It differs from Background, so a filled band
// can be told from a place left alone.
constexpr std::uint32_t Untouched = 0xFF000000u;

// Copies the one pixel out inside the callback, so no pointer is kept after Read. Rows count from
// the top, and x and y must lie within the surface.
std::uint32_t PixelAt(const WindowSurface& surface, int x, int y) {
    std::uint32_t pixel = 0;
    surface.Read(
        [&](const std::uint32_t* pixels, int width, int, int, int, int, int) { pixel = pixels[y * width + x]; });
    return pixel;
}

// The surface is larger than the block by 80 columns and 20 rows, which leaves room to catch
// drawing beyond it. surface must stay declared before dc: members are initialised in that order,
// and dc is made from it.
class ScaledShow : public testing::Test {
protected:
    ScaledShow() : surface(std::make_shared<WindowSurface>(320, 240)), dc(CreateWindowDC(surface)) {
        surface->SetBackground(Background);
    }
    std::shared_ptr<WindowSurface> surface;
    HDC dc;
};

TEST_F(ScaledShow, FillsTheBlockAroundThePictureWithTheBackground) {
    // 320 x 240 of one red: 240 x 180 at (0, 20), bands of background above and below.
    std::vector<unsigned char> red(320 * 240 * 3, 0);
    for (std::size_t i = 0; i < red.size(); i += 3)
        red[i] = 255;
    ShowFrameScaled(dc, red.data(), 320, 240, 3, red.size());
    EXPECT_EQ(PixelAt(*surface, 120, 19), Background);
    EXPECT_EQ(PixelAt(*surface, 0, 20), 0xFFFF0000u);
    EXPECT_EQ(PixelAt(*surface, 239, 199), 0xFFFF0000u);
    EXPECT_EQ(PixelAt(*surface, 120, 200), Background);
    EXPECT_EQ(PixelAt(*surface, 240, 100), Untouched) << "nothing beyond the block";
    EXPECT_EQ(PixelAt(*surface, 100, 220), Untouched);

    // A tall picture leaves bands left and right of it, the whole height.
    std::vector<unsigned char> green(110 * 220 * 3, 0);
    for (std::size_t i = 1; i < green.size(); i += 3)
        green[i] = 255;
    ShowFrameScaled(dc, green.data(), 110, 220, 3, green.size());
    const BlockFit place = FitInBlock(110, 220);
    ASSERT_GT(place.x, 0);
    for (const int y : {0, 110, 219}) {
        EXPECT_EQ(PixelAt(*surface, place.x - 1, y), Background) << y;
        EXPECT_EQ(PixelAt(*surface, place.x, y), 0xFF00FF00u) << y;
        EXPECT_EQ(PixelAt(*surface, place.x + place.width - 1, y), 0xFF00FF00u) << y;
        EXPECT_EQ(PixelAt(*surface, place.x + place.width, y), Background) << y;
        EXPECT_EQ(PixelAt(*surface, 0, y), Background) << y;
        EXPECT_EQ(PixelAt(*surface, 239, y), Background) << y;
    }
}

TEST_F(ScaledShow, GreyPictureIsShownGrey) {
    std::vector<unsigned char> grey(240 * 220, 77);
    // The picture has exactly the block's size, so nothing is scaled and both far corners must
    // hold 77, which is 4D in hex, in all three channels.
    ShowFrameScaled(dc, grey.data(), 240, 220, 1, grey.size());
    EXPECT_EQ(PixelAt(*surface, 0, 0), 0xFF4D4D4Du);
    EXPECT_EQ(PixelAt(*surface, 239, 219), 0xFF4D4D4Du);
}

TEST_F(ScaledShow, DrawsNothingForWhatItCannotRead) {
    // Large enough for four components, so the first call can be refused only for their number.
    // Each later call also has one thing wrong: the second is given 9215 bytes where 64 * 48 * 3
    // needs 9216.
    std::vector<unsigned char> frame(64 * 48 * 4, 200);
    ShowFrameScaled(dc, frame.data(), 64, 48, 4, frame.size());     // four components
    ShowFrameScaled(dc, frame.data(), 64, 48, 3, 64 * 48 * 3 - 1);  // past the area
    ShowFrameScaled(dc, frame.data(), 0, 48, 3, frame.size());      // no size
    ShowFrameScaled(dc, nullptr, 64, 48, 3, frame.size());
    surface->Read([](const std::uint32_t*, int, int, int, int, int w, int h) { EXPECT_EQ(w * h, 0); });
}

// The wide adds and the plain ones give the same block, byte for byte, and both the
// straight pixel-by-pixel means, for pictures of any shape: odd widths whose last columns go the plain way, one pixel, the widest, and
// one tall enough that a column's sum outgrows 16 bits.
struct SumsRow {
    const char* name;
    int width, height, components;
    friend void PrintTo(const SumsRow& row, std::ostream* out) { *out << row.name; }
};

class RowSumWays : public testing::TestWithParam<SumsRow> {};

// The block pixel by pixel, the slow and obvious way: each one the rounded mean of the
// picture pixels [i * size / n, max((i + 1) * size / n, that + 1)) on either side.
std::vector<unsigned char> StraightMeans(const std::vector<unsigned char>& frame, int w, int h, int components,
                                         const BlockFit& fit, std::size_t stride, unsigned char fill) {
    // Bytes outside the picture keep the fill value, so comparing whole buffers also catches a
    // stray write into the bands or the spare bytes at a row's end.
    std::vector<unsigned char> dib(stride * BlockHeight, fill);
    // Shrinking 640 columns to 240, column 1 averages [2, 5). Enlarging 120 to 240, columns 0 and
    // 1 both take [0, 1): the lower bound of one pixel keeps a span from being empty and count
    // from being zero.
    const auto span = [](int i, int n, int size) {
        const int first = static_cast<int>(std::int64_t{i} * size / n);
        return std::pair<int, int>(first, std::max(static_cast<int>(std::int64_t{i + 1} * size / n), first + 1));
    };
    for (int j = 0; j < fit.height; ++j) {
        const auto [top, bottom] = span(j, fit.height, h);
        for (int i = 0; i < fit.width; ++i) {
            const auto [left, right] = span(i, fit.width, w);
            const std::uint64_t count = static_cast<std::uint64_t>((right - left) * (bottom - top));
            for (int c = 0; c < 3; ++c) {
                const int channel = components == 3 ? 2 - c : 0;  // blue-green-red from red-green-blue
                std::uint64_t sum = 0;
                for (int y = top; y < bottom; ++y)
                    for (int x = left; x < right; ++x)
                        sum += frame[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                                      static_cast<std::size_t>(x)) *
                                         static_cast<std::size_t>(components) +
                                     static_cast<std::size_t>(channel)];
                // Rows are stored bottom up: with fit.y 20, the picture's top row goes to row 219
                // - 20 = 199. Adding count / 2 rounds to nearest, so a sum of 10 over 6 pixels
                // gives 13 / 6 = 2.
                dib[static_cast<std::size_t>(BlockHeight - 1 - (fit.y + j)) * stride +
                    static_cast<std::size_t>(fit.x + i) * 3 + static_cast<std::size_t>(c)] =
                    static_cast<unsigned char>((sum + count / 2) / count);
            }
        }
    }
    return dib;
}

TEST_P(RowSumWays, GiveTheSameBytes) {
    const SumsRow& row = GetParam();
    std::vector<unsigned char> frame(static_cast<std::size_t>(row.width) * static_cast<std::size_t>(row.height) *
                                     static_cast<std::size_t>(row.components));
    std::uint32_t seed = 12345;
    for (unsigned char& byte : frame) {
        // A fixed sequence, the same on each run. The byte is taken from the high bits because the
        // low bits of such a generator repeat in short cycles.
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<unsigned char>(seed >> 23);
    }
    // The right half white, so that a sum carried wrong in 16 bits shows.
    const std::size_t rowBytes = static_cast<std::size_t>(row.width) * static_cast<std::size_t>(row.components);
    for (std::size_t k = 0; k < frame.size(); ++k)
        if (k % rowBytes >= rowBytes / 2)
            frame[k] = 255;
    const BlockFit fit = FitInBlock(row.width, row.height);
    // 724 bytes a row where the pixels need 720, so code that stepped by the width instead of the
    // stride would put rows in the wrong place.
    const std::size_t stride = BlockWidth * 3 + 4;
    std::vector<unsigned char> plain(stride * BlockHeight, 9), wide(stride * BlockHeight, 9);
    ScaleIntoBlock(frame.data(), row.width, row.height, row.components, fit, plain.data(), stride, RowSums::Plain);
    EXPECT_TRUE(plain == StraightMeans(frame, row.width, row.height, row.components, fit, stride, 9));
    // The plain way has been checked against the straight means by now, so that part runs on any
    // processor. GTEST_SKIP returns from the test, which keeps the AVX2 call below from running
    // where it is not supported.
    if (!HasRowSums(RowSums::Avx2))
        GTEST_SKIP() << "this processor has no AVX2";
    ScaleIntoBlock(frame.data(), row.width, row.height, row.components, fit, wide.data(), stride, RowSums::Avx2);
    EXPECT_TRUE(plain == wide);
}

const SumsRow sumsRows[] = {
    {"Camera640x480", 640, 480, 3},
    // What a scaled decode leaves: less than twice the block's place across.
    {"ScaledDecode320x240", 320, 240, 3},
    {"JustOverItsPlace242x182", 242, 182, 3},
    {"OddWidth333x241", 333, 241, 3},
    {"OddWidthGrey333x241", 333, 241, 1},
    {"NarrowerThanAStep", 7, 5, 3},
    {"OnePixel", 1, 1, 3},
    {"SmallerThanTheBlock", 120, 110, 3},
    {"Portrait", 100, 400, 3},
    {"Widest4096", 4096, 64, 3},
    {"WidestGrey4097", 4097, 33, 1},
    {"TallerThan16BitSums", 40, 70000, 1},
};

INSTANTIATE_TEST_SUITE_P(Rows, RowSumWays, testing::ValuesIn(sumsRows), RowName());

}  // namespace
