// Both roads over a link that delivers 1448-byte segments: the receive thread wakes
// about once a chunk (the DCS900 road) or once a part (the http road), not once a
// segment, and cuts the same bytes into the same frames whatever length the header
// announces.
#include "camera/CameraClient.h"
#include "tests/camera/RecordingOutput.h"
#include "tests/support/HttpCamera.h"
#include "tests/support/JpegFixture.h"
#include "tests/support/NamedRows.h"
#include "tests/support/SegmentedCamera.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Notes, at each decode, how often the receive thread has given up the processor to wait.
class WakeCountingOutput : public RecordingOutput {
public:
    int Decode(unsigned char* rgbFrame, std::int32_t* width, std::int32_t* height, unsigned char* jpegData,
               std::int32_t jpegLength, std::size_t capacity) override {
        rusage used = {};
        getrusage(RUSAGE_THREAD, &used);
        waits.push_back(used.ru_nvcsw);  // only the receive thread writes it, until Stop
        return RecordingOutput::Decode(rgbFrame, width, height, jpegData, jpegLength, capacity);
    }
    int DecodeSized(RgbArea& area, ScaledPicture* picture, unsigned char* jpegData, std::int32_t jpegLength) override {
        rusage used = {};
        getrusage(RUSAGE_THREAD, &used);
        waits.push_back(used.ru_nvcsw);
        return RecordingOutput::DecodeSized(area, picture, jpegData, jpegLength);
    }
    std::vector<long> waits;
};

std::string Picture(std::uint32_t seed) {
    JpegOptions options;
    options.samples = CameraScene(320, 240, seed);
    options.quality = 88;
    const std::vector<unsigned char> jpeg = MakeJpeg(options);
    return std::string(jpeg.begin(), jpeg.end());
}

struct SegmentRow {
    const char* name;
    std::function<std::string(std::size_t)> announce;  // empty: the truth
    double maxWaitsPerFrame;                           // 0: not judged
};

void PrintTo(const SegmentRow& row, std::ostream* out) { *out << row.name; }

class CameraSegments : public testing::TestWithParam<SegmentRow> {};

TEST_P(CameraSegments, SameFramesFewerWakes) {
    constexpr int Frames = 40;
    const std::vector<std::string> pictures = {Picture(1), Picture(2), Picture(3)};
    // Three chunks a frame at the most: two full ones and the rest.
    ASSERT_GT(pictures[0].size(), std::size_t(CameraClient::ChunkBytes) + LinkSegmentBytes);
    SegmentedCamera camera({pictures, Frames, 12ms, GetParam().announce});

    WakeCountingOutput output;
    auto client = std::make_unique<CameraClient>();
    client->SetFrameOutput(&output);
    client->SetHost(u"127.0.0.1");
    client->SetPort(camera.Port());
    ASSERT_EQ(client->Start(), 1);
    ASSERT_TRUE(camera.WaitAllSent(10s));
    // A length that lies costs a frame a short wait, never the frame.
    EXPECT_TRUE(output.WaitShown(Frames, 2000)) << output.ShownFrames().size() << " of " << Frames << " shown";
    client.reset();  // ends the receive thread before its figures are read

    const std::vector<RecordingOutput::Decoded> decoded = output.DecodedFrames();
    ASSERT_EQ(decoded.size(), std::size_t(Frames));
    for (int i = 0; i < Frames; ++i)
        EXPECT_EQ(decoded[std::size_t(i)].bytes,
                  pictures[std::size_t(i) % pictures.size()] + "\r\n--video boundary--\r\n")
            << "frame " << i;
    if (GetParam().maxWaitsPerFrame > 0) {
        // Over the frames after the first few, which the connection's start disturbs.
        const double perFrame = double(output.waits[Frames - 1] - output.waits[4]) / (Frames - 5);
        EXPECT_LE(perFrame, GetParam().maxWaitsPerFrame)
            << "the receive thread waited " << perFrame << " times a frame of "
            << (pictures[0].size() + 51 + 22 + LinkSegmentBytes - 1) / LinkSegmentBytes << " segments";
    }
}

// A true length: the header's chunk, then chunks of up to 9000 bytes as the kernel has them
// whole: three waits a frame, thirteen when each segment wakes the thread. The limit
// leaves room for a loaded machine's late segments, each of which may cost a wait.
const SegmentRow segmentRows[] = {
    {"TrueLength", {}, 5},
    {"LongerThanSent", [](std::size_t n) { return std::to_string(n + 5000); }, 0},
    {"ShorterThanSent", [](std::size_t n) { return std::to_string(n / 2); }, 0},
    {"FarBeyondAnyFrame", [](std::size_t) { return std::string("1000000000000"); }, 0},
    {"NoNumber", [](std::size_t) { return std::string("unknown"); }, 0},
    {"Zero", [](std::size_t) { return std::string("0"); }, 0},
};

INSTANTIATE_TEST_SUITE_P(Rows, CameraSegments, testing::ValuesIn(segmentRows), RowName());

// The http road: a part whose Content-Length is known wakes the thread once it is
// there, not once for each of its segments (the pieces a millisecond apart).
TEST(CameraSegmentsHttp, WakesOnceThePartIsThere) {
    constexpr int Parts = 20;
    const std::string picture = Picture(4);
    std::vector<std::string> body = {
        "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(picture.size()) + "\r\n\r\n"};
    for (std::size_t at = 0; at < picture.size(); at += LinkSegmentBytes)
        body.push_back(picture.substr(at, LinkSegmentBytes));
    body.push_back("\r\n");
    HttpCamera camera({HttpHead("multipart/x-mixed-replace;boundary=frame"), body, false, true, false, 1ms});

    WakeCountingOutput output;
    auto client = std::make_unique<CameraClient>();
    client->SetFrameOutput(&output);
    const std::string url = "http://127.0.0.1:" + std::to_string(camera.Port()) + "/stream";
    client->SetHost(std::u16string(url.begin(), url.end()).c_str());
    ASSERT_EQ(client->Start(), 1);
    ASSERT_TRUE(output.WaitShown(Parts, 10000));
    client.reset();

    const std::vector<RecordingOutput::Decoded> decoded = output.DecodedFrames();
    ASSERT_GE(decoded.size(), std::size_t(Parts));
    for (int i = 0; i < Parts; ++i)
        EXPECT_EQ(decoded[std::size_t(i)].bytes, picture) << "part " << i;
    // The part's headers, its body whole and the line after it: three waits a part, fifteen
    // when each piece wakes the thread; room left for a loaded machine's late pieces.
    const double perPart = double(output.waits[Parts - 1] - output.waits[4]) / (Parts - 5);
    EXPECT_LE(perPart, 5) << "the receive thread waited " << perPart << " times a part of " << body.size() - 1
                          << " pieces";
}

}  // namespace
