// trundel_soak: long runs of the links over loopback that watch the process for growth.
//
//   trundel_soak camera [FRAMES] [CONNECTIONS]
//       FRAMES camera frames (10000 by default) through the real camera client, its
//       decoder and its display onto a window surface, over CONNECTIONS Start/Stop
//       cycles (10 by default) against a local camera that sends 50 rendered pictures
//       of the simulator's world round and round, each chunk as one receive. Every
//       frame must be decoded and shown.
//
//   trundel_soak robot [CYCLES] [LINKS]
//       CYCLES Connect/Disconnect cycles of the robot link (1000 by default), spread
//       over LINKS drives that cycle side by side (20 by default), against a local
//       peer that drains what they send. Every cycle must connect and deliver a
//       message. Each Connect pauses 500 ms first, so one drive alone would need over
//       eight minutes for 1,000 cycles; twenty side by side need under half a minute.
//
// Memory, descriptors and threads are sampled after the first tenth of the run (once
// the allocator and the thread stacks have settled), at its middle and at its end,
// always with every link down and every peer connection closed. The run fails when
// descriptors or threads differ at all, or memory grows by more than the tolerance
// (TRUNDEL_SOAK_RSS_KIB, 512 KiB by default) from the first sample to the last.
#include "camera/CameraClient.h"
#include "camera/FrameOutput.h"
#include "platform/Gdi.h"
#include "platform/WindowSurface.h"
#include "robot/RobotDrive.h"
#include "sim/CameraFrame.h"
#include "sim/FrameMaker.h"
#include "sim/World.h"
#include "tests/soak/DrainServer.h"
#include "tests/soak/FrameStreamServer.h"
#include "tests/soak/ProcessSample.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// With every link down, only the main thread and the peer's server thread run.
constexpr std::int64_t QuietThreads = 2;

long Argument(int argc, char** argv, int index, long fallback) {
    if (argc <= index)
        return fallback;
    char* end = nullptr;
    const long value = std::strtol(argv[index], &end, 10);
    return (end != argv[index] && *end == '\0' && value > 0) ? value : -1;
}

std::int64_t RssTolerance() {
    const char* text = std::getenv("TRUNDEL_SOAK_RSS_KIB");
    return text != nullptr ? std::atoll(text) : 512;
}

// Compares the three samples and prints the verdict. Returns the exit code.
int Judge(const char* what, const ProcessSample& first, const ProcessSample& middle, const ProcessSample& last) {
    std::printf("%s start:  %s\n", what, first.Describe().c_str());
    std::printf("%s middle: %s\n", what, middle.Describe().c_str());
    std::printf("%s end:    %s\n", what, last.Describe().c_str());
    const std::int64_t tolerance = RssTolerance();
    const std::int64_t growth = last.rssKiB - first.rssKiB;
    bool flat = true;
    if (first.rssKiB < 0 || first.descriptors < 0 || first.threads < 0) {
        std::printf("%s: /proc/self could not be read\n", what);
        flat = false;
    }
    if (middle.descriptors != first.descriptors || last.descriptors != first.descriptors) {
        std::printf("%s: descriptors grew: %lld, %lld, %lld\n", what, static_cast<long long>(first.descriptors),
                    static_cast<long long>(middle.descriptors), static_cast<long long>(last.descriptors));
        flat = false;
    }
    if (middle.threads != first.threads || last.threads != first.threads) {
        std::printf("%s: threads grew: %lld, %lld, %lld\n", what, static_cast<long long>(first.threads),
                    static_cast<long long>(middle.threads), static_cast<long long>(last.threads));
        flat = false;
    }
    if (growth > tolerance) {
        std::printf("%s: memory grew by %lld KiB (tolerance %lld KiB)\n", what, static_cast<long long>(growth),
                    static_cast<long long>(tolerance));
        flat = false;
    }
    std::printf("%s: memory %+lld KiB, descriptors %+lld, threads %+lld: %s\n", what, static_cast<long long>(growth),
                static_cast<long long>(last.descriptors - first.descriptors),
                static_cast<long long>(last.threads - first.threads), flat ? "flat" : "NOT FLAT");
    return flat ? 0 : 1;
}

