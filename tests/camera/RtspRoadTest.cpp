// The RTSP road against real servers on loopback: GStreamer's RTSP server (H.264, H.265,
// Motion JPEG behind Basic authentication, refusals) and VLC's RTSP output, which sends
// RTP over UDP only.
#include "camera/CameraClient.h"
#include "platform/SessionSecrets.h"
#include "tests/support/MemorySecretStore.h"
#include "tests/camera/BlockReference.h"
#include "tests/support/RtspPeer.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = StreamStatus::Clock;
using Phase = StreamStatus::Phase;

constexpr std::uint32_t Background = 0xFFE0E0E0u;

std::string MakeDirectory() {
    std::string pattern = testing::TempDir() + "trundel-rtsp-XXXXXX";
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

// A steady picture (colour bars, their edges made soft so that no decoder's chroma
// interpolation stands out), H.264 from x264 at a constant quantiser.
std::string H264(int width, int height, int rate, const std::string& payloader = "rtph264pay") {
    return "videotestsrc is-live=true pattern=smpte100 ! video/x-raw,width=" + std::to_string(width / 8) +
           ",height=" + std::to_string(height / 8) + ",framerate=" + std::to_string(rate) +
           "/1 ! videoscale method=bilinear ! video/x-raw,width=" + std::to_string(width) +
           ",height=" + std::to_string(height) +
           " ! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=30 pass=quant quantizer=12 ! " + payloader +
           " name=pay0 pt=96 config-interval=-1";
}

struct Pictures : PictureListener {
    void PictureReceived(const ReceivedPicture& picture) override {
        std::lock_guard<std::mutex> hold(lock);
        ++count;
        width = picture.width;
        height = picture.height;
        if (picture.jpeg != nullptr)
            jpeg.assign(reinterpret_cast<const char*>(picture.jpeg), picture.jpegBytes);
    }
    void PacketReceived(const ReceivedPacket& packet) override {
        std::lock_guard<std::mutex> hold(lock);
        ++packets;
        keys += packet.key ? 1 : 0;
    }
    int Count() {
        std::lock_guard<std::mutex> hold(lock);
        return count;
    }
    std::mutex lock;
    int count = 0, packets = 0, keys = 0;
    std::int32_t width = 0, height = 0;
    std::string jpeg;
};

class RtspRoad : public testing::Test {
protected:
    void SetUp() override {
        if (!rtsp::GstServerInstalled())
            GTEST_SKIP() << "GStreamer's RTSP server is not installed (scripts/setup.sh installs it)";
        folder = MakeDirectory();
        ASSERT_FALSE(folder.empty());
        surface->SetBackground(Background);
        client.AttachWindow(nullptr, CreateWindowDC(surface));
        client.SetPictureListener(&pictures);
    }
    void TearDown() override { client.Stop(); }

    std::string Log(const char* name) const { return folder + "/" + name + ".log"; }

    // Starts the client on the URL, trying for a while: a server may take a moment after
    // it listens before it serves.
    bool Connect(const std::string& url) {
        const std::u16string text(url.begin(), url.end());
        client.SetHost(text.c_str());
        client.SetPort(554);
        return WaitUntil(Clock::now() + 10s, [&] {
            if (client.Start() == 1)
                return true;
            lastRefusal = Reading().phase;
            client.Stop();
            std::this_thread::sleep_for(200ms);
            return false;
        });
    }
    StreamStatus::Reading Reading() const { return client.Status().Read(Clock::now()); }

    // Waits for a whole rate window of pictures, then for the rate to come near `rate`.
    void ExpectRate(double rate) {
        ASSERT_TRUE(WaitUntil(Clock::now() + 10s, [&] { return pictures.Count() > 0; })) << "no picture shown";
        std::this_thread::sleep_for(StreamStatus::RateWindow);
        StreamStatus::Reading reading{};
        const bool near = WaitUntil(Clock::now() + 10s, [&] {
            reading = Reading();
            return std::abs(reading.picturesPerSecond - rate) <= rate * 0.1;
        });
        EXPECT_TRUE(near) << "the status line's rate " << reading.picturesPerSecond << " against the stream's " << rate;
        EXPECT_EQ(reading.phase, Phase::Streaming);
        EXPECT_FALSE(reading.stalled);
    }

    Phase lastRefusal = Phase::Off;
    std::string folder;
    std::shared_ptr<WindowSurface> surface = std::make_shared<WindowSurface>(320, 240);
    Pictures pictures;
    CameraClient client;
};

// The block as peers make it: GStreamer's own decode of the same stream (its 60th
// picture, when the steady pattern has long been steady), resized by ImageMagick to the
// picture's place in the block. Empty when either could not.
std::vector<std::uint32_t> PeerBlock(const std::string& url, int width, int height, const std::string& folder) {
    const std::string decode = "timeout 20 gst-launch-1.0 -q rtspsrc location='" + url +
                               "' protocols=tcp ! rtph264depay ! avdec_h264 ! videoconvert ! "
                               "video/x-raw,format=RGB ! multifilesink location='" +
                               folder + "/peer%03d.rgb' > '" + folder +
                               "/peer.log' 2>&1 & "
                               "for i in $(seq 100); do [ -e '" +
                               folder + "/peer061.rgb' ] && break; sleep 0.1; done; kill %1; wait";
    if (std::system(decode.c_str()) != 0)
        ADD_FAILURE() << "the peer decode's shell failed";
    const double scale = std::min(240.0 / width, 220.0 / height);
    const int fw = static_cast<int>(std::lround(width * scale));
    const int fh = static_cast<int>(std::lround(height * scale));
    const std::string resize = "/usr/bin/convert -size " + std::to_string(width) + "x" + std::to_string(height) +
                               " -depth 8 'rgb:" + folder + "/peer060.rgb' -resize " + std::to_string(fw) + "x" +
                               std::to_string(fh) + "! -depth 8 rgb:-";
    std::vector<unsigned char> rgb(static_cast<std::size_t>(fw) * static_cast<std::size_t>(fh) * 3);
    std::size_t got = 0;
    if (FILE* peer = popen(resize.c_str(), "r")) {
        got = std::fread(rgb.data(), 1, rgb.size(), peer);
        pclose(peer);
    }
    if (got != rgb.size())
        return {};
    return block::PlacedInBlock(rgb, fw, fh, Background);
}

// The block of the H.264 stream as a peer shows it, within a small tolerance.
void ExpectBlockLikePeers(const WindowSurface& surface, const std::string& url, const std::string& folder) {
    const std::vector<std::uint32_t> peer = PeerBlock(url, 640, 480, folder);
    ASSERT_FALSE(peer.empty()) << "GStreamer could not decode the stream; its log: " << folder << "/peer.log";
    const block::Difference difference = block::BlockDifference(surface, peer);
    EXPECT_LE(difference.mean, 2.0);
    EXPECT_LE(difference.farShare, 0.01) << "largest difference " << difference.largest;
}

TEST_F(RtspRoad, GstreamerH264IsShownAtItsRateAndScaledLikeAPeerDecode) {
    rtsp::Server server = rtsp::Server::Gst(H264(640, 480, 30), Log("gst"));
    ASSERT_TRUE(server.Ready()) << "its log: " << Log("gst");
    ASSERT_TRUE(Connect(server.Url())) << "refused as " << static_cast<int>(lastRefusal);
    ExpectRate(30);
    {
        std::lock_guard<std::mutex> hold(pictures.lock);
        EXPECT_EQ(pictures.width, 640);
        EXPECT_EQ(pictures.height, 480);
        EXPECT_TRUE(pictures.jpeg.empty()) << "a video road hands no JPEG";
        EXPECT_GE(pictures.packets, pictures.count);
        EXPECT_GT(pictures.keys, 0);
    }
    client.Stop();
    ExpectBlockLikePeers(*surface, server.Url(), folder);
}

// A packetiser whose full packets are smaller than the road takes for whole units (an
// MTU of 400): the road learns it at the first fragment that comes after its unit was
// taken, and the pictures after the next key frame are whole again.
TEST_F(RtspRoad, SmallPacketsOfAnotherPacketiserStillGiveWholePictures) {
    rtsp::Server server = rtsp::Server::Gst(H264(640, 480, 30, "rtph264pay mtu=400"), Log("gst"));
    ASSERT_TRUE(server.Ready()) << "its log: " << Log("gst");
    ASSERT_TRUE(Connect(server.Url())) << "refused as " << static_cast<int>(lastRefusal);
    ExpectRate(30);
    client.Stop();
    ExpectBlockLikePeers(*surface, server.Url(), folder);
}

TEST_F(RtspRoad, GstreamerH265IsShown) {
    if (!rtsp::ElementInstalled("x265enc") || !rtsp::ElementInstalled("rtph265pay"))
        GTEST_SKIP() << "GStreamer's x265enc or rtph265pay is missing";
    rtsp::Server server = rtsp::Server::Gst(
        "videotestsrc is-live=true ! video/x-raw,width=320,height=240,framerate=15/1 ! "
        "x265enc tune=zerolatency speed-preset=ultrafast key-int-max=15 ! rtph265pay name=pay0 pt=96 "
        "config-interval=-1",
        Log("gst"));
    ASSERT_TRUE(server.Ready()) << "its log: " << Log("gst");
    ASSERT_TRUE(Connect(server.Url()));
    ExpectRate(15);
    std::lock_guard<std::mutex> hold(pictures.lock);
    EXPECT_EQ(pictures.width, 320);
    EXPECT_EQ(pictures.height, 240);
    EXPECT_GT(pictures.keys, 0);
}

TEST_F(RtspRoad, MotionJpegBehindBasicAuthenticationWithThePasswordFromTheUrl) {
    rtsp::Server server = rtsp::Server::Gst(
        "videotestsrc is-live=true ! video/x-raw,format=I420,width=320,height=240,framerate=15/1 ! jpegenc ! "
        "rtpjpegpay name=pay0 pt=26",
        Log("gst"), 0, "robot", "s3cret");
    ASSERT_TRUE(server.Ready()) << "its log: " << Log("gst");
    ASSERT_TRUE(Connect(server.Url("robot:s3cret@"))) << "refused as " << static_cast<int>(lastRefusal);
    ExpectRate(15);
    {
        std::lock_guard<std::mutex> hold(pictures.lock);
        // The camera's JPEG, as the http road hands it on: a snapshot saves its own bytes.
        ASSERT_GE(pictures.jpeg.size(), 4u);
        EXPECT_EQ(static_cast<unsigned char>(pictures.jpeg[0]), 0xFF);
        EXPECT_EQ(static_cast<unsigned char>(pictures.jpeg[1]), 0xD8);
        EXPECT_EQ(pictures.width, 320);
    }
    client.Stop();

    // A user without a password in the URL takes the one the session keeps for it.
    MemorySecretStore store;
    SessionSecrets secrets(store);
    client.SetSecrets(&secrets);
    store.kept[server.Url("robot@")] = "s3cret";
    const int before = pictures.Count();
    ASSERT_TRUE(Connect(server.Url("robot@"))) << "refused as " << static_cast<int>(lastRefusal);
    EXPECT_TRUE(WaitUntil(Clock::now() + 10s, [&] { return pictures.Count() > before; }));
}

// Answers that say the camera will not serve: each its own words, none asked again.
TEST_F(RtspRoad, RefusalsReadAsTheirOwnWords) {
    const std::string jpeg =
        "videotestsrc is-live=true ! video/x-raw,format=I420,width=160,height=120,framerate=5/1 ! jpegenc ! "
        "rtpjpegpay name=pay0 pt=26";
    struct Case {
        const char* name;
        std::string pipeline;
        std::string user, password;
        std::string userInfo, path;
        Phase phase;
        int rtspStatus;
        const char* codec;
    };
    const std::vector<Case> cases = {
        {"no such path", jpeg, "", "", "", "/nothing", Phase::RtspStatus, 404, ""},
        {"no password", jpeg, "robot", "s3cret", "", "/cam", Phase::PasswordNeeded, 0, ""},
        {"wrong password", jpeg, "robot", "s3cret", "robot:wrong@", "/cam", Phase::WrongPassword, 0, ""},
        {"no video", "audiotestsrc is-live=true ! audioconvert ! rtpL16pay name=pay0", "", "", "", "/cam",
         Phase::NoVideo, 0, ""},
        {"theora", "videotestsrc is-live=true ! video/x-raw,width=160,height=120 ! theoraenc ! rtptheorapay name=pay0",
         "", "", "", "/cam", Phase::CodecNotSupported, 0, "theora"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rtsp::Server server = rtsp::Server::Gst(c.pipeline, Log(c.name), 0, c.user, c.password);
        ASSERT_TRUE(server.Ready()) << "its log: " << Log(c.name);
        const std::string url = server.Url(c.userInfo, c.path);
        const std::u16string text(url.begin(), url.end());
        client.SetHost(text.c_str());
        EXPECT_EQ(client.Start(), 0);
        const StreamStatus::Reading reading = Reading();
        EXPECT_EQ(reading.phase, c.phase);
        EXPECT_EQ(reading.rtspStatus, c.rtspStatus);
        EXPECT_STREQ(reading.codec.data(), c.codec);
        client.Stop();
    }
    EXPECT_EQ(pictures.Count(), 0);
}

TEST_F(RtspRoad, NothingListeningIsRefusedWithinTheBound) {
    const int port = rtsp::FreePort();
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/cam";
    const std::u16string text(url.begin(), url.end());
    client.SetHost(text.c_str());
    const auto started = Clock::now();
    EXPECT_EQ(client.Start(), 0);
    EXPECT_LT(Clock::now() - started, ConnectBound);
    const StreamStatus::Reading reading = Reading();
    EXPECT_EQ(reading.phase, Phase::Refused);
    EXPECT_EQ(reading.failure, ConnectFailure::Refused);
}

TEST_F(RtspRoad, AStreamThatStopsComesBackByItself) {
    const int port = rtsp::FreePort();
    auto server = std::make_unique<rtsp::Server>(rtsp::Server::Gst(H264(320, 240, 15), Log("gst"), port));
    ASSERT_TRUE(server->Ready()) << "its log: " << Log("gst");
    ASSERT_TRUE(Connect(server->Url()));
    ASSERT_TRUE(WaitUntil(Clock::now() + 10s, [&] { return pictures.Count() > 0; }));
    server->Kill();
    ASSERT_TRUE(WaitUntil(Clock::now() + 10s, [&] { return Reading().phase == Phase::Lost; }))
        << "phase " << static_cast<int>(Reading().phase);
    EXPECT_GT(Reading().retryIn.count(), 0);
    std::this_thread::sleep_for(3s);
    server = std::make_unique<rtsp::Server>(rtsp::Server::Gst(H264(320, 240, 15), Log("gst"), port));
    ASSERT_TRUE(server->Ready()) << "its log: " << Log("gst");
    const int before = pictures.Count();
    EXPECT_TRUE(WaitUntil(Clock::now() + 15s, [&] { return pictures.Count() > before + 10; }))
        << "phase " << static_cast<int>(Reading().phase);
    EXPECT_EQ(Reading().phase, Phase::Streaming);
    // q ends it at once, even while it waits for the next try.
    server->Kill();
    ASSERT_TRUE(WaitUntil(Clock::now() + 10s, [&] { return Reading().phase == Phase::Lost; }));
    const auto stopping = Clock::now();
    client.Stop();
    EXPECT_LT(Clock::now() - stopping, 500ms);
}

TEST_F(RtspRoad, VlcOverUdpOnlyIsShownAtItsRate) {
    if (!rtsp::VlcInstalled())
        GTEST_SKIP() << "VLC is not installed (scripts/setup.sh installs it)";
    // VLC sends the file's own H.264, made here by FFmpeg, at 25 a second.
    const std::string file = folder + "/clip.mkv";
    const std::string make =
        "ffmpeg -hide_banner -nostdin -loglevel error -f lavfi -i "
        "testsrc=size=640x480:rate=25:duration=20 -c:v libx264 -preset ultrafast -tune "
        "zerolatency -g 25 -pix_fmt yuv420p -y '" +
        file + "' > '" + folder + "/make.log' 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0) << "its log: " << folder << "/make.log";
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    rtsp::Server server = rtsp::Server::Vlc(file, Log("vlc"));
    ASSERT_TRUE(server.Ready()) << "its log: " << Log("vlc");
    ASSERT_TRUE(Connect(server.Url())) << "refused as " << static_cast<int>(lastRefusal);
    ExpectRate(25);
    std::lock_guard<std::mutex> hold(pictures.lock);
    EXPECT_EQ(pictures.width, 640);
}

}  // namespace
