#include "tests/support/StalledRobot.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <thread>

StalledRobot::~StalledRobot() {
    for (int socket : accepted)
        ::close(socket);
}

bool StalledRobot::Listen() {
    if (!listener.Listen(8))
        return false;
    // Taken over by each connection accepted from now on; the system rounds it up to its
    // minimum.
    const int smallest = 1;
    return ::setsockopt(listener.Socket(), SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest) == 0;
}

bool StalledRobot::Accept(std::chrono::milliseconds timeout) {
    pollfd waiting{listener.Socket(), POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(timeout.count())) != 1)
        return false;
    const int socket = listener.Accept();
    if (socket < 0)
        return false;
    accepted.push_back(socket);
    return true;
}

int StalledRobot::ClientEnd() const { return accepted.empty() ? -1 : ::ClientEnd(accepted.back()).Fd(); }

bool StalledRobot::FillSendBuffer(int clientEnd) {
    static const char filler[65536] = {};
    // Room too small for a large write may still take a small one, so the writes shrink
    // down to a single byte. Each size is done once several tries in a row, a few
    // milliseconds apart, find no room.
    for (std::size_t size = sizeof filler; size >= 1; size /= 16) {
        int refusals = 0;
        for (int attempt = 0; attempt < 10000 && refusals < 5; ++attempt) {
            if (::send(clientEnd, filler, size, MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
                refusals = 0;
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            ++refusals;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (refusals < 5)
            return false;
    }
    return true;
}