int SoakRobot(long cycles, long links) {
    if (cycles < links || cycles % links != 0) {
        std::fprintf(stderr, "trundel_soak: CYCLES must be a multiple of LINKS\n");
        return 2;
    }
    DrainServer peer;
    if (!peer.Listen()) {
        std::fprintf(stderr, "trundel_soak: cannot listen on 127.0.0.1\n");
        return 2;
    }
    std::vector<std::unique_ptr<RobotDrive>> drives;
    for (long i = 0; i < links; ++i) {
        drives.push_back(std::make_unique<RobotDrive>());
        drives.back()->SetHost(u"127.0.0.1");
        drives.back()->SetPort(peer.Port());
        drives.back()->PenDown(150, 60);
    }

    const long rounds = cycles / links;
    const long settle = std::max(1L, rounds / 10);
    std::printf("robot: %ld cycles on %ld links against 127.0.0.1:%d\n", cycles, links, peer.Port());
    std::fflush(stdout);
    ProcessSample first, middle, last;
    const auto began = std::chrono::steady_clock::now();
    for (long round = 1; round <= rounds; ++round) {
        std::vector<std::int32_t> results(static_cast<std::size_t>(links), 0);
        std::vector<std::thread> connecting;
        for (long i = 0; i < links; ++i)
            connecting.emplace_back(
                [&, i] { results[static_cast<std::size_t>(i)] = drives[static_cast<std::size_t>(i)]->Connect(); });
        for (std::thread& thread : connecting)
            thread.join();
        for (long i = 0; i < links; ++i) {
            if (results[static_cast<std::size_t>(i)] != 1) {
                std::printf("robot: cycle %ld of link %ld did not connect\n", round, i);
                return 1;
            }
        }
        // Each link's first message leaves at once; every connection must bring one.
        const std::uint64_t wanted = static_cast<std::uint64_t>(round * links);
        if (!peer.WaitFor(5s, [&](const DrainServer::Counts& c) { return c.satisfied >= wanted; })) {
            std::printf("robot: round %ld: only %llu of %llu connections delivered a message\n", round,
                        static_cast<unsigned long long>(peer.Now().satisfied), static_cast<unsigned long long>(wanted));
            return 1;
        }
        for (auto& drive : drives)
            drive->Disconnect();
        if (!peer.WaitFor(5s, [](const DrainServer::Counts& c) { return c.open == 0; })) {
            std::printf("robot: round %ld: connections still open after Disconnect\n", round);
            return 1;
        }
        if (round == settle)
            first = ProcessSample::TakeQuiet(QuietThreads, 1s);
        if (round == settle + (rounds - settle) / 2)
            middle = ProcessSample::TakeQuiet(QuietThreads, 1s);
    }
    last = ProcessSample::TakeQuiet(QuietThreads, 1s);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const DrainServer::Counts counts = peer.Now();
    std::printf("robot: %llu connections, %llu bytes, %llu refused, in %.1f s\n",
                static_cast<unsigned long long>(counts.accepted), static_cast<unsigned long long>(counts.bytes),
                static_cast<unsigned long long>(counts.refused), seconds);
    if (counts.accepted != static_cast<std::uint64_t>(cycles) || counts.refused != 0) {
        std::printf("robot: expected %ld connections, none refused\n", cycles);
        return 1;
    }
    return Judge("robot", first, middle, last);
}

// The pictures of a camera looking round the simulator's room, each cut into the
// chunks a camera writes: the 51-byte header, then the JPEG and the boundary text in
// pieces of at most 9000 bytes, the last long enough to hold the boundary whole.
std::vector<FrameStreamServer::Frame> CameraFrames(int count) {
    const World world;
    FrameMaker maker(world, 75, CameraFrame::MaxJpegLength);
    std::vector<FrameStreamServer::Frame> frames;
    std::vector<std::uint8_t> jpeg;
    for (int i = 0; i < count; ++i) {
        const double turn = 2.0 * 3.14159265358979 * i / count;
        const Pose pose{6.0 + 2.5 * std::cos(turn), 6.0 + 2.5 * std::sin(turn), turn + 1.6};
        if (!maker.Make(pose, &jpeg))
            return {};
        const std::vector<std::uint8_t> body = CameraFrame::Body(jpeg);
        const std::size_t boundarySpan = CameraFrame::Trailer.size();
        FrameStreamServer::Frame frame{CameraFrame::Header(jpeg.size())};
        std::size_t at = 0;
        while (body.size() - at > 9000) {
            std::size_t take = 9000;
            if (body.size() - at - take < boundarySpan)
                take = body.size() - at - boundarySpan;
            frame.emplace_back(reinterpret_cast<const char*>(body.data() + at), take);
            at += take;
        }
        frame.emplace_back(reinterpret_cast<const char*>(body.data() + at), body.size() - at);
        frames.push_back(std::move(frame));
    }
    return frames;
}

// The real decoder and display, counting what they are given.
class CountingOutput : public FrameOutput {
public:
    int Decode(unsigned char* rgbFrame, std::int32_t* width, std::int32_t* height, unsigned char* jpegData,
               std::int32_t jpegLength, std::size_t capacity) override {
        const int result = FrameOutput::Decode(rgbFrame, width, height, jpegData, jpegLength, capacity);
        if (result != 1 || *width != 320 || *height != 240)
            failed.fetch_add(1);
        return result;
    }

