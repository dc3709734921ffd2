// The picture stage fed pictures that a source decoded itself (a video road): rows of
// red-green-blue or of Y'CbCr 4:2:0, with padded strides, scaled into the block; the
// listener gets the picture's size and the source's own record; the rate counts it.
// And JPEGs for a listener that wants the whole picture's rows: the camera road's one
// decode hands them over, the http road's and a grey picture's leave them to it.
#include "camera/PictureStage.h"
#include "platform/Gdi.h"
#include "platform/WindowSurface.h"
#include "tests/support/JpegFixture.h"
#include "tests/support/StderrFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Listener : PictureListener {
    void PictureReceived(const ReceivedPicture& picture) override {
        width = picture.width;
        height = picture.height;
        packet = picture.decoded != nullptr ? picture.decoded->packet : nullptr;
        ++count;
    }
    int width = 0, height = 0, count = 0;
    const void* packet = nullptr;
};

struct Planes {
    std::vector<unsigned char> y, cb, cr;
    int yStride = 0, cStride = 0;
};

// BT.601 in video range, with strides padded past the rows.
Planes ToYuv420(const std::vector<unsigned char>& rgb, int width, int height) {
    Planes planes;
    planes.yStride = width + 32;
    planes.cStride = (width + 1) / 2 + 16;
    planes.y.assign(static_cast<std::size_t>(planes.yStride) * height, 0);
    planes.cb.assign(static_cast<std::size_t>(planes.cStride) * ((height + 1) / 2), 0);
    planes.cr = planes.cb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            const double r = p[0], g = p[1], b = p[2];
            const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
            planes.y[static_cast<std::size_t>(y) * planes.yStride + x] =
                static_cast<unsigned char>(std::lround(16 + luma * 219 / 255));
            if (x % 2 == 0 && y % 2 == 0) {
                const std::size_t at = static_cast<std::size_t>(y / 2) * planes.cStride + x / 2;
                planes.cb[at] = static_cast<unsigned char>(std::lround(128 + (b - luma) / 1.772 * 224 / 255));
                planes.cr[at] = static_cast<unsigned char>(std::lround(128 + (r - luma) / 1.402 * 224 / 255));
            }
        }
    return planes;
}

TEST(PictureStage, DecodedPicturesAreScaledIntoTheBlockInTheirColours) {
    constexpr int W = 640, H = 480, Block = 80;
    const std::vector<unsigned char> rgb = ColourBlocks(W, H, Block);
    const Planes yuv = ToYuv420(rgb, W, H);
    std::vector<unsigned char> padded(static_cast<std::size_t>(W * 3 + 12) * H);
    for (int y = 0; y < H; ++y)
        std::copy_n(&rgb[static_cast<std::size_t>(y) * W * 3], W * 3,
                    &padded[static_cast<std::size_t>(y) * (W * 3 + 12)]);

    for (const auto format : {DecodedPicture::Format::Rgb24, DecodedPicture::Format::Yuv420}) {
        const bool planar = format == DecodedPicture::Format::Yuv420;
        SCOPED_TRACE(planar ? "Y'CbCr 4:2:0" : "RGB");
        const auto surface = std::make_shared<WindowSurface>(320, 240);
        surface->SetBackground(0xFF102030u);
        FrameOutput output;
        Listener listener;
        StreamStatus status;
        status.Connected(StreamStatus::Clock::now());
        CameraOutlet outlet;
        outlet.windowDc = CreateWindowDC(surface);
        outlet.output = &output;
        outlet.listener = &listener;
        outlet.status = &status;
        PictureStage stage(outlet);

        DecodedPicture picture;
        picture.format = format;
        picture.width = W;
        picture.height = H;
        const int packet = 7;
        picture.packet = &packet;
        picture.arrived = StreamStatus::Clock::now();
        if (planar) {
            picture.planes[0] = yuv.y.data(), picture.planes[1] = yuv.cb.data(), picture.planes[2] = yuv.cr.data();
            picture.strides[0] = yuv.yStride, picture.strides[1] = picture.strides[2] = yuv.cStride;
        } else {
            picture.planes[0] = padded.data();
            picture.strides[0] = W * 3 + 12;
        }
        ASSERT_TRUE(stage.TakeDecoded(picture));
        EXPECT_EQ(listener.count, 1);
        EXPECT_EQ(listener.width, W);
        EXPECT_EQ(listener.height, H);
        EXPECT_EQ(listener.packet, &packet);
        EXPECT_GT(status.Read(StreamStatus::Clock::now()).picturesPerSecond, 0.0);

        // 640 x 480 fits the block as 240 x 180 at (0, 20): each colour block is 30 x 30.
        surface->Read([&](const std::uint32_t* pixels, int width, int, int, int, int, int) {
            EXPECT_EQ(pixels[5 * width + 5], 0xFF102030u) << "the background above the picture";
            for (int by = 0; by < H / Block; ++by)
                for (int bx = 0; bx < W / Block; ++bx) {
                    const Rgb want = BlockColourAt(bx * Block, by * Block, W, Block);
                    const std::uint32_t have = pixels[(20 + by * 30 + 15) * width + bx * 30 + 15];
                    const int got[3] = {static_cast<int>(have >> 16 & 0xFF), static_cast<int>(have >> 8 & 0xFF),
                                        static_cast<int>(have & 0xFF)};
                    for (int c = 0; c < 3; ++c)
                        EXPECT_NEAR(got[c], want[c], 4) << "block " << bx << "," << by << " component " << c;
                }
        });
    }
}

