#include "tests/support/SegmentedCamera.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t RequestBytes = 128;
constexpr std::chrono::milliseconds RequestWait{5000};

}  // namespace

bool WriteInSegments(int socket, const std::string& bytes, std::size_t segment, std::chrono::microseconds gap,
                     const std::function<bool()>& stop) {
    auto due = Clock::now();
    for (std::size_t at = 0; at < bytes.size(); at += segment) {
        if (at > 0) {
            // A sleep to a moment, not for a time: the wakes' lateness does not add up.
            due += gap;
            std::this_thread::sleep_until(due);
            if (stop && stop())
                return false;
        }
        const std::size_t length = std::min(segment, bytes.size() - at);
        std::size_t written = 0;
        while (written < length) {
            const ssize_t n = send(socket, bytes.data() + at + written, length - written, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            written += static_cast<std::size_t>(n);
        }
    }
    return true;
}

std::string CameraHeader(const std::string& announced) {
    std::string header = "Content-length: " + announced + "\r\nContent-type: image/jpeg\r\n";
    header.resize(49, ' ');
    return header + "\r\n";
}

SegmentedCamera::SegmentedCamera(Stream stream) : stream(std::move(stream)) {
    StartServing(4, [this] { ServeInTurn([this](int socket) { Serve(socket); }); });
}

SegmentedCamera::~SegmentedCamera() { StopServing(); }

bool SegmentedCamera::WaitAllSent(std::chrono::milliseconds timeout) {
    return WaitFor(timeout, [&] { return sent >= stream.frames; });
}

void SegmentedCamera::Serve(int s) {
    {
        std::lock_guard guard(lock);
        sent = 0;
    }
    // The console's request, 128 bytes, read and set aside.
    std::size_t got = 0;
    char buffer[RequestBytes];
    const auto deadline = Clock::now() + RequestWait;
    while (got < RequestBytes && AwaitReadable(s, deadline)) {
        const ssize_t n = recv(s, buffer, RequestBytes - got, 0);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    const int on = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const auto stopped = [this] { return Stopping(); };
    auto due = Clock::now();
    for (int frame = 0; frame < stream.frames && !Stopping() && !stream.pictures.empty(); ++frame) {
        std::this_thread::sleep_until(due);
        due += stream.period;
        const std::string& picture = stream.pictures[static_cast<std::size_t>(frame) % stream.pictures.size()];
        const std::string announced =
            stream.announce ? stream.announce(picture.size()) : std::to_string(picture.size());
        if (!WriteInSegments(s, CameraHeader(announced), stream.segment, stream.gap, stopped))
            break;
        // The header goes out alone, as the camera's own first write.
        std::this_thread::sleep_for(stream.gap);
        if (!WriteInSegments(s, picture + "\r\n--video boundary--\r\n", stream.segment, stream.gap, stopped))
            break;
        {
            std::lock_guard guard(lock);
            ++sent;
        }
        changed.notify_all();
    }
    // Held open until the client closes or the peer stops, as a camera that has paused.
    while (AwaitReadable(s, NoDeadline) && recv(s, buffer, sizeof buffer, 0) > 0) {
    }
    close(s);
}
