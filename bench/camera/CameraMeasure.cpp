// Figures of the camera client on loopback (run by scripts/measure-camera.sh):
//   camera_measure idle [seconds]   CPU of a client whose connection was refused, as it
//                                   waits for Stop (goal: under 1 % of a core)
//   camera_measure stream [frames]  frames served as fast as the client reads them: CPU
//                                   of the receive thread per frame against a bare libjpeg
//                                   decode of the same frames (goal: at most 1.3 times),
//                                   and the growth of the resident memory (goal: none)
// Exits 1 when a goal is missed.
#include "camera/CameraClient.h"
#include "camera/FrameOutput.h"
#include "camera/RgbFrame.h"
#include "platform/Gdi.h"
#include "platform/WindowSurface.h"
#include "tests/support/ScriptedCamera.h"
#include "tests/support/JpegFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Two measurements share the clock and memory readers below, and the first argument selects one.
// Each drives a CameraClient against a loopback peer, takes readings around its work and turns
// them into an exit status. In the stream run, the TimedOutput handed to the client takes its
// readings inside the Decode and Show overrides, so the time counted is that of the thread calling
// them. The measuring thread sleeps in WaitAll until the last frame is shown and only then
// computes the figures. ThreadSeconds reads a per-thread CPU clock, so only differences taken on
// one thread mean anything.
double ThreadSeconds() {
    timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// User plus system time of every thread in the process, so work on the client's own threads counts
// whichever thread does it.
double ProcessSeconds() {
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// The second field of statm is the resident set in pages; with 4096-byte pages, 300 pages give
// 1200 KiB. The result is 0 when the file cannot be opened or parsed.
long ResidentKiB() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// A 320 x 240 colour JPEG of a pattern that `seed` moves, like a camera's changing view.
std::string EncodeJpeg(int seed) {
    JpegOptions options;
    options.quality = 75;
    options.samples.resize(320 * 240 * 3);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            for (int c = 0; c < 3; ++c)
                options.samples[static_cast<std::size_t>((y * 320 + x) * 3 + c)] =
                    static_cast<unsigned char>(((x + seed) * (c + 1) ^ (y * (3 - c) + seed)) & 0xFF);
    const std::vector<unsigned char> jpeg = MakeJpeg(options);
    return std::string(jpeg.begin(), jpeg.end());
}

// The real decoder and display, timed on the receive thread itself.
class TimedOutput : public FrameOutput {
public:
    explicit TimedOutput(int frames) : frames(frames) {}

    int Decode(unsigned char* rgbFrame, std::int32_t* width, std::int32_t* height, unsigned char* jpegData,
               std::int32_t jpegLength, std::size_t capacity) override {
        const double start = ThreadSeconds();
        const int result = FrameOutput::Decode(rgbFrame, width, height, jpegData, jpegLength, capacity);
        // While the first frame is decoded shown is still 0, so its time stays out of the sum, as
        // it stays out of the span from firstDone to lastDone.
        if (shown > 0)
            decodeSeconds += ThreadSeconds() - start;
        // Unlike the times, failures are counted from the first frame on.
        failed += result == 0;
        return result;
    }

    void Show(HDC dc, const unsigned char* rgbFrame, std::int32_t width, std::int32_t height,
              std::size_t areaBytes) override {
        const double start = ThreadSeconds();
        FrameOutput::Show(dc, rgbFrame, width, height, areaBytes);
        // Tested before the increment below, so the sum covers frames 2 to the last, which is why
        // the averages divide by frames - 1.
        if (shown > 0)
            showSeconds += ThreadSeconds() - start;
        const int index = ++shown;
        // The first frame warms up; the figures cover all frames after it.
        if (index == 1)
            firstDone = ThreadSeconds();
        // With 1000 frames the memory marks fall at frames 100, 500 and 1000. The index starts at
        // 1, so this mark needs at least 10 frames to be hit.
        if (index == frames / 10)
            residentEarly = ResidentKiB();
        if (index == frames / 2)
            residentHalf = ResidentKiB();
        if (index == frames) {
            lastDone = ThreadSeconds();
            residentLate = ResidentKiB();
            // The closing figures are written before done is set under the lock, so a waiter that
            // sees done also sees them.
            std::lock_guard guard(lock);
            done = true;
            changed.notify_all();
        }
    }

    // False on a timeout. The predicate covers a last frame shown before the wait begins, as well
    // as spurious wakeups.
    bool WaitAll(int timeoutMs) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return done; });
    }

    const int frames;
    int shown = 0, failed = 0;
    double firstDone = 0, lastDone = 0, decodeSeconds = 0, showSeconds = 0;
    long residentEarly = 0, residentHalf = 0, residentLate = 0;

private:
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
};