TEST(PictureStage, ADecodedPictureWithoutRowsIsNotShown) {
    FrameOutput output;
    StreamStatus status;
    const auto now = StreamStatus::Clock::now();
    status.Connected(now);
    CameraOutlet outlet;
    outlet.output = &output;
    outlet.status = &status;
    PictureStage stage(outlet);
    DecodedPicture picture;
    picture.width = 320;
    picture.height = 240;
    picture.arrived = now + std::chrono::seconds(1);
    EXPECT_FALSE(stage.TakeDecoded(picture));
    const StreamStatus::Reading reading = status.Read(now + StreamStatus::StallLimit + std::chrono::milliseconds(500));
    EXPECT_TRUE(reading.notShown);
    EXPECT_EQ(reading.picturesPerSecond, 0.0);
}

}  // namespace

// A source's own block of the fit's size is drawn as it is; one of another size is not
// used, and the planes are scaled as ever.
TEST(PictureStage, ASourcesOwnBlockIsDrawnAsItIsWhenItHasTheFitsSize) {
    constexpr int W = 640, H = 480;
    const std::vector<unsigned char> rgb(static_cast<std::size_t>(W) * H * 3, 200);  // grey planes
    struct Case {
        const char* name;
        int blockWidth, blockHeight;
        std::uint32_t centre;
    };
    for (const Case& c : {Case{"the fit's size", 240, 180, 0xFF0A1464u}, Case{"another size", 120, 90, 0xFFC8C8C8u}}) {
        SCOPED_TRACE(c.name);
        const auto surface = std::make_shared<WindowSurface>(320, 240);
        FrameOutput output;
        StreamStatus status;
        status.Connected(StreamStatus::Clock::now());
        CameraOutlet outlet;
        outlet.windowDc = CreateWindowDC(surface);
        outlet.output = &output;
        outlet.status = &status;
        PictureStage stage(outlet);
        std::vector<unsigned char> block(static_cast<std::size_t>(c.blockWidth) * c.blockHeight * 3);
        for (std::size_t i = 0; i < block.size(); i += 3)
            block[i] = 10, block[i + 1] = 20, block[i + 2] = 100;
        DecodedPicture picture;
        picture.format = DecodedPicture::Format::Rgb24;
        picture.width = W;
        picture.height = H;
        picture.planes[0] = rgb.data();
        picture.strides[0] = W * 3;
        picture.blockRgb = block.data();
        picture.blockWidth = c.blockWidth;
        picture.blockHeight = c.blockHeight;
        picture.arrived = StreamStatus::Clock::now();
        ASSERT_TRUE(stage.TakeDecoded(picture));
        surface->Read([&](const std::uint32_t* pixels, int width, int, int, int, int, int) {
            EXPECT_EQ(pixels[(20 + 90) * width + 120], c.centre);
        });
    }
}

