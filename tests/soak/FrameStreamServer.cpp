#include "tests/soak/FrameStreamServer.h"

#include <arpa/inet.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// Longest that the client may take to read one chunk, or to close after its frames.
constexpr std::chrono::seconds StepTimeout{5};

bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_family == b.sin_family && a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

// The two local addresses of one connection.
struct Ends {
    sockaddr_in server{};
    sockaddr_in client{};
};

bool IsClientEnd(int fd, const Ends& ends) {
    sockaddr_in local{}, peer{};
    socklen_t localSize = sizeof local, peerSize = sizeof peer;
    return ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) == 0 &&
           ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0 && SameAddress(local, ends.client) &&
           SameAddress(peer, ends.server);
}

int FindClientEnd(int accepted, Ends* ends) {
    socklen_t size = sizeof ends->server;
    ::getsockname(accepted, reinterpret_cast<sockaddr*>(&ends->server), &size);
    size = sizeof ends->client;
    ::getpeername(accepted, reinterpret_cast<sockaddr*>(&ends->client), &size);
    for (int fd = 0; fd < 4096; ++fd)
        if (fd != accepted && IsClientEnd(fd, *ends))
            return fd;
    return -1;
}

// Waits until the client's TCP has taken every byte sent so far and its receive
// queue is empty: the client has read the last chunk whole.
bool WaitClientRead(int client, const Ends& ends, std::uint64_t sent) {
    const auto deadline = Clock::now() + StepTimeout;
    while (Clock::now() < deadline) {
        tcp_info info{};
        socklen_t size = sizeof info;
        int waiting = 0;
        if (!IsClientEnd(client, ends) || ::getsockopt(client, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
            ::ioctl(client, FIONREAD, &waiting) != 0)
            return false;
        if (info.tcpi_bytes_received >= sent && waiting == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return false;
}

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

FrameStreamServer::~FrameStreamServer() {
    if (server.joinable()) {
        {
            std::lock_guard<std::mutex> hold(lock);
            stopping = true;
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeEvent, &one, sizeof one);
        server.join();
    }
    if (listener >= 0)
        ::close(listener);
    if (wakeEvent >= 0)
        ::close(wakeEvent);
}

bool FrameStreamServer::Listen() {
    if (listener >= 0 || frames.empty())
        return false;
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    wakeEvent = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (listener < 0 || wakeEvent < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 8) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return false;
    port = ntohs(address.sin_port);
    server = std::thread(&FrameStreamServer::Serve, this);
    return true;
}

FrameStreamServer::Counts FrameStreamServer::Now() const {
    std::lock_guard<std::mutex> hold(lock);
    return counts;
}

bool FrameStreamServer::Stopping() const {
    std::lock_guard<std::mutex> hold(lock);
    return stopping;
}

template <class Change>
void FrameStreamServer::Count(Change change) {
    std::lock_guard<std::mutex> hold(lock);
    change(counts);
    changed.notify_all();
}

void FrameStreamServer::Serve() {
    while (!Stopping()) {
        pollfd watched[2] = {{listener, POLLIN, 0}, {wakeEvent, POLLIN, 0}};
        if (::poll(watched, 2, 1000) <= 0 || (watched[0].revents & POLLIN) == 0)
            continue;
        const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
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
    while (!requestSeen && WaitReadable(socket, wakeEvent, requestDeadline)) {
        const ssize_t got = ::recv(socket, buffer + requestBytes, sizeof buffer - 1 - requestBytes, 0);
        if (got <= 0)
            return;
        requestBytes += static_cast<std::size_t>(got);
        buffer[requestBytes] = '\0';
        requestSeen = std::strstr(buffer, "\r\n\r\n") != nullptr || requestBytes == sizeof buffer - 1;
    }
    Ends ends;
    const int client = requestSeen ? FindClientEnd(socket, &ends) : -1;
    if (client < 0) {
        Count([](Counts& c) { ++c.outOfStep; });
        return;
    }

    std::uint64_t sent = 0;
    for (std::uint64_t frame = 0; frame < framesPerConnection; ++frame) {
        for (const std::string& chunk : frames[nextFrame]) {
            if (Stopping() || !SendAll(socket, chunk))
                return;
            sent += chunk.size();
            if (!WaitClientRead(client, ends, sent)) {
                Count([](Counts& c) { ++c.outOfStep; });
                return;
            }
        }
        nextFrame = (nextFrame + 1) % frames.size();
        Count([](Counts& c) { ++c.framesSent; });
    }

    // The frames are out: wait for the client to close, dropping what it sends.
    const auto closeDeadline = Clock::now() + StepTimeout;
    while (WaitReadable(socket, wakeEvent, closeDeadline)) {
        const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
        if (got == 0 || (got < 0 && errno != EINTR))
            return;
    }
}
