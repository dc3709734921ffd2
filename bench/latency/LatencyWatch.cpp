// The watching side of the latency bench (scripts/measure-latency.sh): the viewers of
// one RTSP stream whose pictures flip from black to white and back
// (bench/latency/flip_server.py), each in an X server of its own.
//   latency_watch free-port
//     prints a free port on 127.0.0.1 for the server to listen on.
//   latency_watch run FLIP-LOG WARMUP CPU-SECONDS WATCH-SECONDS NAME,DISPLAY,PID,XPID...
//     1. finds on each X server's screen a point whose pixels flip with the pictures
//        (the whole screen read every 100 ms, up to 30 s);
//     2. after WARMUP seconds, the CPU time of each viewer's process and of its X
//        server over CPU-SECONDS, per picture the server sent meanwhile (30 a second);
//        nothing reads the screens then, since each read costs the X server CPU;
//     3. for WATCH-SECONDS, the pixels under each point read every half millisecond
//        (CLOCK_MONOTONIC), and the moment each one changes colour;
//     4. each change paired with the flip it shows (bench/latency/FlipMatch.h), from
//        the server's FLIP-LOG: the time from the flip's picture handed to the encoder
//        to the pixels changing, and from its first packet out of the server to them.
// Prints "name: value" lines, and the changes to standard error; exits 0 when every
// viewer gave figures, 2 when one did not (the others' figures are printed still).
#include "bench/console/ProcessClock.h"
#include "bench/latency/FlipMatch.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double picturesPerSecond = 30;
constexpr long long pollNs = 500'000;
constexpr long long locateNs = 30'000'000'000LL;
constexpr int gridStep = 8;
constexpr long long maxDelayNs = 10'000'000'000LL;
// The changes' delays crowd within 100 ms; a flip's change lies within 390 ms of that
// (two flips of a colour lie two holds, 800 ms at least, apart: none can claim the
// change of another).
constexpr long long crowdNs = 100'000'000;
constexpr long long reachNs = 390'000'000;
constexpr std::size_t minimumFlips = 5;

struct Viewer {
    std::string name;
    std::string display;
    pid_t pid = 0;
    pid_t xPid = 0;
    xcb_connection_t* x = nullptr;
    xcb_window_t root = 0;
    int width = 0, height = 0;
    int px = -1, py = -1;  // the point watched
    int colour = -1;       // its colour now, -1 before the first read
    std::vector<FlipEvent> changes;
};

// The brightness of a pixel of a 24- or 32-bit Z-pixmap image, 0 to 255.
int Brightness(const std::uint8_t* pixel) { return (pixel[0] + pixel[1] * 2 + pixel[2]) / 4; }

// 0 dark, 1 bright, -1 in between (a picture half drawn, or scaled grain).
int Colour(int brightness) { return brightness < 90 ? 0 : brightness > 165 ? 1 : -1; }

// The pixels of a rectangle of the root window; empty when the server gave none.
std::vector<std::uint8_t> ReadPixels(Viewer& v, int x, int y, int w, int h) {
    const xcb_get_image_cookie_t cookie =
        xcb_get_image(v.x, XCB_IMAGE_FORMAT_Z_PIXMAP, v.root, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), ~0U);
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(xcb_get_image_reply(v.x, cookie, nullptr),
                                                                       &std::free);
    if (!reply)
        return {};
    const std::uint8_t* data = xcb_get_image_data(reply.get());
    return std::vector<std::uint8_t>(data, data + xcb_get_image_data_length(reply.get()));
}

bool Connect(Viewer& v) {
    v.x = xcb_connect(v.display.c_str(), nullptr);
    if (xcb_connection_has_error(v.x)) {
        std::fprintf(stderr, "latency_watch: no X server at %s for %s\n", v.display.c_str(), v.name.c_str());
        return false;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(v.x)).data;
    if (screen->root_depth != 24) {
        std::fprintf(stderr, "latency_watch: %s: the screen is not 24-bit\n", v.display.c_str());
        return false;
    }
    v.root = screen->root;
    v.width = screen->width_in_pixels;
    v.height = screen->height_in_pixels;
    return true;
}