    void Show(HDC dc, const unsigned char* rgbFrame, std::int32_t width, std::int32_t height,
              std::size_t areaBytes) override {
        FrameOutput::Show(dc, rgbFrame, width, height, areaBytes);
        std::lock_guard<std::mutex> hold(lock);
        ++shown;
        changed.notify_all();
    }

    bool WaitShown(long count, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, timeout, [&] { return shown >= count; });
    }

    long Shown() {
        std::lock_guard<std::mutex> hold(lock);
        return shown;
    }

    std::atomic<long> failed{0};

private:
    std::mutex lock;
    std::condition_variable changed;
    long shown = 0;
};

int SoakCamera(long frames, long connections) {
    if (frames < connections || frames % connections != 0) {
        std::fprintf(stderr, "trundel_soak: FRAMES must be a multiple of CONNECTIONS\n");
        return 2;
    }
    const long perConnection = frames / connections;
    std::vector<FrameStreamServer::Frame> pictures = CameraFrames(50);
    if (pictures.empty()) {
        std::fprintf(stderr, "trundel_soak: could not make the camera's pictures\n");
        return 2;
    }
    FrameStreamServer camera(std::move(pictures), static_cast<std::uint64_t>(perConnection));
    if (!camera.Listen()) {
        std::fprintf(stderr, "trundel_soak: cannot listen on 127.0.0.1\n");
        return 2;
    }
    auto surface = std::make_shared<WindowSurface>(241, 277);
    CountingOutput output;
    CameraClient client;
    client.AttachWindow(nullptr, CreateWindowDC(surface));
    client.SetFrameOutput(&output);
    client.SetHost(u"127.0.0.1");
    client.SetPort(camera.Port());

    const long settle = std::max(1L, connections / 10);
    std::printf("camera: %ld frames on %ld connections against 127.0.0.1:%d\n", frames, connections, camera.Port());
    std::fflush(stdout);
    ProcessSample first, middle, last;
    const auto began = std::chrono::steady_clock::now();
    for (long round = 1; round <= connections; ++round) {
        if (client.Start() != 1) {
            std::printf("camera: connection %ld did not connect\n", round);
            return 1;
        }
        const long wanted = round * perConnection;
        const auto patience = std::chrono::milliseconds(perConnection * 50 + 10000);
        const bool all = output.WaitShown(wanted, patience);
        client.Stop();
        if (!all) {
            std::printf("camera: connection %ld: %ld of %ld frames shown\n", round, output.Shown(), wanted);
            return 1;
        }
        if (!camera.WaitFor(std::chrono::seconds(5), [&](const FrameStreamServer::Counts& c) {
                return c.closed >= static_cast<std::uint64_t>(round);
            })) {
            std::printf("camera: connection %ld still open after Stop\n", round);
            return 1;
        }
        if (round == settle)
            first = ProcessSample::TakeQuiet(QuietThreads, 1s);
        if (round == settle + (connections - settle) / 2)
            middle = ProcessSample::TakeQuiet(QuietThreads, 1s);
    }
    last = ProcessSample::TakeQuiet(QuietThreads, 1s);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const FrameStreamServer::Counts counts = camera.Now();
    std::printf(
        "camera: %ld frames shown, %ld not decoded whole, %llu sent on %llu connections, %llu out of step, "
        "in %.1f s\n",
        output.Shown(), output.failed.load(), static_cast<unsigned long long>(counts.framesSent),
        static_cast<unsigned long long>(counts.connections), static_cast<unsigned long long>(counts.outOfStep),
        seconds);
    if (output.Shown() != frames || output.failed.load() != 0 || counts.outOfStep != 0 ||
        counts.connections != static_cast<std::uint64_t>(connections)) {
        std::printf("camera: expected every frame shown once and decoded whole\n");
        return 1;
    }
    return Judge("camera", first, middle, last);
}

int Usage() {
    std::fprintf(stderr, "usage: trundel_soak camera [FRAMES] [CONNECTIONS] | robot [CYCLES] [LINKS]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return Usage();
    if (std::strcmp(argv[1], "camera") == 0) {
        const long frames = Argument(argc, argv, 2, 10000);
        const long connections = Argument(argc, argv, 3, 10);
        if (frames < 0 || connections < 0)
            return Usage();
        return SoakCamera(frames, connections);
    }
    if (std::strcmp(argv[1], "robot") == 0) {
        const long cycles = Argument(argc, argv, 2, 1000);
        const long links = Argument(argc, argv, 3, 20);
        if (cycles < 0 || links < 0 || links > static_cast<long>(DrainServer::MaxOpen))
            return Usage();
        return SoakRobot(cycles, links);
    }
    return Usage();
}
