#include "tests/soak/FrameStreamServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// Longest that the client may take to read one chunk, or to close after its frames.
constexpr std::chrono::seconds StepTimeout{5};

bool SendAll(int socket, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t sent = ::send(socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

// Waits until the socket has something to read, or the deadline; false at the deadline.
bool WaitReadable(int socket, int wakeEvent, Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
        return false;
    pollfd watched[2] = {{socket, POLLIN, 0}, {wakeEvent, POLLIN, 0}};
    return ::poll(watched, 2, static_cast<int>(left)) > 0 && watched[0].revents != 0;
}

}  // namespace

FrameStreamServer::FrameStreamServer(std::vector<Frame> frames, std::uint64_t framesPerConnection)
    : frames(std::move(frames)), framesPerConnection(framesPerConnection) {}

FrameStreamServer::~FrameStreamServer() { StopServing(); }

bool FrameStreamServer::Listen() {
    return !frames.empty() && StartServing(8, [this] { Serve(); });
}

FrameStreamServer::Counts FrameStreamServer::Now() const {
    std::lock_guard<std::mutex> hold(lock);
    return counts;
}

template <class Change>
void FrameStreamServer::Count(Change change) {
    std::lock_guard<std::mutex> hold(lock);
    change(counts);
    changed.notify_all();
}

void FrameStreamServer::Serve() {
    while (!Stopping()) {
        pollfd watched[2] = {{listener.Socket(), POLLIN, 0}, {wake.Fd(), POLLIN, 0}};
        if (::poll(watched, 2, 1000) <= 0 || (watched[0].revents & POLLIN) == 0)
            continue;
        const int accepted = listener.Accept();
        if (accepted < 0)
            continue;
        Count([](Counts& c) { ++c.connections; });
        Stream(accepted);
        ::close(accepted);
        Count([](Counts& c) { ++c.closed; });
    }
}

void FrameStreamServer::Stream(int socket) {
    // The request: read up to its empty line (the client pads it with zero bytes,
    // which are read and dropped with whatever else it sends later).
    char buffer[512];
    std::size_t requestBytes = 0;
    bool requestSeen = false;
    const auto requestDeadline = Clock::now() + StepTimeout;
    while (!requestSeen && WaitReadable(socket, wake.Fd(), requestDeadline)) {
        const ssize_t got = ::recv(socket, buffer + requestBytes, sizeof buffer - 1 - requestBytes, 0);
        if (got <= 0)
            return;
        requestBytes += static_cast<std::size_t>(got);
        buffer[requestBytes] = '\0';
        requestSeen = std::strstr(buffer, "\r\n\r\n") != nullptr || requestBytes == sizeof buffer - 1;
    }
    const ClientEnd client(requestSeen ? socket : -1);
    if (!client.Found()) {
        Count([](Counts& c) { ++c.outOfStep; });
        return;
    }

    std::uint64_t sent = 0;
    for (std::uint64_t frame = 0; frame < framesPerConnection; ++frame) {
        for (const std::string& chunk : frames[nextFrame]) {
            if (Stopping() || !SendAll(socket, chunk))
                return;
            sent += chunk.size();
            if (!client.WaitRead(sent, StepTimeout)) {
                Count([](Counts& c) { ++c.outOfStep; });
                return;
            }
        }
        nextFrame = (nextFrame + 1) % frames.size();
        Count([](Counts& c) { ++c.framesSent; });
    }

    // The frames are out: wait for the client to close, dropping what it sends.
    const auto closeDeadline = Clock::now() + StepTimeout;
    while (WaitReadable(socket, wake.Fd(), closeDeadline)) {
        const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
        if (got == 0 || (got < 0 && errno != EINTR))
            return;
    }
}