// Step 1: the point of each screen whose pixels flip, where the flipping area lies
// thickest: of the grid points seen both dark and bright, the one nearest their middle.
bool Locate(std::vector<Viewer>& viewers) {
    struct Seen {
        std::vector<std::uint8_t> dark, bright;
    };
    std::vector<Seen> seen(viewers.size());
    for (std::size_t i = 0; i < viewers.size(); ++i) {
        const std::size_t points = static_cast<std::size_t>(viewers[i].width / gridStep + 1) *
                                   static_cast<std::size_t>(viewers[i].height / gridStep + 1);
        seen[i].dark.assign(points, 0);
        seen[i].bright.assign(points, 0);
    }
    const long long begin = Now();
    std::size_t located = 0;
    while (located < viewers.size()) {
        if (Now() - begin > locateNs) {
            for (const Viewer& v : viewers)
                if (v.px < 0)
                    std::fprintf(stderr, "latency_watch: no flipping picture on %s's screen\n", v.name.c_str());
            return false;
        }
        for (std::size_t i = 0; i < viewers.size(); ++i) {
            Viewer& v = viewers[i];
            if (v.px >= 0)
                continue;
            const std::vector<std::uint8_t> pixels = ReadPixels(v, 0, 0, v.width, v.height);
            if (pixels.size() < static_cast<std::size_t>(v.width) * static_cast<std::size_t>(v.height) * 4)
                continue;
            const int columns = v.width / gridStep + 1;
            long long sx = 0, sy = 0, n = 0;
            for (int y = 0; y < v.height; y += gridStep)
                for (int x = 0; x < v.width; x += gridStep) {
                    const std::size_t at = static_cast<std::size_t>(y / gridStep * columns + x / gridStep);
                    const int c = Colour(Brightness(&pixels[(static_cast<std::size_t>(y) * v.width + x) * 4]));
                    if (c == 0)
                        seen[i].dark[at] = 1;
                    if (c == 1)
                        seen[i].bright[at] = 1;
                    if (seen[i].dark[at] && seen[i].bright[at])
                        sx += x, sy += y, ++n;
                }
            // Enough flipping points for an area, not a stray pixel of a control.
            if (n < 16)
                continue;
            long long bestDistance = -1;
            for (int y = 0; y < v.height; y += gridStep)
                for (int x = 0; x < v.width; x += gridStep) {
                    const std::size_t at = static_cast<std::size_t>(y / gridStep * columns + x / gridStep);
                    if (!seen[i].dark[at] || !seen[i].bright[at])
                        continue;
                    const long long dx = x - sx / n, dy = y - sy / n, d = dx * dx + dy * dy;
                    if (bestDistance < 0 || d < bestDistance)
                        bestDistance = d, v.px = x, v.py = y;
                }
            ++located;
            std::printf("point %s: %d,%d of %dx%d, %lld flipping points\n", v.name.c_str(), v.px, v.py, v.width,
                        v.height, n);
        }
        SleepUntil(Now() + 100'000'000);
    }
    return true;
}

// Step 3: every viewer's point read every half millisecond, the requests to all the X
// servers sent before any reply is awaited; a change is timed when its reply came.
void Watch(std::vector<Viewer>& viewers, double seconds) {
    const long long begin = Now(), end = begin + static_cast<long long>(seconds * 1e9);
    std::vector<xcb_get_image_cookie_t> cookies(viewers.size());
    for (long long tick = begin; tick < end; tick += pollNs) {
        SleepUntil(tick);
        for (std::size_t i = 0; i < viewers.size(); ++i)
            cookies[i] = xcb_get_image(viewers[i].x, XCB_IMAGE_FORMAT_Z_PIXMAP, viewers[i].root,
                                       static_cast<std::int16_t>(viewers[i].px),
                                       static_cast<std::int16_t>(viewers[i].py), 2, 2, ~0U);
        for (Viewer& v : viewers)
            xcb_flush(v.x);
        for (std::size_t i = 0; i < viewers.size(); ++i) {
            Viewer& v = viewers[i];
            std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
                xcb_get_image_reply(v.x, cookies[i], nullptr), &std::free);
            const long long at = Now();
            if (!reply || xcb_get_image_data_length(reply.get()) < 16)
                continue;
            const std::uint8_t* p = xcb_get_image_data(reply.get());
            const int c = Colour((Brightness(p) + Brightness(p + 4) + Brightness(p + 8) + Brightness(p + 12)) / 4);
            if (c < 0 || c == v.colour)
                continue;
            if (v.colour >= 0)
                v.changes.push_back({at, c});
            v.colour = c;
        }
    }
}

// The server's log: the flips in order, and the time each one's first packet left,
// by the flip's number (0 when none was noted).
struct FlipLog {
    std::vector<FlipEvent> flips;
    std::vector<long long> sent;
};

FlipLog ReadLog(const std::string& file) {
    FlipLog log;
    std::map<long long, long long> numbers;  // a flip's number -> its place
    std::map<long long, long long> sent;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string what;
        long long number = 0, at = 0;
        int colour = 0;
        fields >> what >> number;
        if (what == "flip" && fields >> colour >> at) {
            numbers[number] = static_cast<long long>(log.flips.size());
            log.flips.push_back({at, colour});
        } else if (what == "sent" && fields >> at) {
            sent[number] = at;
        }
    }
    log.sent.assign(log.flips.size(), 0);
    for (const auto& [number, at] : sent)
        if (numbers.count(number) != 0) {
            log.sent[static_cast<std::size_t>(numbers[number])] = at;
            log.flips[static_cast<std::size_t>(numbers[number])].sent = at;
        }
    return log;
}

double Ms(long long ns) { return static_cast<double>(ns) / 1e6; }

int FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("latency_watch: free-port");
        return 2;
    }
    std::printf("%d\n", ntohs(address.sin_port));
    close(s);
    return 0;
}

