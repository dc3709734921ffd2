// The camera of the real console's bench (scripts/bench.sh): serves one client on
// 127.0.0.1 with 320 x 240 frames of about 16.7 KB at a fixed rate, each frame in two
// writes, the 51-byte header text and then the JPEG with the boundary text, and notes
// when each frame's last write returned. Around the measured frames it reads the CPU
// time of the console's process and of the X server's; after them it decodes the same
// frames with libjpeg alone, with the decoder's settings (back to back, and once more at
// the stream's rate), and matches the console's put
// trace (platform/PutTrace.h) against the write times.
//   console_camera PORTFILE PIDFILE TRACEFILE FPS WARMUP-SECONDS SECONDS
// PORTFILE receives the port once it listens. PIDFILE is read once the console has
// connected: "CONSOLE-PID XSERVER-PID". Prints its figures as "name: value" lines;
// exits 0 when it measured, 2 when it could not.
#include "bench/console/BareDecode.h"
#include "bench/console/ProcessClock.h"
#include "tests/support/JpegFixture.h"
#include "tests/support/Loopback.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int distinctFrames = 50;
constexpr std::size_t targetBytes = 16700;
// Lets the header arrive as a chunk of its own before the picture follows.
constexpr long headerPauseNs = 2'000'000;
constexpr int connectWaitMs = 20000;

// Camera-like pictures that differ in their grain, at the quality that lands the first
// nearest the camera's usual size.
std::vector<std::vector<unsigned char>> MakeFrames() {
    JpegOptions options;
    options.samples = CameraScene(320, 240, 1);
    int best = 75;
    std::size_t bestDistance = ~std::size_t{0};
    for (int quality = 50; quality <= 95; ++quality) {
        options.quality = quality;
        const std::size_t size = MakeJpeg(options).size();
        const std::size_t distance = size > targetBytes ? size - targetBytes : targetBytes - size;
        if (distance < bestDistance)
            best = quality, bestDistance = distance;
    }
    std::vector<std::vector<unsigned char>> frames;
    options.quality = best;
    for (int i = 0; i < distinctFrames; ++i) {
        options.samples = CameraScene(320, 240, static_cast<std::uint32_t>(i + 1));
        frames.push_back(MakeJpeg(options));
    }
    return frames;
}

bool SendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads the request up to its empty line (the console sends 128 bytes, the text first).
// Which stream was asked for: the console's camera request, or an ordinary GET of
// /stream (a standard MJPEG viewer, the bench's peer).
enum class Asked { Nothing, Camera, Multipart };

