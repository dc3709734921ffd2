// The HTTP road against the streamers robot builders start first, each with its own
// default command on loopback: FFmpeg's mpjpeg and raw mjpeg outputs (no content type
// given: both answer application/octet-stream), VLC's mpjpeg output, and ustreamer
// behind a password. The console shows their pictures, byte for byte, at their rate.
#include "camera/CameraClient.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/JpegFixture.h"
#include "tests/support/Loopback.h"
#include "tests/support/NamedRows.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = StreamStatus::Clock;

constexpr int StreamRate = 10;

bool Installed(const std::string& program) {
    return std::system(("command -v " + program + " > /dev/null 2>&1").c_str()) == 0;
}

int FreePort() {
    const int s = BindLoopback();
    const int port = BoundPort(s);
    close(s);
    return port;
}

// A folder that an unprivileged peer (VLC refuses to run as root) may read.
std::string MakeFolder() {
    std::string pattern = testing::TempDir() + "trundel-streamers-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        return {};
    chmod(pattern.c_str(), 0755);
    return pattern;
}

// Ten different pictures, each a 320 x 240 camera scene; the stream file holds them
// over and over.
std::vector<std::string> ScenePictures() {
    std::vector<std::string> pictures;
    for (std::uint32_t seed = 1; seed <= 10; ++seed) {
        JpegOptions options;
        options.width = 320;
        options.height = 240;
        options.quality = 80;
        options.samples = CameraScene(320, 240, seed);
        const std::vector<unsigned char> jpeg = MakeJpeg(options);
        pictures.emplace_back(jpeg.begin(), jpeg.end());
    }
    return pictures;
}

// A peer's command line, from the stream file, the single picture file and the port.
struct StreamerRow {
    const char* name;
    const char* program;
    std::function<std::vector<std::string>(const std::string& folder, int port)> command;
    std::string path;
    std::string login;
    bool paced;  // streams at StreamRate; else at a rate of its own
    bool unprivileged;
};

void PrintTo(const StreamerRow& row, std::ostream* out) { *out << row.name; }

std::vector<std::string> FfmpegCommand(const std::string& folder, int port, const std::string& format) {
    return {"ffmpeg",
            "-hide_banner",
            "-nostdin",
            "-loglevel",
            "error",
            "-re",
            "-stream_loop",
            "-1",
            "-f",
            "mjpeg",
            "-framerate",
            std::to_string(StreamRate),
            "-i",
            folder + "/pictures.mjpeg",
            "-c",
            "copy",
            "-f",
            format,
            "-listen",
            "1",
            "http://127.0.0.1:" + std::to_string(port) + "/x"};
}

std::vector<StreamerRow> StreamerRows() {
    return {
        {"FfmpegMpjpeg", "ffmpeg",
         [](const std::string& folder, int port) { return FfmpegCommand(folder, port, "mpjpeg"); }, "/x", "", true,
         false},
        {"FfmpegRawMjpeg", "ffmpeg",
         [](const std::string& folder, int port) { return FfmpegCommand(folder, port, "mjpeg"); }, "/x", "", true,
         false},
        {"VlcMpjpeg", "cvlc",
         [](const std::string& folder, int port) {
             return std::vector<std::string>{
                 "cvlc",
                 "--no-audio",
                 "--input-repeat=-1",
                 "--demux=mjpeg",
                 "--mjpeg-fps=" + std::to_string(StreamRate),
                 folder + "/pictures.mjpeg",
                 "--sout",
                 "#std{access=http,mux=mpjpeg,dst=127.0.0.1:" + std::to_string(port) + "/x}"};
         },
         "/x", "", true, true},
        {"UstreamerWithAPassword", "ustreamer",
         [](const std::string& folder, int port) {
             return std::vector<std::string>{"ustreamer",
                                             "--device",
                                             folder + "/no-camera",
                                             "--blank",
                                             folder + "/blank.jpg",
                                             "--host",
                                             "127.0.0.1",
                                             "--port",
                                             std::to_string(port),
                                             "--user",
                                             "admin",
                                             "--passwd",
                                             "s3cret pass"};
         },
         "/stream", "admin:s3cret%20pass@", false, false},
    };
}