int Run(const std::string& flipLog, double warmup, double cpuSeconds, double watchSeconds,
        std::vector<Viewer> viewers) {
    for (Viewer& v : viewers)
        if (!Connect(v))
            return 2;
    if (!Locate(viewers))
        return 2;
    std::fflush(stdout);

    SleepUntil(Now() + static_cast<long long>(warmup * 1e9));
    const long long cpuStart = Now();
    std::vector<long long> before;
    for (const Viewer& v : viewers)
        before.push_back(ProcessCpu(v.pid)), before.push_back(ProcessCpu(v.xPid));
    SleepUntil(cpuStart + static_cast<long long>(cpuSeconds * 1e9));
    const double pictures = static_cast<double>(Now() - cpuStart) / 1e9 * picturesPerSecond;
    int status = 0;
    for (std::size_t i = 0; i < viewers.size(); ++i) {
        const long long used = ProcessCpu(viewers[i].pid) - before[2 * i];
        const long long xUsed = ProcessCpu(viewers[i].xPid) - before[2 * i + 1];
        if (before[2 * i] < 0 || before[2 * i + 1] < 0 || used < 0 || xUsed < 0) {
            std::fprintf(stderr, "latency_watch: %s or its X server ended\n", viewers[i].name.c_str());
            status = 2;
            continue;
        }
        std::printf("cpu %s: viewer %.1f us, xserver %.1f us a picture over %.0f pictures\n", viewers[i].name.c_str(),
                    static_cast<double>(used) / pictures / 1e3, static_cast<double>(xUsed) / pictures / 1e3, pictures);
    }
    std::fflush(stdout);

    const long long watchStart = Now();
    Watch(viewers, watchSeconds);
    const long long watchEnd = Now();
    const FlipLog log = ReadLog(flipLog);
    for (const Viewer& v : viewers) {
        for (const FlipEvent& c : v.changes)
            std::fprintf(stderr, "change %s %d %lld\n", v.name.c_str(), c.colour, c.at);
        const FlipPairing pairing = PairFlips(log.flips, v.changes, watchStart, watchEnd, maxDelayNs, crowdNs, reachNs);
        if (pairing.flips.size() < minimumFlips) {
            std::fprintf(stderr, "latency_watch: %s: %zu of its %zu changes showed a flip (of %zu flips)\n",
                         v.name.c_str(), pairing.flips.size(), v.changes.size(), log.flips.size());
            status = 2;
            continue;
        }
        std::vector<long long> delays, shares;
        for (std::size_t i = 0; i < pairing.flips.size(); ++i) {
            const std::size_t k = pairing.flips[i];
            delays.push_back(pairing.changes[i] - log.flips[k].at);
            if (log.sent[k] != 0)
                shares.push_back(pairing.changes[i] - log.sent[k]);
        }
        std::printf(
            "latency %s: median %.1f ms, p95 %.1f ms, min %.1f ms, max %.1f ms; %zu of %zu flips shown, "
            "%zu other changes\n",
            v.name.c_str(), Ms(Quantile(delays, 0.5)), Ms(Quantile(delays, 0.95)), Ms(Quantile(delays, 0)),
            Ms(Quantile(delays, 1)), pairing.flips.size(), pairing.due, pairing.others);
        // From the flip's first packet out of the server instead: what the viewer
        // itself takes, from the packets on its socket to the pixels on the screen.
        if (!shares.empty())
            std::printf("share %s: median %.1f ms, p95 %.1f ms\n", v.name.c_str(), Ms(Quantile(shares, 0.5)),
                        Ms(Quantile(shares, 0.95)));
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string step = argc > 1 ? argv[1] : "";
    if (step == "free-port" && argc == 2)
        return FreePort();
    if (step == "run" && argc >= 7) {
        const double warmup = std::atof(argv[3]), cpuSeconds = std::atof(argv[4]), watchSeconds = std::atof(argv[5]);
        std::vector<Viewer> viewers;
        for (int i = 6; i < argc; ++i) {
            std::istringstream fields(argv[i]);
            Viewer v;
            std::string pid, xPid;
            if (std::getline(fields, v.name, ',') && std::getline(fields, v.display, ',') &&
                std::getline(fields, pid, ',') && std::getline(fields, xPid, ',')) {
                v.pid = std::atoi(pid.c_str());
                v.xPid = std::atoi(xPid.c_str());
                viewers.push_back(std::move(v));
            }
        }
        if (viewers.size() == static_cast<std::size_t>(argc - 6) && warmup >= 0 && cpuSeconds > 0 && watchSeconds > 0 &&
            watchSeconds <= 600)
            return Run(argv[2], warmup, cpuSeconds, watchSeconds, std::move(viewers));
    }
    std::fprintf(stderr,
                 "usage: latency_watch free-port\n"
                 "       latency_watch run FLIP-LOG WARMUP CPU-SECONDS WATCH-SECONDS NAME,DISPLAY,PID,XPID...\n");
    return 2;
}