namespace {

// Keeps the rows and the bytes it was handed, while it wants rows.
struct RowsListener : PictureListener {
    void PictureReceived(const ReceivedPicture& picture) override {
        ++count;
        width = picture.width;
        height = picture.height;
        jpegBytes = picture.jpegBytes;
        rgb.clear();
        if (picture.rgb != nullptr)
            rgb.assign(picture.rgb, picture.rgb + static_cast<std::size_t>(width) * height * 3);
    }
    bool WantsRows() const override { return wants; }
    bool wants = true;
    int count = 0, width = 0, height = 0;
    std::size_t jpegBytes = 0;
    std::vector<unsigned char> rgb;
};

// The block's area as Show was handed it, top-left (width - 80) x (height - 20).
struct BlockOutput : FrameOutput {
    void Show(HDC, const unsigned char* rgbFrame, std::int32_t width, std::int32_t height, std::size_t) override {
        block.clear();
        for (int y = 0; y < height - 20; ++y)
            block.insert(block.end(), rgbFrame + static_cast<std::size_t>(y) * width * 3,
                         rgbFrame + (static_cast<std::size_t>(y) * width + width - 80) * 3);
    }
    void ShowScaled(HDC, const unsigned char*, const ScaledPicture&, std::size_t) override { ++scaled; }
    std::vector<unsigned char> block;
    int scaled = 0;
};

struct Handed {
    bool shown = false;
    RowsListener listener;
    std::vector<unsigned char> block;
    std::vector<std::string> lines;
    int scaled = 0;
};

Handed Take(std::vector<unsigned char> jpeg, PictureStage::Framing framing, bool wantsRows) {
    const std::size_t length = jpeg.size();
    jpeg.resize(length + 2);
    Handed handed;
    handed.listener.wants = wantsRows;
    BlockOutput output;
    StreamStatus status;
    status.Connected(StreamStatus::Clock::now());
    CameraOutlet outlet;
    outlet.output = &output;
    outlet.listener = &handed.listener;
    outlet.status = &status;
    PictureStage stage(outlet);
    StderrFixture errors;
    handed.shown = stage.TakeJpeg(jpeg.data(), length, framing, StreamStatus::Clock::now());
    handed.lines = errors.Lines();
    handed.block = output.block;
    handed.scaled = output.scaled;
    return handed;
}

// The camera road's one decode gives the window libjpeg's own whole picture (maxdiff 0)
// while the block's pixels and the decoder's lines stay those of the block's decode
// alone, also for a frame cut short below the block (which warns, and is not handed on).
TEST(PictureStageRows, TheCameraRoadsDecodeHandsTheWholePictureOnUnchanged) {
    JpegOptions options;
    options.samples = CameraScene(320, 240, 3);
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut below the block" : "whole");
        JpegOptions frame = options;
        frame.keepScanFraction = cut ? 0.97 : 1.0;
        const std::vector<unsigned char> jpeg = MakeJpeg(frame);
        const Handed alone = Take(jpeg, PictureStage::Framing::TopLeft, false);
        const Handed shared = Take(jpeg, PictureStage::Framing::TopLeft, true);
        ASSERT_TRUE(alone.shown);
        ASSERT_TRUE(shared.shown);
        EXPECT_TRUE(alone.listener.rgb.empty());
        EXPECT_EQ(shared.block, alone.block);
        EXPECT_EQ(shared.lines, alone.lines);
        EXPECT_EQ(cut, !shared.lines.empty());
        if (cut) {
            // Shown, but with no end-of-image marker not handed on.
            EXPECT_EQ(shared.listener.count, 0);
            continue;
        }
        ASSERT_EQ(shared.listener.width, 320);
        ASSERT_EQ(shared.listener.height, 240);
        ASSERT_EQ(shared.listener.rgb.size(), std::size_t{320 * 240 * 3});
        std::vector<unsigned char> reference(320 * 240 * 3);
        ASSERT_EQ(BareLibjpegDecode(jpeg.data(), jpeg.size(), reference.data()), reference.size());
        int differ = 0;
        for (std::size_t i = 0; i < reference.size(); ++i)
            differ += reference[i] != shared.listener.rgb[i];
        EXPECT_EQ(differ, 0);
    }
}

// Where the block's decode does not read the whole picture as it is, the listener gets
// the JPEG alone and decodes it itself: the http road (decoded at the block's scale) and
// a grey picture (one byte a pixel).
TEST(PictureStageRows, OtherPicturesAreHandedAsTheirBytesAlone) {
    JpegOptions vga;
    vga.width = 640, vga.height = 480;
    vga.samples = CameraScene(640, 480, 2);
    const Handed http = Take(MakeJpeg(vga), PictureStage::Framing::Fit, true);
    ASSERT_TRUE(http.shown);
    EXPECT_EQ(http.scaled, 1);
    EXPECT_EQ(http.listener.width, 640);
    EXPECT_GT(http.listener.jpegBytes, 0u);
    EXPECT_TRUE(http.listener.rgb.empty());

    JpegOptions grey;
    grey.components = 1;
    grey.samples = GreyRamp(320, 240);
    const Handed greyed = Take(MakeJpeg(grey), PictureStage::Framing::TopLeft, true);
    ASSERT_TRUE(greyed.shown);
    EXPECT_EQ(greyed.listener.count, 1);
    EXPECT_GT(greyed.listener.jpegBytes, 0u);
    EXPECT_TRUE(greyed.listener.rgb.empty());
}

}  // namespace