// The peer, started in a child that becomes it; ended with the object.
std::unique_ptr<ChildProcess> StartPeer(const std::vector<std::string>& command, const std::string& log,
                                        bool unprivileged) {
    return std::make_unique<ChildProcess>([=] {
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        std::vector<std::string> words = command;
        if (unprivileged && geteuid() == 0) {
            // VLC will not run as root: as nobody, with a home of its own.
            words.insert(words.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "env",
                                         "HOME=" + log.substr(0, log.rfind('/'))});
        }
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        return 127;
    });
}

struct Pictures : PictureListener {
    void PictureReceived(const ReceivedPicture& picture) override {
        std::lock_guard<std::mutex> hold(lock);
        seen.emplace(reinterpret_cast<const char*>(picture.jpeg), picture.jpegBytes);
        ++count;
    }
    std::mutex lock;
    std::set<std::string> seen;
    int count = 0;
};

class Streamers : public testing::TestWithParam<StreamerRow> {};

TEST_P(Streamers, PicturesAreShownAtTheirRate) {
    const StreamerRow& row = GetParam();
    if (!Installed(row.program))
        GTEST_SKIP() << row.program << " is not installed (scripts/setup.sh installs it)";
    if (row.unprivileged && geteuid() == 0 && !Installed("setpriv"))
        GTEST_SKIP() << "VLC will not run as root, and setpriv is missing to run it as another user";
    const std::string folder = MakeFolder();
    ASSERT_FALSE(folder.empty());
    const std::vector<std::string> pictures = ScenePictures();
    {
        std::ofstream file(folder + "/pictures.mjpeg", std::ios::binary);
        for (int loop = 0; loop < 5; ++loop)
            for (const std::string& picture : pictures)
                file << picture;
        std::ofstream(folder + "/blank.jpg", std::ios::binary) << pictures[3];
    }
    chmod((folder + "/pictures.mjpeg").c_str(), 0644);

    CameraClient client;
    Pictures listener;
    client.SetPictureListener(&listener);
    // A peer listens a moment after it starts; a port taken meanwhile ends it, and
    // another port is tried.
    std::unique_ptr<ChildProcess> peer;
    bool connected = false;
    for (int attempt = 0; attempt < 3 && !connected; ++attempt) {
        const int port = FreePort();
        peer = StartPeer(row.command(folder, port), folder + "/peer.log", row.unprivileged);
        const std::string url = "http://" + row.login + "127.0.0.1:" + std::to_string(port) + row.path;
        client.SetHost(std::u16string(url.begin(), url.end()).c_str());
        connected = WaitUntil(Clock::now() + 10s, [&] {
            if (client.Start() == 1)
                return true;
            client.Stop();
            std::this_thread::sleep_for(100ms);
            return false;
        });
    }
    ASSERT_TRUE(connected) << row.name << " took no connection; its log: " << folder << "/peer.log";

    ASSERT_TRUE(WaitUntil(Clock::now() + 10s, [&] { return client.Status().Read(Clock::now()).picturesPerSecond > 0; }))
        << "phase " << static_cast<int>(client.Status().Read(Clock::now()).phase);
    std::this_thread::sleep_for(StreamStatus::RateWindow);
    StreamStatus::Reading reading{};
    const bool near = WaitUntil(Clock::now() + 10s, [&] {
        reading = client.Status().Read(Clock::now());
        return row.paced ? std::abs(reading.picturesPerSecond - StreamRate) <= StreamRate * 0.1
                         : reading.picturesPerSecond > 0;
    });
    client.Stop();
    EXPECT_TRUE(near) << "the rate " << reading.picturesPerSecond;
    EXPECT_EQ(reading.phase, StreamStatus::Phase::Streaming);
    std::lock_guard<std::mutex> hold(listener.lock);
    EXPECT_GE(listener.count, row.paced ? 2 * StreamRate : 2);
    for (const std::string& jpeg : listener.seen)
        EXPECT_TRUE(std::find(pictures.begin(), pictures.end(), jpeg) != pictures.end())
            << "a picture of " << jpeg.size() << " bytes that the peer was not given";
    (void)!std::system(("rm -rf '" + folder + "'").c_str());
}

INSTANTIATE_TEST_SUITE_P(Rows, Streamers, testing::ValuesIn(StreamerRows()), RowName());

}  // namespace