Asked ReadRequest(int fd) {
    std::string head;
    char buffer[256];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 4096) {
        pollfd ready = {fd, POLLIN, 0};
        if (poll(&ready, 1, connectWaitMs) != 1)
            return Asked::Nothing;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return Asked::Nothing;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    if (head.rfind("GET /VIDEO.CGI ", 0) == 0)
        return Asked::Camera;
    return head.rfind("GET /stream ", 0) == 0 ? Asked::Multipart : Asked::Nothing;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: console_camera PORTFILE PIDFILE TRACEFILE FPS WARMUP-SECONDS SECONDS\n");
        return 2;
    }
    const std::string portFile = argv[1], pidFile = argv[2], traceFile = argv[3];
    const double fps = std::atof(argv[4]);
    const double warmupSeconds = std::atof(argv[5]), seconds = std::atof(argv[6]);
    if (fps <= 0 || fps > 200 || warmupSeconds < 0 || seconds <= 0) {
        std::fprintf(stderr, "console_camera: a rate of 1 to 200 and positive times, please\n");
        return 2;
    }
    const auto frames = MakeFrames();
    std::size_t smallest = ~std::size_t{0}, largest = 0;
    for (const auto& f : frames)
        smallest = std::min(smallest, f.size()), largest = std::max(largest, f.size());

    const int listener = BindLoopback();
    const int port = listener < 0 ? 0 : BoundPort(listener);
    if (port == 0 || listen(listener, 1) != 0) {
        std::perror("console_camera: listen");
        return 2;
    }
    std::ofstream(portFile) << port << "\n";

    pollfd incoming = {listener, POLLIN, 0};
    if (poll(&incoming, 1, connectWaitMs) != 1) {
        std::fprintf(stderr, "console_camera: no console connected\n");
        return 2;
    }
    const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    const int on = 1;
    const Asked asked = client < 0 ? Asked::Nothing : ReadRequest(client);
    if (client < 0 || setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0 || asked == Asked::Nothing) {
        std::fprintf(stderr, "console_camera: no request came\n");
        return 2;
    }
    const bool multipart = asked == Asked::Multipart;
    // Read when the measured frames begin: a viewer that connects as it starts may ask
    // before its starter has written its process number.
    pid_t consolePid = 0, serverPid = 0;

    const int warmupFrames = static_cast<int>(warmupSeconds * fps + 0.5);
    const int measuredFrames = std::max(static_cast<int>(seconds * fps + 0.5), 2);
    const long long period = static_cast<long long>(1e9 / fps + 0.5);
    SendAll(client,
            multipart
                ? "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=frame\r\n\r\n"
                : "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=--video boundary--\r\n\r\n");

    std::vector<long long> lastWrite;
    long long consoleStart = 0, serverStart = 0, windowStart = 0, windowEnd = 0, consoleUsed = 0, serverUsed = 0;
    const long long begin = Now() + period;
    for (int i = 0; i <= warmupFrames + measuredFrames; ++i) {
        SleepUntil(begin + i * period);
        // The measured window holds whole periods: from the header of its first frame
        // to the header time of the frame after its last.
        if (i == warmupFrames) {
            std::ifstream(pidFile) >> consolePid >> serverPid;
            windowStart = Now();
            consoleStart = ProcessCpu(consolePid);
            serverStart = ProcessCpu(serverPid);
        }
        if (i == warmupFrames + measuredFrames) {
            windowEnd = Now();
            consoleUsed = ProcessCpu(consolePid) - consoleStart;
            serverUsed = ProcessCpu(serverPid) - serverStart;
            break;
        }
        const auto& jpeg = frames[static_cast<std::size_t>(i % distinctFrames)];
        std::string header = "Content-length: " + std::to_string(jpeg.size()) + "\r\nContent-type: image/jpeg\r\n";
        header.resize(49, ' ');
        header += "\r\n";
        // The standard form: each part opens with the boundary and its headers.
        if (multipart)
            header =
                "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) + "\r\n\r\n";
        if (!SendAll(client, header)) {
            std::fprintf(stderr, "console_camera: the console hung up\n");
            return 2;
        }
        SleepUntil(Now() + headerPauseNs);
        if (!SendAll(client,
                     std::string(jpeg.begin(), jpeg.end()) + (multipart ? "\r\n" : "\r\n--video boundary--\r\n"))) {
            std::fprintf(stderr, "console_camera: the console hung up\n");
            return 2;
        }
        lastWrite.push_back(Now());
    }
    // Let the last frame's put reach the trace before the console stops hearing from us.
    SleepUntil(Now() + 200'000'000);
    close(client);
    close(listener);

    // The bare decode of the same frames, in the same order.
    std::vector<unsigned char> rgb(320 * 240 * 3);
    const BareDecodeTimes bare = TimeBareDecode(
        [&](int i) {
            const auto& jpeg = frames[static_cast<std::size_t>(i % distinctFrames)];
            BareLibjpegDecode(jpeg.data(), jpeg.size(), rgb.data());
        },
        warmupFrames, measuredFrames, period);
    const double bareUs = Percentile(bare.rounds, 0.5);

    // Each put inside the window, against the last write of the newest frame before it.
    std::vector<double> latencies;
    std::ifstream trace(traceFile);
    long long put = 0;
    while (trace >> put) {
        if (put < windowStart || put > windowEnd)
            continue;
        const auto newest = std::upper_bound(lastWrite.begin(), lastWrite.end(), put);
        if (newest != lastWrite.begin())
            latencies.push_back(static_cast<double>(put - *(newest - 1)) / 1e6);
    }
    if (consoleStart < 0 || consoleUsed < 0 || serverStart < 0 || serverUsed < 0) {
        std::fprintf(stderr, "console_camera: the console's or the X server's CPU time could not be read\n");
        return 2;
    }
    const double consoleUs = static_cast<double>(consoleUsed) / measuredFrames / 1e3;
    const double serverUs = static_cast<double>(serverUsed) / measuredFrames / 1e3;
    std::printf("frames: %d measured at %.0f a second over %.2f s, after %d to warm up; %zu to %zu bytes\n",
                measuredFrames, fps, static_cast<double>(windowEnd - windowStart) / 1e9, warmupFrames, smallest,
                largest);
    std::printf("puts: %zu\n", latencies.size());
    std::printf("console: %.1f us a frame\n", consoleUs);
    std::printf("xserver: %.1f us a frame\n", serverUs);
    std::printf("bare: %.1f us a frame (rounds of %d frames: %.1f to %.1f us)\n", bareUs, measuredFrames,
                Percentile(bare.rounds, 0), Percentile(bare.rounds, 1));
    std::printf("bare at the stream's rate: %.1f us a frame\n", bare.pacedUs);
    std::printf("ratio: %.3f\n", consoleUs / bareUs);
    std::printf("latency: median %.3f ms, p99 %.3f ms, max %.3f ms\n", Percentile(latencies, 0.5),
                Percentile(latencies, 0.99), Percentile(latencies, 1.0));
    return 0;
}
