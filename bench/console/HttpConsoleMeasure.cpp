// The measuring side of the real console's bench on the http road (scripts/bench.sh,
// scripts/measure-console-http.sh), where FFmpeg's own server is the camera and so
// notes nothing itself. Three steps, each its own call:
//   console_http_measure free-port
//     prints a free port on 127.0.0.1 for the server to listen on.
//   console_http_measure watch CONSOLE-PID XSERVER-PID TRACEFILE FPS WARMUP-SECONDS SECONDS FRAME-FOLDER
//     waits for the console's pictures to flow (puts in its trace, platform/PutTrace.h),
//     lets WARMUP-SECONDS pass, then reads the CPU time of the console's process and of
//     the X server's over SECONDS and divides it by the frames the server sent meanwhile
//     at its rate; counts the puts in the same window. Beside the console, at the same
//     moments, a thread of its own decodes the JPEG files of the folder (the frames the
//     server serves, in name order) at FPS with libjpeg alone and the decoder's settings:
//     the paced bare decode the console is set against, in five consecutive parts of
//     the window (five pairs).
//   console_http_measure bare FRAME-FOLDER FPS COUNT
//     decodes the same files back to back (median of 5 rounds of COUNT frames).
// Prints "name: value" lines; exits 0 when it measured, 2 when it could not.
#include "bench/console/BareDecode.h"
#include "bench/console/FrameFolder.h"
#include "bench/console/ProcessClock.h"
#include "tests/support/JpegFixture.h"
#include "tests/support/Loopback.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int flowingPuts = 10;
constexpr long long flowWaitNs = 30'000'000'000LL;

// The puts of the trace at or after from.
std::vector<long long> PutsSince(const std::string& traceFile, long long from) {
    std::vector<long long> puts;
    std::ifstream trace(traceFile);
    long long put = 0;
    while (trace >> put)
        if (put >= from)
            puts.push_back(put);
    return puts;
}

int FreePort() {
    const int s = BindLoopback();
    const int port = s < 0 ? 0 : BoundPort(s);
    if (port == 0) {
        std::perror("console_http_measure: free-port");
        return 2;
    }
    std::printf("%d\n", port);
    close(s);
    return 0;
}

// Room for the largest picture the console's http road takes; left uninitialised, so
// only the pages a picture fills are ever touched.
std::unique_ptr<unsigned char[]> PictureRoom() {
    return std::unique_ptr<unsigned char[]>(new unsigned char[std::size_t{4096} * 4096 * 3]);
}

