// The HTTP road against a real MJPEG server that we did not write: FFmpeg's own, started
// here on loopback, streaming a file of pictures made here, in chunks, at a known rate.
#include "camera/CameraClient.h"
#include "tests/camera/BlockReference.h"
#include "tests/support/JpegFixture.h"
#include "tests/support/Loopback.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = StreamStatus::Clock;

constexpr int StreamRate = 10;  // pictures a second

bool FfmpegInstalled() { return std::system("command -v ffmpeg > /dev/null 2>&1") == 0; }

// A port of 127.0.0.1 that was free a moment ago; another program may take it first.
int FreePort() {
    const int s = BindLoopback();
    const int port = BoundPort(s);
    close(s);
    return port;
}

// FFmpeg's HTTP server streaming `file` as multipart/x-mixed-replace at StreamRate, in a
// loop, for one client. Killed when the object goes.
class FfmpegServer {
public:
    FfmpegServer(const std::string& file, const std::string& log) {
        port = FreePort();
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x";
        const std::string rate = std::to_string(StreamRate);
        std::fflush(nullptr);
        pid = fork();
        if (pid == 0) {
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (out >= 0) {
                dup2(out, 1);
                dup2(out, 2);
            }
            execlp("ffmpeg", "ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-re", "-stream_loop", "-1",
                   "-f", "mjpeg", "-framerate", rate.c_str(), "-i", file.c_str(), "-c", "copy", "-f", "mpjpeg",
                   "-content_type", "multipart/x-mixed-replace;boundary=ffmpeg", "-listen", "1", url.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    FfmpegServer(const FfmpegServer&) = delete;
    FfmpegServer& operator=(const FfmpegServer&) = delete;
    ~FfmpegServer() {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        if (!WaitUntil(Clock::now() + 2s, [&] { return waitpid(pid, nullptr, WNOHANG) != 0; })) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    int Port() const { return port; }
    // Still running: false once it ended, for instance because its port was taken.
    bool Running() {
        if (pid <= 0 || waitpid(pid, nullptr, WNOHANG) != 0) {
            pid = -1;
            return false;
        }
        return true;
    }

private:
    pid_t pid = -1;
    int port = 0;
};

std::string MakeDirectory() {
    std::string pattern = testing::TempDir() + "trundel-ffmpeg-XXXXXX";
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

struct LastPicture : PictureListener {
    void PictureReceived(const ReceivedPicture& picture) override {
        std::lock_guard<std::mutex> hold(lock);
        jpeg.assign(reinterpret_cast<const char*>(picture.jpeg), picture.jpegBytes);
        ++count;
    }
    std::mutex lock;
    std::string jpeg;
    int count = 0;
};

TEST(FfmpegServer, ConsoleShowsItsPicturesAtItsRate) {
    if (!FfmpegInstalled())
        GTEST_SKIP() << "ffmpeg is not installed (Debian package ffmpeg; scripts/setup.sh installs it)";
    const std::string folder = MakeDirectory();
    ASSERT_FALSE(folder.empty());

    // One 640 x 480 picture, fifty times over: five seconds of stream a loop.
    JpegOptions options;
    options.width = 640;
    options.height = 480;
    options.quality = 80;
    options.samples = CameraScene(640, 480, 3);
    const std::vector<unsigned char> made = MakeJpeg(options);
    const std::string picture(made.begin(), made.end());
    {
        std::ofstream file(folder + "/pictures.mjpeg", std::ios::binary);
        for (int i = 0; i < 5 * StreamRate; ++i)
            file << picture;
    }

    const auto surface = std::make_shared<WindowSurface>(320, 240);
    surface->SetBackground(0xFFE0E0E0u);
    auto client = std::make_unique<CameraClient>();
    client->AttachWindow(nullptr, CreateWindowDC(surface));
    LastPicture listener;
    client->SetPictureListener(&listener);

    // FFmpeg listens a moment after it starts; a port taken meanwhile ends it, and
    // another port is tried.
    std::unique_ptr<FfmpegServer> server;
    bool connected = false;
    for (int attempt = 0; attempt < 5 && !connected; ++attempt) {
        server = std::make_unique<FfmpegServer>(folder + "/pictures.mjpeg", folder + "/ffmpeg.log");
        const std::u16string url = [&] {
            const std::string text = "http://127.0.0.1:" + std::to_string(server->Port()) + "/x";
            return std::u16string(text.begin(), text.end());
        }();
        client->SetHost(url.c_str());
        const auto deadline = Clock::now() + 10s;
        while (server->Running() && Clock::now() < deadline) {
            connected = client->Start() == 1;
            if (connected)
                break;
            client->Stop();
            std::this_thread::sleep_for(100ms);
        }
    }
    ASSERT_TRUE(connected) << "FFmpeg's server did not take a connection; its log: " << folder << "/ffmpeg.log";

    // Once the first pictures came and a whole rate window has passed, the rate comes
    // within its tolerance of the stream's; a loaded machine may take a while longer.
    ASSERT_TRUE(
        WaitUntil(Clock::now() + 10s, [&] { return client->Status().Read(Clock::now()).picturesPerSecond > 0; }));
    std::this_thread::sleep_for(StreamStatus::RateWindow);
    StreamStatus::Reading reading{};
    const bool near = WaitUntil(Clock::now() + 10s, [&] {
        reading = client->Status().Read(Clock::now());
        return std::abs(reading.picturesPerSecond - StreamRate) <= StreamRate * 0.1;
    });
    client->Stop();
    EXPECT_TRUE(near) << "the status line's rate " << reading.picturesPerSecond << " against the stream's "
                      << StreamRate;
    EXPECT_EQ(reading.phase, StreamStatus::Phase::Streaming);
    EXPECT_FALSE(reading.unrecognised);
    EXPECT_FALSE(reading.stalled);
    // 640 x 480 decodes at 3/8 straight to the block's 240 x 180.
    block::ExpectNearPeer(*surface, picture, 640, 480, 0xFFE0E0E0u);
    std::lock_guard<std::mutex> hold(listener.lock);
    EXPECT_GT(listener.count, 2 * StreamRate);
    EXPECT_TRUE(listener.jpeg == picture) << "the camera's JPEG, byte for byte";
}

}  // namespace
