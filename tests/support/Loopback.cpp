/*
 * Supplies loopback sockets for the tests' peers: ports that listen, refuse or stay silent, an
 * event to interrupt poll, and a view of the client's end of a connection. The ports all come from
 * BindLoopback, which lets the kernel choose, and BoundPort then asks which one it was. Failures
 * show as -1, 0 or false rather than as exceptions. ClientEnd is made from an accepted socket and
 * can then be asked repeatedly whether the client has caught up.
 */
#include "tests/support/Loopback.h"

#include <arpa/inet.h>
#include <linux/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Above any descriptor a test program holds.
constexpr int HighestDescriptor = 4096;
// How often a peer looks whether the client has read its bytes.
constexpr std::chrono::microseconds ReadCheckPause{50};
// How long one attempt to fill an unanswered port's backlog may take.
constexpr int FillerConnectMs = 300;

// Compared by field, since the structure also has padding that says nothing about the address.
bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_family == b.sin_family && a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

}  // namespace

sockaddr_in LoopbackAddress(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

int BoundPort(int socket) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return 0;
    return ntohs(address.sin_port);
}

int BindLoopback() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    // Port 0 asks the kernel for a free one, so tests running side by side do not collide.
    const sockaddr_in address = LoopbackAddress(0);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

int RefusingPort() {
    // Initialised once, even with several threads calling, so every caller gets the same port.
    static const int port = [] {
        const int s = BindLoopback();
        return s < 0 ? 0 : BoundPort(s);  // kept open until the program ends
    }();
    return port;
}

LoopbackListener::~LoopbackListener() {
    if (socket >= 0)
        ::close(socket);
}

bool LoopbackListener::Listen(int backlog) {
    // A second call is turned down, as it would lose the descriptor of the first socket.
    if (socket >= 0)
        return false;
    socket = BindLoopback();
    if (socket < 0)
        return false;
    port = BoundPort(socket);
    if (::listen(socket, backlog) != 0 || port == 0) {
        ::close(socket);
        socket = -1;
        return false;
    }
    return true;
}

// The listening socket is blocking, so this waits when no connection is queued; poll first where
// that matters. The caller owns the descriptor returned.
int LoopbackListener::Accept() const { return socket < 0 ? -1 : ::accept4(socket, nullptr, nullptr, SOCK_CLOEXEC); }

// Non-blocking, so that Clear returns at once when no wake is pending.
WakeEvent::WakeEvent() : fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeEvent::~WakeEvent() {
    if (fd >= 0)
        ::close(fd);
}

void WakeEvent::Wake() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);  // a count already pending wakes as well
}

void WakeEvent::Clear() const {
    std::uint64_t count = 0;
    // One read returns the whole count and resets it to zero, so three wakes need a single Clear.
    [[maybe_unused]] const ssize_t read = ::read(fd, &count, sizeof count);  // nothing pending is as good
}

UnansweredPort::UnansweredPort() {
    socket = BindLoopback();
    if (socket < 0 || ::listen(socket, 0) != 0)
        return;
    port = BoundPort(socket);
    const sockaddr_in address = LoopbackAddress(port);
    // Fill the queue of connections that nobody accepts, until one is left unanswered.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (s < 0)
            break;
        // Stored before connecting, so the destructor closes it however the attempt ends.
        fillers.push_back(s);
        if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            continue;
        pollfd waiting{s, POLLOUT, 0};
        // The connect is still in progress here. No event within the limit means that the
        // handshake got no answer, so the queue is full; an event means that this attempt was
        // settled and another is needed.
        if (::poll(&waiting, 1, FillerConnectMs) == 0)
            break;
    }
}

UnansweredPort::~UnansweredPort() {
    for (int s : fillers)
        ::close(s);
    if (socket >= 0)
        ::close(socket);
}

ClientEnd::ClientEnd(int accepted) {
    socklen_t size = sizeof server;
    if (::getsockname(accepted, reinterpret_cast<sockaddr*>(&server), &size) != 0)
        return;
    // The call above wrote the length it used into size, so it is set again.
    size = sizeof client;
    if (::getpeername(accepted, reinterpret_cast<sockaddr*>(&client), &size) != 0)
        return;
    // Both ends have the same two addresses, swapped. If the accepted socket is local port 9000
    // with peer 50000, the client's is local 50000 with peer 9000. Descriptors that are closed or
    // not sockets fail the lookups in Is and are passed over.
    for (int candidate = 0; candidate < HighestDescriptor; ++candidate) {
        if (candidate != accepted && Is(candidate)) {
            fd = candidate;
            return;
        }
    }
}

bool ClientEnd::Is(int candidate) const {
    sockaddr_in local{}, peer{};
    socklen_t localSize = sizeof local, peerSize = sizeof peer;
    return ::getsockname(candidate, reinterpret_cast<sockaddr*>(&local), &localSize) == 0 &&
           ::getpeername(candidate, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0 && SameAddress(local, client) &&
           SameAddress(peer, server);
}

// The count must cover everything sent since the connection began, because the kernel's counter is
// cumulative.
bool ClientEnd::WaitRead(std::uint64_t sent, std::chrono::milliseconds timeout) const {
    const auto deadline = Clock::now() + timeout;
    while (fd >= 0 && Clock::now() < deadline) {
        tcp_info info{};
        socklen_t size = sizeof info;
        int waiting = 0;
        // The client may have closed its end, and the number been reused since.
        if (!Is(fd) || ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
            ::ioctl(fd, FIONREAD, &waiting) != 0)
            return false;
        // Both conditions are needed: the queue is also empty before the bytes arrive, and the
        // counter rises before they are read. The counter is fetched first; in the other order,
        // bytes arriving between the two calls could be taken as read.
        if (info.tcpi_bytes_received >= sent && waiting == 0)
            return true;
        std::this_thread::sleep_for(ReadCheckPause);
    }
    return false;
}
