// The decodes that go only as far and as large as a picture is shown: the camera road's
// top-left block against a whole decode (the same pixels, the same outcome, the same
// lines on standard error), the scale chosen to cover a box, and four-ink pictures.
#include "camera/FrameDecoder.h"
#include "camera/PictureStage.h"
#include "camera/RgbArea.h"
#include "tests/support/JpegFixture.h"
#include "tests/support/NamedRows.h"
#include "tests/support/StderrFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr unsigned char Fill = 0x5A;

struct Outcome {
    int result = -1;
    std::int32_t width = -7, height = -7;
    std::vector<unsigned char> area;
    std::vector<std::string> lines;
};

Outcome DecodeOnce(std::vector<unsigned char> jpeg, std::int32_t length, bool topLeft) {
    jpeg.resize(jpeg.size() + 2);  // the decoder's room behind the data
    Outcome out;
    out.area.assign(RgbFrameCapacity, Fill);
    StderrFixture errors;
    out.result =
        topLeft
            ? DecodeJpegTopLeft(out.area.data(), &out.width, &out.height, jpeg.data(), length, RgbFrameCapacity, 80, 20)
            : DecodeJpegFromMemory(out.area.data(), &out.width, &out.height, jpeg.data(), length, RgbFrameCapacity);
    out.lines = errors.Lines();
    return out;
}

JpegOptions Scene(int width = 320, int height = 240) {
    JpegOptions options;
    options.width = width;
    options.height = height;
    options.samples = CameraScene(width, height, 4);
    return options;
}

std::vector<unsigned char> Make(const std::function<void(JpegOptions&)>& change) {
    JpegOptions options = Scene();
    change(options);
    return MakeJpeg(options);
}

// The frame with a second frame header before its end marker: an error once all rows are in.
std::vector<unsigned char> TwoFrameHeaders() {
    std::vector<unsigned char> jpeg = MakeJpeg(Scene());
    std::size_t sof = 2;
    while (!(jpeg[sof] == 0xFF && jpeg[sof + 1] == 0xC0))
        sof += 2 + (static_cast<std::size_t>(jpeg[sof + 2]) << 8 | jpeg[sof + 3]);
    const std::size_t length = 2 + (static_cast<std::size_t>(jpeg[sof + 2]) << 8 | jpeg[sof + 3]);
    const std::vector<unsigned char> header(jpeg.begin() + static_cast<std::ptrdiff_t>(sof),
                                            jpeg.begin() + static_cast<std::ptrdiff_t>(sof + length));
    jpeg.insert(jpeg.end() - 2, header.begin(), header.end());
    return jpeg;
}

// Scan data damaged below the block's rows: the decoder's warning comes from rows that
// the block does not show.
std::vector<unsigned char> DamagedNearTheEnd() {
    std::vector<unsigned char> jpeg = MakeJpeg(Scene());
    for (std::size_t i = jpeg.size() - 40; i < jpeg.size() - 20; ++i)
        if (jpeg[i] != 0xFF && jpeg[i - 1] != 0xFF)
            jpeg[i] = static_cast<unsigned char>(jpeg[i] * 7 + 1);
    jpeg.insert(jpeg.end() - 2, {0xFF, 0xD0, 0x00, 0x00});  // a stray marker and junk
    return jpeg;
}

// A comment segment between the scan and the end marker: read past by the source,
// which says so on standard error.
std::vector<unsigned char> CommentAfterTheScan() {
    std::vector<unsigned char> jpeg = MakeJpeg(Scene());
    jpeg.insert(jpeg.end() - 2, {0xFF, 0xFE, 0x00, 0x06, 'a', 'b', 'c', 'd'});
    return jpeg;
}

struct FrameRow {
    const char* name;
    std::vector<unsigned char> jpeg;
    std::int32_t length = -1;  // -1: all of it
    int components = 3;
    friend void PrintTo(const FrameRow& row, std::ostream* out) { *out << row.name; }
};

class TopLeftDecode : public testing::TestWithParam<FrameRow> {};

