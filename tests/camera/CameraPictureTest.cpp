// The whole road from the camera's stream to the window's pixels: the client, the real
// frame decoder and the real display surface, with a loopback camera serving JPEGs
// made here with libjpeg's compressor.
#include "camera/CameraClient.h"
#include "camera/FrameDecoder.h"
#include "platform/Gdi.h"
#include "platform/TextRun.h"
#include "platform/WindowSurface.h"
#include "tests/camera/RecordingOutput.h"
#include "tests/support/ScriptedCamera.h"
#include "tests/support/JpegFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>

#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace {

// A baseline JPEG of a smooth pattern that `seed` shifts; components 3 or 1.
std::string EncodeJpeg(int width, int height, int components, int seed) {
    JpegOptions options;
    options.width = width;
    options.height = height;
    options.components = components;
    options.quality = 60;
    // Samples are packed row by row with no padding, one byte per component, so a 320 x 240 colour
    // picture takes 230400 bytes.
    options.samples.resize(static_cast<std::size_t>(width * height * components));
    // Each component gets its own slope and the sum wraps at 256. With seed 1, the pixel at x =
    // 10, y = 5 has component 1 equal to 10 * 2 + 5 * 2 + 40 = 70.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                options.samples[static_cast<std::size_t>((y * width + x) * components + c)] =
                    static_cast<unsigned char>((x * (c + 1) + y * (3 - c) + seed * 40) & 0xFF);
    const std::vector<unsigned char> jpeg = MakeJpeg(options);
    return std::string(jpeg.begin(), jpeg.end());
}

// The pixels a bare decode of the JPEG gives, as the window holds them (0xFFRRGGBB).
std::vector<std::uint32_t> Reference(std::string jpeg, int* width, int* height) {
    std::vector<unsigned char> rgb(RgbFrameCapacity);
    std::int32_t w = 0, h = 0;
    // The string is a by-value copy, so the caller's bytes stay as they were. The two zero bytes
    // lie behind the JPEG and are left out of the length passed to the decoder.
    jpeg.append(2, '\0');
    EXPECT_EQ(DecodeJpegFromMemory(rgb.data(), &w, &h, reinterpret_cast<unsigned char*>(jpeg.data()),
                                   static_cast<std::int32_t>(jpeg.size() - 2)),
              1);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w * h));
    // Bytes 0x12, 0x34, 0x56 become 0xFF123456: red highest, alpha always opaque.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = 0xFF000000u | (rgb[i * 3] << 16) | (rgb[i * 3 + 1] << 8) | rgb[i * 3 + 2];
    *width = w;
    *height = h;
    return pixels;
}

// Each test scripts the server, starts the client, waits on the output, stops the client and only
// then compares the surface with a separate decode of the same JPEG.
class CameraPictureTest : public testing::Test {
protected:
    CameraPictureTest() : surface(std::make_shared<WindowSurface>(320, 240)) {
        client->AttachWindow(nullptr, CreateWindowDC(surface));
        client->SetFrameOutput(&output);
        client->SetHost(u"127.0.0.1");
        client->SetPort(server.Port());
    }

    // The window shows the top-left 240 x 220 of the picture and nothing else.
    void ExpectShown(const std::string& jpeg) {
        int w = 0, h = 0;
        const std::vector<std::uint32_t> expected = Reference(jpeg, &w, &h);
        ASSERT_EQ(w, 320);
        ASSERT_EQ(h, 240);
        // The last four arguments are the drawn rectangle. It is 80 columns and 20 rows smaller
        // than the 320 x 240 picture.
        surface->Read([&](const std::uint32_t* pixels, int width, int height, int x, int y, int dw, int dh) {
            EXPECT_EQ(x, 0);
            EXPECT_EQ(y, 0);
            EXPECT_EQ(dw, 240);
            EXPECT_EQ(dh, 220);
            int wrong = 0;
            for (int row = 0; row < height; ++row)
                for (int col = 0; col < width; ++col) {
                    // The expected pixels are indexed by the picture's width and the window's by
                    // its own. Outside the block the surface must still be opaque black.
                    const std::uint32_t want =
                        row < 220 && col < 240 ? expected[static_cast<std::size_t>(row * w + col)] : 0xFF000000u;
                    // Every mismatch is counted, but only the first five are reported one by one,
                    // so a wholly wrong picture doesn't flood the log.
                    if (pixels[row * width + col] != want && ++wrong <= 5)
                        ADD_FAILURE() << "pixel (" << col << ", " << row << ")";
                }
            EXPECT_EQ(wrong, 0);
        });
    }

