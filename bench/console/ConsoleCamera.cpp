// The camera of the real console's bench (scripts/bench.sh): serves one client on
// 127.0.0.1 with 320 x 240 frames of about 16.7 KB at a fixed rate, each frame in two
// writes, the 51-byte header text and then the JPEG with the boundary text, and notes
// when each frame's last write began. Around the measured frames it reads the CPU
// time of the console's process and of the X server's, and the waits of the console's
// threads; beside them, at the same moments, a thread of its own decodes each frame as
// it is sent with libjpeg alone and the decoder's settings (the paced bare decode the
// console is set against, in five consecutive parts of the measured frames: five
// pairs). After them it decodes the same frames back to back, and matches the
// console's put trace (platform/PutTrace.h) against the write times.
//   console_camera PORTFILE PIDFILE TRACEFILE FPS WARMUP-SECONDS SECONDS [--frames DIR] [--segments]
// PORTFILE receives the port once it listens. PIDFILE is read once the console has
// connected: "CONSOLE-PID XSERVER-PID". --frames serves the JPEG files of DIR, in name
// order, in place of its own pictures (a peer encoder's). --segments writes each
// frame's JPEG in 1448-byte segments, as a real link delivers it
// (tests/support/SegmentedCamera.h). Prints its figures as "name: value" lines; exits 0
// when it measured, 2 when it could not.
#include "bench/console/BareDecode.h"
#include "bench/console/FrameFolder.h"
#include "bench/console/ProcessClock.h"
#include "tests/support/JpegFixture.h"
#include "tests/support/Loopback.h"
#include "tests/support/SegmentedCamera.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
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
#include <map>
#include <memory>
#include <string>
#include <thread>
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

