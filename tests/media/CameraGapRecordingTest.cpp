// A camera that goes away and comes back, recorded across the gap: FFmpeg's own server
// stopped for 3 s and started again on the same address. The picture comes back by
// itself, and the one recording plays with the gap in its times.
#include "camera/CameraClient.h"
#include "media/Recorder.h"
#include "tests/media/MediaTools.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Loopback.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct RecordingListener : PictureListener {
    explicit RecordingListener(Recorder& recorder) : recorder(recorder) {}
    void PictureReceived(const ReceivedPicture& picture) override {
        recorder.AddPicture(picture.jpeg, picture.jpegBytes, picture.width, picture.height, picture.arrived);
        ++count;
    }
    Recorder& recorder;
    std::atomic<int> count{0};
};

std::unique_ptr<ChildProcess> FfmpegServer(const std::string& file, int port, const std::string& log) {
    return std::make_unique<ChildProcess>([=] {
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x";
        execlp("ffmpeg", "ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-re", "-stream_loop", "-1", "-f",
               "mjpeg", "-framerate", "10", "-i", file.c_str(), "-c", "copy", "-f", "mpjpeg", "-listen", "1",
               url.c_str(), static_cast<char*>(nullptr));
        return 127;
    });
}

TEST(CameraGap, ServerStoppedForThreeSecondsComesBackAndTheRecordingKeepsTheGap) {
    if (std::system("command -v ffmpeg ffprobe > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";
    TemporaryFolder folder;
    std::string stream;
    for (int n = 0; n < 30; ++n) {
        const Bytes picture = NumberedPicture(n);
        stream.append(picture.begin(), picture.end());
    }
    WriteWhole(folder.Path() + "/pictures.mjpeg", stream);
    const int probe = BindLoopback();
    const int port = BoundPort(probe);
    close(probe);

    Recorder recorder(folder.Path() + "/recordings");
    RecordingListener listener(recorder);
    CameraClient client;
    client.SetPictureListener(&listener);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x";
    client.SetHost(std::u16string(url.begin(), url.end()).c_str());

    auto server = FfmpegServer(folder.Path() + "/pictures.mjpeg", port, folder.Path() + "/ffmpeg.log");
    ASSERT_TRUE(WaitUntil(Clock::now() + 10s, [&] {
        if (client.Start() == 1)
            return true;
        client.Stop();
        std::this_thread::sleep_for(100ms);
        return false;
    })) << "FFmpeg took no connection";
    std::string name, reason;
    ASSERT_TRUE(recorder.Start(std::chrono::system_clock::now(), &name, &reason)) << reason;
    ASSERT_TRUE(WaitUntil(Clock::now() + 10s, [&] { return listener.count >= 15; }));

    server.reset();  // killed: the connection is lost
    const auto stopped = Clock::now();
    ASSERT_TRUE(WaitUntil(Clock::now() + 5s,
                          [&] { return client.Status().Read(Clock::now()).phase == StreamStatus::Phase::Lost; }));
    std::this_thread::sleep_until(stopped + 3s);
    const int before = listener.count;
    server = FfmpegServer(folder.Path() + "/pictures.mjpeg", port, folder.Path() + "/ffmpeg.log");
    const auto restarted = Clock::now();
    EXPECT_TRUE(WaitUntil(restarted + 15s, [&] { return listener.count >= before + 10; }))
        << "the picture did not come back by itself";
    EXPECT_LT(Clock::now() - restarted, 15s);
    EXPECT_EQ(client.Status().Read(Clock::now()).phase, StreamStatus::Phase::Streaming);
    client.Stop();
    const RecordingOutcome outcome = recorder.Stop();
    EXPECT_FALSE(outcome.failed) << outcome.reason;

    // Every packet's time, as a player reads them: one gap of the time the camera was away.
    const std::string file = folder.Path() + "/recordings/" + outcome.fileName;
    const ProgramRun times = RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                         "packet=pts_time", "-of", "csv=p=0", file});
    ASSERT_TRUE(times.exited && times.code == 0) << times.err;
    std::istringstream lines(times.out);
    std::vector<double> pts;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            pts.push_back(std::stod(line));
    ASSERT_GE(pts.size(), 25u);
    double widest = 0;
    for (std::size_t i = 1; i < pts.size(); ++i)
        widest = std::max(widest, pts[i] - pts[i - 1]);
    EXPECT_GE(widest, 3.0) << "the gap stands in the recording's times";
    EXPECT_LT(widest, 15.0);
    const Probe probed = ProbeFile(file);
    EXPECT_TRUE(probed.run.exited && probed.run.code == 0) << probed.run.err;
    EXPECT_GE(std::stod(probed.Value("format.duration").empty() ? "0" : probed.Value("format.duration")),
              pts.back() - 0.5);
}

}  // namespace