    ScriptedCamera server;
    RecordingOutput output{true};
    std::shared_ptr<WindowSurface> surface;
    // Declared last, so it is destroyed first, while the surface, output and server it was
    // connected to still exist.
    std::unique_ptr<CameraClient> client = std::make_unique<CameraClient>();
};

TEST_F(CameraPictureTest, ServedJpegReachesTheWindowPixelForPixel) {
    const std::string jpeg = EncodeJpeg(320, 240, 3, 1);
    ASSERT_LT(jpeg.size(), 29000u);
    server.AddScript({CameraFrameChunks(jpeg)});
    ASSERT_EQ(client->Start(), 1);
    // Waiting comes before Stop, so the frame has gone all the way through before the client is
    // halted.
    ASSERT_TRUE(output.WaitShown(1));
    client->Stop();
    ASSERT_EQ(output.DecodedFrames().at(0).result, 1);
    ExpectShown(jpeg);
}

TEST_F(CameraPictureTest, BadStreamsLeaveTheNextGoodFrameShown) {
    const std::string good = EncodeJpeg(320, 240, 3, 2);
    std::string broken = EncodeJpeg(320, 240, 3, 3);
    // A fixed seed gives the same noise on every run. The garbage below draws from the same
    // generator, so the order of the two loops matters too.
    std::mt19937 random(6);
    // Starts at 2 to keep the JPEG start-of-image marker; everything after it is noise.
    for (std::size_t i = 2; i < broken.size(); ++i)
        broken[i] = static_cast<char>(random());
    const std::string cut = EncodeJpeg(320, 240, 3, 4).substr(0, 3000);
    const std::string tooLarge = EncodeJpeg(400, 300, 3, 5);
    const std::string grey = EncodeJpeg(320, 240, 1, 6);

    std::vector<std::string> chunks;
    std::string garbage(9000, '\0');
    for (char& c : garbage)
        c = static_cast<char>(random());
    chunks.push_back(garbage);
    // This order fixes the indices checked below: broken is 0, cut 1, grey 2 and too large 3.
    for (const std::string* picture : std::initializer_list<const std::string*>{&broken, &cut, &grey, &tooLarge})
        for (std::string& chunk : CameraFrameChunks(*picture))
            chunks.push_back(chunk);
    // The header line is 23 bytes, which makes this chunk 9000. Three chunks of 8000 and a last
    // one of 7000 bring the total to 40000, header line included.
    chunks.push_back("Content-length: 40000\r\n" + std::string(8977, 'x'));  // a frame of 40000 bytes
    for (int i = 0; i < 3; ++i)
        chunks.push_back(std::string(8000, static_cast<char>(0xFF)));
    chunks.push_back(std::string(6982, 'x') + "video boundary--\r\n");
    for (std::string& chunk : CameraFrameChunks(good))
        chunks.push_back(chunk);
    server.AddScript({chunks});

    ASSERT_EQ(client->Start(), 1);
    ASSERT_TRUE(server.WaitScriptDone(0));
    // The five include refused pictures: entries 0 and 3 below have result 0.
    ASSERT_TRUE(output.WaitShown(5));
    client->Stop();
    EXPECT_TRUE(server.InStep());

    const auto decoded = output.DecodedFrames();
    ASSERT_EQ(decoded.size(), 5u) << "broken, cut, grey, too large, good; the garbage and the long frame dropped";
    EXPECT_EQ(decoded[0].result, 0);
    EXPECT_EQ(decoded[3].result, 0) << "a picture larger than the area is refused";
    EXPECT_EQ(decoded[4].result, 1);
    // Holds for refused pictures as well: the size handed on must never describe more bytes than
    // the area has.
    for (const auto& shown : output.ShownFrames())
        EXPECT_LE(static_cast<std::size_t>(shown.width) * static_cast<std::size_t>(shown.height) * 3, shown.areaBytes);
    ExpectShown(good);
}

