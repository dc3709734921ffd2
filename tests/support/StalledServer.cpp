/*
 * Gives a test a TCP peer on loopback that completes connections and leaves their data unread.
 * Listen must succeed before Accept, and each accepted socket stays open until the destructor, so
 * its unread bytes go on taking up room. ClientEnd looks through this process's own descriptors
 * for one connected to the server's port, and FillSendBuffer stuffs such a socket until the kernel
 * refuses even a single byte.
 */
#include "tests/support/StalledServer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace {

int PortOf(const sockaddr_in& address) { return ntohs(address.sin_port); }

}  // namespace

StalledServer::~StalledServer() {
    for (int socket : accepted)
        ::close(socket);
    if (listener >= 0)
        ::close(listener);
}

bool StalledServer::Listen() {
    if (listener >= 0)
        return false;
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return false;
    // Inherited by every accepted connection; the system rounds it up to its minimum.
    const int smallest = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The address still has port 0 here, so bind picks a free port and getsockname writes it back.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener, 8) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return false;
    port = PortOf(address);
    return port != 0;
}

bool StalledServer::Accept(std::chrono::milliseconds timeout) {
    pollfd waiting{listener, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(timeout.count())) != 1)
        return false;
    const int socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0)
        return false;
    accepted.push_back(socket);
    return true;
}

int StalledServer::ClientEnd() const {
    DIR* descriptors = ::opendir("/proc/self/fd");
    if (descriptors == nullptr)
        return -1;
    int found = -1;
    while (const dirent* entry = ::readdir(descriptors)) {
        const int fd = std::atoi(entry->d_name);
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        // The dot test skips "." and "..", which atoi would turn into descriptor 0. An accepted
        // socket has the client's port as its peer and the listener has no peer, so only a
        // client's end matches.
        if (entry->d_name[0] == '.' || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 ||
            peer.sin_family != AF_INET || PortOf(peer) != port)
            continue;
        found = fd;
        break;
    }
    ::closedir(descriptors);
    return found;
}

bool StalledServer::FillSendBuffer(int clientEnd) {
    static const char filler[65536] = {};
    // Room too small for a large write may still take a small one, so the writes shrink
    // down to a single byte. Each size is done once several tries in a row, a few
    // milliseconds apart, find no room.
    for (std::size_t size = sizeof filler; size >= 1; size /= 16) {
        int refusals = 0;
        for (int attempt = 0; attempt < 10000 && refusals < 5; ++attempt) {
            if (::send(clientEnd, filler, size, MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
                // Only refusals in a row count, since the kernel may still be moving bytes to the
                // peer and making room.
                refusals = 0;
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            ++refusals;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // All 10000 attempts were used up without five refusals in a row, so something is still
        // taking the data.
        if (refusals < 5)
            return false;
    }
    return true;
}