// The block's pixels (maxdiff 0), the outcome, the size and every line on standard error
// are a whole decode's, for the camera's frames and the bad frames alike.
TEST_P(TopLeftDecode, ShowsWhatAWholeDecodeShowsAndSaysTheSame) {
    const FrameRow& row = GetParam();
    ASSERT_FALSE(row.jpeg.empty());
    const auto length = row.length < 0 ? static_cast<std::int32_t>(row.jpeg.size()) : row.length;
    const Outcome whole = DecodeOnce(row.jpeg, length, false);
    const Outcome block = DecodeOnce(row.jpeg, length, true);
    EXPECT_EQ(block.result, whole.result);
    EXPECT_EQ(block.width, whole.width);
    EXPECT_EQ(block.height, whole.height);
    EXPECT_EQ(block.lines, whole.lines);
    if (whole.width <= 0)
        return;
    const std::size_t stride = static_cast<std::size_t>(whole.width) * static_cast<std::size_t>(row.components);
    const std::size_t shown = static_cast<std::size_t>(std::max(whole.width - 80, 0)) * row.components;
    int differ = 0;
    for (int y = 0; y < whole.height - 20; ++y)
        for (std::size_t x = 0; x < shown; ++x)
            differ += whole.area[y * stride + x] != block.area[y * stride + x];
    EXPECT_EQ(differ, 0) << "bytes of the block that differ from a whole decode's";
}

INSTANTIATE_TEST_SUITE_P(
    Frames, TopLeftDecode,
    testing::Values(FrameRow{"CameraScene", MakeJpeg(Scene())},
                    FrameRow{"ColourBlocks", Make([](JpegOptions& o) { o.samples = ColourBlocks(320, 240, 40); })},
                    FrameRow{"FullChroma", Make([](JpegOptions& o) { o.fullChroma = true; })},
                    FrameRow{"HalfWidthChroma", Make([](JpegOptions& o) { o.halfWidthChroma = true; })},
                    FrameRow{"HalfWidthChromaCut", Make([](JpegOptions& o) {
                                 o.halfWidthChroma = true;
                                 o.keepScanFraction = 0.95;
                             })},
                    FrameRow{"Progressive", Make([](JpegOptions& o) { o.progressive = true; })},
                    FrameRow{"Grey", Make([](JpegOptions& o) {
                                 o.components = 1;
                                 o.samples = GreyRamp(320, 240);
                             }),
                             -1, 1},
                    FrameRow{"Comment", Make([](JpegOptions& o) { o.comment.assign(300, 'c'); })},
                    FrameRow{"CutInTheBlockRows", Make([](JpegOptions& o) { o.keepScanFraction = 0.4; })},
                    FrameRow{"CutBelowTheBlock", Make([](JpegOptions& o) { o.keepScanFraction = 0.97; })},
                    FrameRow{"DamagedBelowTheBlock", DamagedNearTheEnd()},
                    FrameRow{"TwoFrameHeaders", TwoFrameHeaders()},
                    FrameRow{"CommentAfterTheScan", CommentAfterTheScan()},
                    FrameRow{"TooLargeForTheArea", MakeJpeg(Scene(640, 480))},
                    FrameRow{"NarrowerThanTheCut", MakeJpeg(Scene(64, 48))},
                    FrameRow{"OddSize", MakeJpeg(Scene(203, 97))}, FrameRow{"EmptyData", {0x12, 0x34}, 0},
                    FrameRow{"GifHeader", {'G', 'I', 'F', '8', '9', 'a', 0, 0}},
                    FrameRow{"CommentRunningPastTheEnd", {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x10, 'a', 'b'}}),
    RowName());