// Records what a listener is handed: the JPEG bytes and the picture's size.
class RecordingListener : public PictureListener {
public:
    void PictureReceived(const ReceivedPicture& picture) override {
        std::lock_guard<std::mutex> hold(lock);
        jpegs.emplace_back(reinterpret_cast<const char*>(picture.jpeg), picture.jpegBytes);
        sizes.emplace_back(picture.width, picture.height);
        decoded = decoded || picture.decoded != nullptr;
    }
    std::mutex lock;
    std::vector<std::string> jpegs;
    std::vector<std::pair<int, int>> sizes;
    bool decoded = false;
};

TEST_F(CameraPictureTest, ListenerGetsTheCameraJpegAndItsSize) {
    RecordingListener listener;
    client->SetPictureListener(&listener);
    const std::string jpeg = EncodeJpeg(320, 240, 3, 7);
    server.AddScript({CameraFrameChunks(jpeg)});
    ASSERT_EQ(client->Start(), 1);
    ASSERT_TRUE(output.WaitShown(1));
    client->Stop();
    std::lock_guard<std::mutex> hold(listener.lock);
    ASSERT_EQ(listener.jpegs.size(), 1u);
    EXPECT_TRUE(listener.jpegs[0] == jpeg) << "the bytes from start-of-image to end-of-image, unchanged";
    EXPECT_EQ(listener.sizes[0], std::make_pair(320, 240));
    EXPECT_FALSE(listener.decoded) << "a JPEG picture comes as its bytes alone";
}

}  // namespace

namespace {

// After the camera stops, the block keeps its last picture with a thin border in the
// alert colour; the next picture brings the camera's pixels back, the border gone.
TEST_F(CameraPictureTest, BlockOfAStoppedCameraIsMarkedOldUntilTheNextPicture) {
    surface->SetBackground(0xFFF0F0F0u);
    const std::string first = EncodeJpeg(320, 240, 3, 8);
    const std::string second = EncodeJpeg(320, 240, 3, 9);
    server.AddScript({CameraFrameChunks(first)});
    server.AddScript({CameraFrameChunks(second)});
    client->MarkPictureOld();
    EXPECT_FALSE(client->PictureMarkedOld()) << "no picture, nothing to mark";

    ASSERT_EQ(client->Start(), 1);
    ASSERT_TRUE(output.WaitShown(1));
    client->Stop();
    client->MarkPictureOld();
    EXPECT_TRUE(client->PictureMarkedOld());
    int w = 0, h = 0;
    const std::vector<std::uint32_t> picture = Reference(first, &w, &h);
    const std::uint32_t alert = 0xFF000000u | AlertColourOn(0xF0F0F0u);
    int border = 0, inside = 0, wrong = 0;
    surface->Read([&](const std::uint32_t* pixels, int width, int, int, int, int, int) {
        for (int row = 0; row < 220; ++row)
            for (int col = 0; col < 240; ++col) {
                const bool edge = row < 2 || row >= 218 || col < 2 || col >= 238;
                const std::uint32_t want = edge ? alert : picture[static_cast<std::size_t>(row * w + col)];
                (edge ? border : inside) += pixels[row * width + col] == want;
                wrong += pixels[row * width + col] != want;
            }
    });
    EXPECT_EQ(wrong, 0) << border << " border pixels and " << inside << " inside as they should be";

    ASSERT_EQ(client->Start(), 1);
    ASSERT_TRUE(output.WaitShown(2));
    client->Stop();
    EXPECT_FALSE(client->PictureMarkedOld());
    ExpectShown(second);
}

}  // namespace
