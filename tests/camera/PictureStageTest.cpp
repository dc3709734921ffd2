// The picture stage fed pictures that a source decoded itself (a video road): rows of
// red-green-blue or of Y'CbCr 4:2:0, with padded strides, scaled into the block; the
// listener gets the picture's size and the source's own record; the rate counts it.
#include "camera/PictureStage.h"
#include "platform/Gdi.h"
#include "platform/WindowSurface.h"
#include "tests/support/JpegFixture.h"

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