// Each thread of a process and how often it has waited (voluntary context switches),
// but for its first: the console's receive threads are among them. Empty when gone.
std::map<int, long long> ThreadWaits(pid_t pid, const std::string& name) {
    std::map<int, long long> waits;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        const int tid = std::atoi(entry.path().filename().c_str());
        std::ifstream status(entry.path() / "status");
        std::string line, comm;
        long long count = -1;
        while (std::getline(status, line)) {
            if (line.rfind("Name:", 0) == 0)
                comm = line.substr(line.find_first_not_of(" \t", 5));
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                count = std::atoll(line.c_str() + 24);
        }
        if (tid != pid && comm == name && count >= 0)
            waits[tid] = count;
    }
    return waits;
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
    std::string frameFolder;
    bool segments = false;
    bool usage = argc < 7;
    for (int i = 7; i < argc && !usage; ++i) {
        const std::string option = argv[i];
        if (option == "--frames" && i + 1 < argc)
            frameFolder = argv[++i];
        else if (option == "--segments")
            segments = true;
        else
            usage = true;
    }
    if (usage) {
        std::fprintf(stderr,
                     "usage: console_camera PORTFILE PIDFILE TRACEFILE FPS WARMUP-SECONDS SECONDS "
                     "[--frames DIR] [--segments]\n");
        return 2;
    }
    const std::string portFile = argv[1], pidFile = argv[2], traceFile = argv[3];
    const double fps = std::atof(argv[4]);
    const double warmupSeconds = std::atof(argv[5]), seconds = std::atof(argv[6]);
    if (fps <= 0 || fps > 200 || warmupSeconds < 0 || seconds <= 0) {
        std::fprintf(stderr, "console_camera: a rate of 1 to 200 and positive times, please\n");
        return 2;
    }
    const auto frames = frameFolder.empty() ? MakeFrames() : ReadFrames(frameFolder);
    if (frames.empty()) {
        std::fprintf(stderr, "console_camera: no frames in %s\n", frameFolder.c_str());
        return 2;
    }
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
    constexpr int pairs = 5;
    const int measuredFrames = std::max(static_cast<int>(seconds * fps + 0.5) / pairs * pairs, pairs);
    const int pairFrames = measuredFrames / pairs;
    const long long period = static_cast<long long>(1e9 / fps + 0.5);
    const auto frameAt = [&](int i) -> const std::vector<unsigned char>& {
        return frames[static_cast<std::size_t>(i) % frames.size()];
    };
    SendAll(client,
            multipart
                ? "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=frame\r\n\r\n"
                : "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=--video boundary--\r\n\r\n");

    // Room for the largest picture either road takes; left uninitialised, so only the
    // pages a picture fills are ever touched.
    const std::unique_ptr<unsigned char[]> rgb(new unsigned char[std::size_t{4096} * 4096 * 3]);
    const auto decode = [&](int i) { BareLibjpegDecode(frameAt(i).data(), frameAt(i).size(), rgb.get()); };

    const long long begin = Now() + period;
    // The paced bare decode beside the console: each measured frame decoded as its JPEG
    // goes out, its thread's CPU time added to the pair the frame belongs to.
    std::array<std::atomic<long long>, pairs> bareUsed{};
    std::thread bare([&] {
        decode(0);
        for (int i = warmupFrames; i < warmupFrames + measuredFrames; ++i) {
            SleepUntil(begin + i * period + headerPauseNs);
            const long long start = Now(CLOCK_THREAD_CPUTIME_ID);
            decode(i);
            bareUsed[static_cast<std::size_t>((i - warmupFrames) / pairFrames)] += Now(CLOCK_THREAD_CPUTIME_ID) - start;
        }
    });

    std::vector<long long> lastWrite;
    std::array<long long, pairs + 1> consoleAt{}, serverAt{};
    long long windowStart = 0, windowEnd = 0;
    std::map<int, long long> waitsStart, waitsEnd;
    bool hungUp = false;
    for (int i = 0; i <= warmupFrames + measuredFrames; ++i) {
        SleepUntil(begin + i * period);
        // The measured window holds whole periods: from the header of its first frame
        // to the header time of the frame after its last; each pair likewise.
        if (i >= warmupFrames && (i - warmupFrames) % pairFrames == 0) {
            if (i == warmupFrames) {
                std::ifstream(pidFile) >> consolePid >> serverPid;
                windowStart = Now();
                waitsStart = ThreadWaits(consolePid, "trundelgui");
            }
            const auto k = static_cast<std::size_t>((i - warmupFrames) / pairFrames);
            consoleAt[k] = ProcessCpu(consolePid);
            serverAt[k] = ProcessCpu(serverPid);
        }
        if (i == warmupFrames + measuredFrames) {
            windowEnd = Now();
            waitsEnd = ThreadWaits(consolePid, "trundelgui");
            break;
        }
        const auto& jpeg = frameAt(i);
        std::string header = "Content-length: " + std::to_string(jpeg.size()) + "\r\nContent-type: image/jpeg\r\n";
        header.resize(49, ' ');
        header += "\r\n";
        // The standard form: each part opens with the boundary and its headers.
        if (multipart)
            header =
                "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) + "\r\n\r\n";
        if (!SendAll(client, header)) {
            hungUp = true;
            break;
        }
        SleepUntil(Now() + headerPauseNs);
        const std::string body =
            std::string(jpeg.begin(), jpeg.end()) + (multipart ? "\r\n" : "\r\n--video boundary--\r\n");
        // The frame's last write begins when its last byte leaves: noted before the write,
        // since a console woken by it can put the picture before the write returns here.
        const std::size_t lastFrom = segments ? (body.size() - 1) / LinkSegmentBytes * LinkSegmentBytes : 0;
        if (lastFrom > 0 && !WriteInSegments(client, body.substr(0, lastFrom), LinkSegmentBytes, LinkSegmentTime)) {
            hungUp = true;
            break;
        }
        if (lastFrom > 0)
            SleepUntil(Now() + LinkSegmentTime.count() * 1000);
        lastWrite.push_back(Now());
        if (!SendAll(client, body.substr(lastFrom))) {
            hungUp = true;
            break;
        }
    }
    bare.join();
    if (hungUp) {
        std::fprintf(stderr, "console_camera: the console hung up\n");
        return 2;
    }
    // Let the last frame's put reach the trace before the console stops hearing from us.
    SleepUntil(Now() + 200'000'000);
    close(client);
    close(listener);

    // The same decode back to back, with the hot caches that a live viewer never has.
    const BareDecodeTimes backToBack = TimeBareDecode(decode, warmupFrames, measuredFrames, 0);
    const double bareUs = Percentile(backToBack.rounds, 0.5);

    // Each put inside the window, against the last write of the newest frame begun before it.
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
    for (std::size_t k = 0; k <= pairs; ++k)
        if (consoleAt[k] < 0 || serverAt[k] < 0) {
            std::fprintf(stderr, "console_camera: the console's or the X server's CPU time could not be read\n");
            return 2;
        }
    const auto perFrame = [&](long long ns, int count) { return static_cast<double>(ns) / count / 1e3; };
    const double consoleUs = perFrame(consoleAt[pairs] - consoleAt[0], measuredFrames);
    const double serverUs = perFrame(serverAt[pairs] - serverAt[0], measuredFrames);
    long long bareTotal = 0;
    std::vector<double> ratios, withServer;
    std::printf(
        "frames: %d measured at %.0f a second over %.2f s, after %d to warm up; %zu different, %zu to %zu "
        "bytes%s\n",
        measuredFrames, fps, static_cast<double>(windowEnd - windowStart) / 1e9, warmupFrames, frames.size(), smallest,
        largest, segments ? "; in 1448-byte segments" : "");
    for (std::size_t k = 0; k < pairs; ++k) {
        const double c = perFrame(consoleAt[k + 1] - consoleAt[k], pairFrames);
        const double x = perFrame(serverAt[k + 1] - serverAt[k], pairFrames);
        const double b = perFrame(bareUsed[k], pairFrames);
        bareTotal += bareUsed[k];
        ratios.push_back(c / b);
        withServer.push_back((c + x) / b);
        std::printf("pair %zu: console %.1f us, xserver %.1f us, bare beside %.1f us a frame: %.3f\n", k + 1, c, x, b,
                    c / b);
    }
    std::printf("puts: %zu\n", latencies.size());
    std::printf("console: %.1f us a frame\n", consoleUs);
    std::printf("xserver: %.1f us a frame\n", serverUs);
    std::printf("bare beside: %.1f us a frame\n", perFrame(bareTotal, measuredFrames));
    std::printf("ratio beside: %.3f (median of %d pairs)\n", Percentile(ratios, 0.5), pairs);
    std::printf("with the X server, ratio beside: %.3f (median of %d pairs)\n", Percentile(withServer, 0.5), pairs);
    std::printf("bare: %.1f us a frame back to back (rounds of %d frames: %.1f to %.1f us)\n", bareUs, measuredFrames,
                Percentile(backToBack.rounds, 0), Percentile(backToBack.rounds, 1));
    // The thread that waited most is the one that receives the frames.
    long long receiveWaits = -1;
    for (const auto& [tid, count] : waitsEnd)
        if (waitsStart.count(tid) != 0)
            receiveWaits = std::max(receiveWaits, count - waitsStart[tid]);
    if (receiveWaits >= 0 && !multipart) {
        // What the receive thread reads a frame in at the least: the header, then chunks of
        // at most 9000 bytes.
        double chunks = 0;
        for (int i = warmupFrames; i < warmupFrames + measuredFrames; ++i)
            chunks += 1 + static_cast<double>((frameAt(i).size() + 22 + 8999) / 9000);
        std::printf("wakes: %.2f a frame for the receive thread, %.2f chunks a frame\n",
                    static_cast<double>(receiveWaits) / measuredFrames, chunks / measuredFrames);
    }
    std::printf("latency: median %.3f ms, p99 %.3f ms, max %.3f ms\n", Percentile(latencies, 0.5),
                Percentile(latencies, 0.99), Percentile(latencies, 1.0));
    return 0;
}