int MeasureIdle(int seconds) {
    // A bound socket that does not listen refuses; no server thread runs meanwhile.
    const int refusing = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port in address is still 0 here, so bind lets the system choose a free one and
    // getsockname reads it back.
    if (refusing == -1 || bind(refusing, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(refusing, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return 1;
    auto client = std::make_unique<CameraClient>();
    client->SetHost(u"127.0.0.1");
    client->SetPort(ntohs(address.sin_port));
    // Here 0 is the expected result: the connection was refused and the client stays in the state
    // to be measured.
    if (client->Start() != 0) {
        std::printf("idle: the refusing port accepted a connection\n");
        return 1;
    }
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = ProcessSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    // This thread slept through the interval, so nearly all the time counted belongs to the
    // client.
    const double cpu = ProcessSeconds() - cpuStart;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    client->Stop();
    // Held until the client has stopped, so that no other program can take the port and start
    // answering on it.
    close(refusing);
    // For example, 0.01 s of CPU over 5 s of wall time is 0.2 %.
    const double percent = 100.0 * cpu / wall;
    std::printf("idle: refused connection, %.1f s waiting for Stop: %.3f %% of a core (goal < 1 %%)\n", wall, percent);
    return percent < 1.0 ? 0 : 1;
}

// Needs at least 2 frames, since the averages divide by frames - 1; main passes 11 or more.
int MeasureStream(int frames) {
    constexpr int distinct = 50;
    std::vector<std::string> jpegs;
    for (int i = 0; i < distinct; ++i)
        jpegs.push_back(EncodeJpeg(i * 7));

    // The bare decode of the same sequence of frames.
    std::vector<unsigned char> rgb(RgbFrameCapacity);
    const auto bareDecode = [&](int i) {
        const std::string& jpeg = jpegs[static_cast<std::size_t>(i % distinct)];
        BareLibjpegDecode(reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), rgb.data());
    };
    // Frame 0 warms up the decoder unmeasured, matching the first frame left out on the client's
    // side.
    bareDecode(0);
    const double bareStart = ThreadSeconds();
    for (int i = 1; i < frames; ++i)
        bareDecode(i);
    const double barePerFrame = (ThreadSeconds() - bareStart) / (frames - 1);

    // Each frame as a camera sends it: the header chunk with the picture, then the boundary.
    ScriptedCamera::Script script;
    for (int i = 0; i < frames; ++i) {
        const std::string& jpeg = jpegs[static_cast<std::size_t>(i % distinct)];
        std::string header = "Content-length: " + std::to_string(jpeg.size()) + "\r\nContent-type: image/jpeg\r\n";
        // A five-digit length fills the 49 characters exactly and a four-digit one gets one space,
        // so the header is 51 bytes with its line end. The length must stay below 100000, because
        // resize would cut a longer text.
        header.resize(49, ' ');
        header += "\r\n";
        const std::string frame = header + jpeg;
        // A frame of 20000 bytes leaves as chunks of 9000, 9000 and 2000, the header sharing the
        // first with the start of the picture.
        for (std::size_t at = 0; at < frame.size(); at += 9000)
            script.chunks.push_back(frame.substr(at, 9000));
        script.chunks.push_back("\r\n--video boundary--\r\n");
    }
    ScriptedCamera server;
    server.AddScript(std::move(script));

    auto surface = std::make_shared<WindowSurface>(241, 277);
    // Declared before the client, so it is destroyed after it, on the early return too; the client
    // keeps using it until it stops.
    TimedOutput output(frames);
    auto client = std::make_unique<CameraClient>();
    client->AttachWindow(nullptr, CreateWindowDC(surface));
    client->SetFrameOutput(&output);
    client->SetHost(u"127.0.0.1");
    client->SetPort(server.Port());
    // The limit grows with the run: 50 ms a frame plus 10 s, so 60 s for 1000 frames.
    if (client->Start() != 1 || !output.WaitAll(frames * 50 + 10000)) {
        std::printf("stream: only %d of %d frames shown\n", output.shown, frames);
        return 1;
    }
    client->Stop();

    // CPU time from the end of the first frame to the end of the last, so it holds receiving and
    // cutting as well as decoding and showing.
    const double clientPerFrame = (output.lastDone - output.firstDone) / (frames - 1);
    const double ratio = clientPerFrame / barePerFrame;
    // A leak grows with every frame; a one-off growth while warming up does not.
    const long growth = output.residentLate - output.residentHalf;
    std::printf(
        "stream: %d frames of %zu to %zu bytes, %d not decoded, every chunk one receive: %s\n", frames,
        std::min_element(jpegs.begin(), jpegs.end(), [](auto& a, auto& b) { return a.size() < b.size(); })->size(),
        std::max_element(jpegs.begin(), jpegs.end(), [](auto& a, auto& b) { return a.size() < b.size(); })->size(),
        output.failed, server.InStep() ? "yes" : "no");
    std::printf("stream: receive thread %.1f us a frame, bare libjpeg decode %.1f us: %.2f times (goal <= 1.3)\n",
                clientPerFrame * 1e6, barePerFrame * 1e6, ratio);
    // Receiving and cutting is not timed itself; it is what remains of the thread's time after the
    // two timed parts.
    std::printf("stream: of which decoding %.1f us, showing %.1f us, receiving and cutting %.1f us\n",
                output.decodeSeconds / (frames - 1) * 1e6, output.showSeconds / (frames - 1) * 1e6,
                (clientPerFrame - (output.decodeSeconds + output.showSeconds) / (frames - 1)) * 1e6);
    std::printf(
        "stream: resident memory after frames %d, %d and %d: %ld, %ld and %ld KiB; "
        "over the last %d frames %+ld KiB (goal: no growth)\n",
        frames / 10, frames / 2, frames, output.residentEarly, output.residentHalf, output.residentLate,
        frames - frames / 2, growth);
    // All four must hold: one failed decode or one chunk out of step misses the goal even when the
    // times are good. Shrinking memory counts as no growth.
    return ratio <= 1.3 && growth <= 0 && output.failed == 0 && server.InStep() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    // Text that is not a number gives 0, which selects the default, as do a stream count of 10 or
    // less and an idle time below 1.
    const int amount = argc > 2 ? std::atoi(argv[2]) : 0;
    if (mode == "idle")
        return MeasureIdle(amount > 0 ? amount : 5);
    if (mode == "stream")
        return MeasureStream(amount > 10 ? amount : 1000);
    std::fprintf(stderr, "usage: camera_measure idle [seconds] | stream [frames]\n");
    return 2;
}