// Only the block is converted: the area past its columns and below its rows keeps what
// it held.
TEST(TopLeftDecodeArea, LeavesWhatTheBlockDoesNotShow) {
    const std::vector<unsigned char> jpeg = MakeJpeg(Scene());
    const Outcome block = DecodeOnce(jpeg, static_cast<std::int32_t>(jpeg.size()), true);
    ASSERT_EQ(block.result, 1);
    int written = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            if (y >= 220 || x >= 240)
                for (int c = 0; c < 3; ++c)
                    written += block.area[(static_cast<std::size_t>(y) * 320 + x) * 3 + c] != Fill;
    EXPECT_EQ(written, 0);
}

struct ScaleRow {
    const char* name;
    int width, height;
    int boxWidth, boxHeight, maxEighths;
    int decodedWidth, decodedHeight;
    friend void PrintTo(const ScaleRow& row, std::ostream* out) { *out << row.name; }
};

class CoveringDecode : public testing::TestWithParam<ScaleRow> {};

TEST_P(CoveringDecode, TakesTheSmallestScaleThatCoversTheFit) {
    const ScaleRow& row = GetParam();
    std::vector<unsigned char> jpeg = MakeJpeg(Scene(row.width, row.height));
    jpeg.resize(jpeg.size() + 2);
    RgbArea area;
    ScaledPicture picture;
    StderrFixture errors;
    ASSERT_EQ(DecodeJpegCovering(area, &picture, jpeg.data(), static_cast<std::int32_t>(jpeg.size() - 2), row.boxWidth,
                                 row.boxHeight, row.maxEighths),
              1);
    EXPECT_TRUE(errors.Lines().empty());
    EXPECT_EQ(picture.width, row.decodedWidth);
    EXPECT_EQ(picture.height, row.decodedHeight);
    EXPECT_EQ(picture.fullWidth, row.width);
    EXPECT_EQ(picture.fullHeight, row.height);
    EXPECT_EQ(picture.components, 3);
}

// Below 8/8 only the fast scales: 3/8 and 6/8 cost as much as a whole decode or more.
INSTANTIATE_TEST_SUITE_P(Sizes, CoveringDecode,
                         testing::Values(ScaleRow{"VgaAtFourEighths", 640, 480, 240, 220, 16, 320, 240},
                                         ScaleRow{"QuarterOfTheWindow", 1280, 960, 320, 240, 8, 320, 240},
                                         ScaleRow{"CameraSizeWhole", 320, 240, 240, 220, 16, 320, 240},
                                         ScaleRow{"HdAtTwoEighths", 1280, 720, 240, 220, 16, 320, 180},
                                         ScaleRow{"SmallEnlargedByTheTransform", 160, 120, 240, 220, 16, 240, 180},
                                         ScaleRow{"TinyStopsAtSixteenEighths", 40, 40, 240, 220, 16, 80, 80},
                                         ScaleRow{"WindowNeverAboveWholeSize", 160, 120, 640, 480, 8, 160, 120},
                                         ScaleRow{"WindowAsLargeAsThePicture", 640, 480, 640, 480, 8, 640, 480},
                                         ScaleRow{"NoBoxIsWholeSize", 320, 240, 0, 0, 16, 320, 240}),
                         RowName());

// Adobe's inverted inks become red, green and blue: with no black ink a pixel's colour
// is its three stored inks, with half the black ink half of them. A picture read as
// inks unturned, or not converted, is far off.
TEST(CoveringDecodeInks, CmykAndYcckPicturesBecomeTheirColours) {
    for (const bool ycck : {false, true}) {
        for (const int black : {255, 128}) {
            SCOPED_TRACE(std::string(ycck ? "YCCK" : "CMYK") + " black " + std::to_string(black));
            const std::vector<unsigned char> rgb = ColourBlocks(64, 64, 32);
            JpegOptions options;
            options.width = options.height = 64;
            options.components = 4;
            options.ycck = ycck;
            options.quality = 95;
            options.fullChroma = true;
            for (std::size_t i = 0; i < rgb.size(); i += 3)
                options.samples.insert(options.samples.end(),
                                       {rgb[i], rgb[i + 1], rgb[i + 2], static_cast<unsigned char>(black)});
            std::vector<unsigned char> jpeg = MakeJpeg(options);
            ASSERT_FALSE(jpeg.empty());
            jpeg.resize(jpeg.size() + 2);
            RgbArea area;
            ScaledPicture picture;
            ASSERT_EQ(DecodeJpegCovering(area, &picture, jpeg.data(), static_cast<std::int32_t>(jpeg.size() - 2), 0, 0),
                      1);
            ASSERT_EQ(picture.components, 3);
            for (int y = 16; y < 64; y += 32)
                for (int x = 16; x < 64; x += 32) {
                    const Rgb colour = BlockColourAt(x, y, 64, 32);
                    const unsigned char* pixel = area.Data() + (static_cast<std::size_t>(y) * 64 + x) * 3;
                    for (int c = 0; c < 3; ++c)
                        EXPECT_NEAR(pixel[c], colour[c] * black / 255, 10) << x << "," << y << " component " << c;
                }
        }
    }
}