int Watch(pid_t consolePid, pid_t serverPid, const std::string& traceFile, double fps, double warmup, double seconds,
          const std::string& folder) {
    const std::vector<std::vector<unsigned char>> pictures = ReadFrames(folder);
    if (pictures.empty()) {
        std::fprintf(stderr, "console_http_measure: no frames in %s\n", folder.c_str());
        return 2;
    }
    const std::unique_ptr<unsigned char[]> rgb = PictureRoom();
    const auto decode = [&](int i) {
        const auto& jpeg = pictures[static_cast<std::size_t>(i) % pictures.size()];
        BareLibjpegDecode(jpeg.data(), jpeg.size(), rgb.get());
    };
    const long long begin = Now();
    while (PutsSince(traceFile, begin).size() < flowingPuts) {
        if (Now() - begin > flowWaitNs || ProcessCpu(consolePid) < 0) {
            std::fprintf(stderr, "console_http_measure: no pictures reached the console's window\n");
            return 2;
        }
        SleepUntil(Now() + 50'000'000);
    }
    SleepUntil(Now() + static_cast<long long>(warmup * 1e9));
    constexpr int pairs = 5;
    const long long period = static_cast<long long>(1e9 / fps + 0.5);
    const int pairFrames = std::max(static_cast<int>(seconds * fps + 0.5) / pairs, 1);
    const long long windowStart = Now() + period;
    // The paced bare decode beside the console, frame j at windowStart + j periods.
    std::array<std::atomic<long long>, pairs> bareUsed{};
    decode(0);
    std::thread bare([&] {
        for (int j = 0; j < pairs * pairFrames; ++j) {
            SleepUntil(windowStart + j * period);
            const long long start = Now(CLOCK_THREAD_CPUTIME_ID);
            decode(j);
            bareUsed[static_cast<std::size_t>(j / pairFrames)] += Now(CLOCK_THREAD_CPUTIME_ID) - start;
        }
    });
    std::array<long long, pairs + 1> consoleAt{}, serverAt{};
    for (int k = 0; k <= pairs; ++k) {
        SleepUntil(windowStart + static_cast<long long>(k) * pairFrames * period);
        consoleAt[static_cast<std::size_t>(k)] = ProcessCpu(consolePid);
        serverAt[static_cast<std::size_t>(k)] = ProcessCpu(serverPid);
    }
    const long long windowEnd = Now();
    bare.join();
    for (int k = 0; k <= pairs; ++k)
        if (consoleAt[static_cast<std::size_t>(k)] < 0 || serverAt[static_cast<std::size_t>(k)] < 0) {
            std::fprintf(stderr, "console_http_measure: the console's or the X server's CPU time could not be read\n");
            return 2;
        }
    const long long consoleUsed = consoleAt[pairs] - consoleAt[0];
    const long long serverUsed = serverAt[pairs] - serverAt[0];
    // Let the last put of the window reach the trace.
    SleepUntil(Now() + 200'000'000);
    std::size_t puts = 0;
    for (const long long put : PutsSince(traceFile, windowStart))
        puts += put <= windowEnd;
    const double elapsed = static_cast<double>(windowEnd - windowStart) / 1e9;
    const double frames = elapsed * fps;
    std::printf("frames: %.0f sent at %.0f a second over %.2f s, after %.1f s to warm up\n", frames, fps, elapsed,
                warmup);
    std::printf("puts: %zu\n", puts);
    std::printf("console: %.1f us a frame\n", static_cast<double>(consoleUsed) / frames / 1e3);
    std::printf("xserver: %.1f us a frame\n", static_cast<double>(serverUsed) / frames / 1e3);
    std::vector<double> ratios;
    long long bareTotal = 0;
    for (std::size_t k = 0; k < pairs; ++k) {
        const auto perFrame = [&](long long ns) { return static_cast<double>(ns) / pairFrames / 1e3; };
        const double c = perFrame(consoleAt[k + 1] - consoleAt[k]), b = perFrame(bareUsed[k]);
        bareTotal += bareUsed[k];
        ratios.push_back(c / b);
        std::printf("pair %zu: console %.1f us, xserver %.1f us, bare beside %.1f us a frame: %.3f\n", k + 1, c,
                    perFrame(serverAt[k + 1] - serverAt[k]), b, c / b);
    }
    std::printf("bare beside: %.1f us a frame\n", static_cast<double>(bareTotal) / (pairs * pairFrames) / 1e3);
    std::printf("ratio beside: %.3f (median of %d pairs)\n", Percentile(ratios, 0.5), pairs);
    return 0;
}

int Bare(const std::string& folder, int count) {
    const std::vector<std::vector<unsigned char>> frames = ReadFrames(folder);
    if (frames.empty() || count <= 0) {
        std::fprintf(stderr, "console_http_measure: no frames in %s\n", folder.c_str());
        return 2;
    }
    std::size_t smallest = ~std::size_t{0}, largest = 0;
    for (const auto& f : frames)
        smallest = std::min(smallest, f.size()), largest = std::max(largest, f.size());
    const std::unique_ptr<unsigned char[]> rgb = PictureRoom();
    std::size_t bytes = 0;
    const auto decode = [&](int i) {
        bytes = BareLibjpegDecode(frames[static_cast<std::size_t>(i) % frames.size()].data(),
                                  frames[static_cast<std::size_t>(i) % frames.size()].size(), rgb.get());
    };
    const BareDecodeTimes bare = TimeBareDecode(decode, 0, count, 0);
    std::printf("pictures: %zu different, %zu to %zu bytes, %zu bytes of RGB each\n", frames.size(), smallest, largest,
                bytes);
    std::printf("bare: %.1f us a frame back to back (rounds of %d frames: %.1f to %.1f us)\n",
                Percentile(bare.rounds, 0.5), count, Percentile(bare.rounds, 0), Percentile(bare.rounds, 1));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string step = argc > 1 ? argv[1] : "";
    if (step == "free-port" && argc == 2)
        return FreePort();
    if (step == "watch" && argc == 9) {
        const double fps = std::atof(argv[5]), warmup = std::atof(argv[6]), seconds = std::atof(argv[7]);
        if (fps > 0 && fps <= 200 && warmup >= 0 && seconds > 0)
            return Watch(std::atoi(argv[2]), std::atoi(argv[3]), argv[4], fps, warmup, seconds, argv[8]);
    }
    if (step == "bare" && argc == 5)
        return Bare(argv[2], std::atoi(argv[4]));
    std::fprintf(stderr,
                 "usage: console_http_measure free-port\n"
                 "       console_http_measure watch CONSOLE-PID XSERVER-PID TRACEFILE FPS WARMUP-SECONDS SECONDS "
                 "FRAME-FOLDER\n"
                 "       console_http_measure bare FRAME-FOLDER FPS COUNT\n");
    return 2;
}