// The picture window's own decode: at its size, never above the picture's, colour rows
// for a grey picture too, and silent where the block's decode spoke.
TEST(WindowDecode, DecodesForTheWindowSilently) {
    struct Case {
        const char* name;
        JpegOptions options;
        int boxWidth, boxHeight;
        int width, height;
    };
    JpegOptions cut = Scene(640, 480);
    cut.keepScanFraction = 0.5;
    JpegOptions grey;
    grey.width = 320;
    grey.height = 240;
    grey.components = 1;
    grey.samples = GreyRamp(320, 240);
    JpegOptions inks;
    inks.width = 320;
    inks.height = 240;
    inks.components = 4;
    inks.quality = 95;
    const std::vector<unsigned char> blocks = ColourBlocks(320, 240, 40);
    for (std::size_t i = 0; i < blocks.size(); i += 3)
        inks.samples.insert(inks.samples.end(), {blocks[i], blocks[i + 1], blocks[i + 2], 255});
    const Case cases[] = {{"Cmyk", inks, 320, 240, 320, 240},
                          {"HalfTheWindow", Scene(640, 480), 320, 240, 320, 240},
                          {"NeverAboveThePicture", Scene(640, 480), 1280, 960, 640, 480},
                          {"CutShort", cut, 640, 480, 640, 480},
                          {"Grey", grey, 320, 240, 320, 240}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> jpeg = MakeJpeg(c.options);
        jpeg.resize(jpeg.size() + 2);
        PictureWindow::DecodedRows rows;
        StderrFixture errors;
        ASSERT_TRUE(PictureStage::DecodeForWindow(jpeg.data(), jpeg.size() - 2, c.boxWidth, c.boxHeight, &rows));
        EXPECT_TRUE(errors.Lines().empty());
        EXPECT_EQ(rows.width, c.width);
        EXPECT_EQ(rows.height, c.height);
        EXPECT_EQ(rows.fullWidth, c.options.width);
        EXPECT_EQ(rows.fullHeight, c.options.height);
        const unsigned char* middle =
            rows.rgb + (static_cast<std::size_t>(rows.height / 2) * rows.width + rows.width / 2) * 3;
        if (c.options.components == 4) {
            // The middle of a colour block, away from its edges.
            const Rgb colour = BlockColourAt(180, 140, 320, 40);
            const unsigned char* pixel = rows.rgb + (std::size_t{140} * 320 + 180) * 3;
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(pixel[k], colour[k], 10) << "component " << k;
        }
        if (c.options.components == 1) {
            EXPECT_EQ(middle[0], middle[1]);
            EXPECT_EQ(middle[1], middle[2]);
            EXPECT_NEAR(middle[0], GreyRamp(320, 240)[120 * 320 + 160], 6);
        }
    }
    std::vector<unsigned char> notJpeg = {'G', 'I', 'F', '8', 0, 0};
    PictureWindow::DecodedRows rows;
    StderrFixture errors;
    EXPECT_FALSE(PictureStage::DecodeForWindow(notJpeg.data(), 4, 320, 240, &rows));
    EXPECT_TRUE(errors.Lines().empty());
}

}  // namespace
