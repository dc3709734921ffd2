/*
 * Runs a loopback server on one thread and stops it on request. The thread runs the function given
 * to StartServing, which can use either loop: ServeInTurn finishes one connection before the next,
 * while ServeReading polls all sockets together and reports through the virtual calls. The wake
 * event interrupts the waits of both, and the stop flag under the lock tells a stop from a peer's
 * own request.
 */
#include "tests/support/ServingPeer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

bool ServingPeer::StartServing(int backlog, std::function<void()> serve) {
    // Listening comes before the thread starts, so a client can connect as soon as this returns
    // true.
    if (listener.Listening() || wake.Fd() < 0 || !listener.Listen(backlog))
        return false;
    server = std::thread(std::move(serve));
    return true;
}

void ServingPeer::StopServing() {
    // Also the case on a second call, so a derived destructor and the base one can both stop the
    // peer.
    if (!server.joinable())
        return;
    {
        // Released before the join: the thread takes this lock to see the flag, and would
        // otherwise never end.
        std::lock_guard<std::mutex> hold(lock);
        stopping = true;
    }
    wake.Wake();
    server.join();
}

bool ServingPeer::Stopping() const {
    std::lock_guard<std::mutex> hold(lock);
    return stopping;
}

void ServingPeer::ServeInTurn(const std::function<void(int socket)>& serve) {
    while (AwaitReadable(listener.Socket(), NoDeadline)) {
        const int accepted = listener.Accept();
        if (accepted >= 0)
            serve(accepted);
    }
}

bool ServingPeer::AwaitReadable(int socket, std::chrono::steady_clock::time_point deadline) const {
    using namespace std::chrono;
    // StopServing sets the flag before it wakes the event, so the flag is seen after any wake.
    while (!Stopping()) {
        const auto now = steady_clock::now();
        if (now >= deadline)
            return false;
        // In rounds of at most a second, so that a deadline far off is no overflow.
        const auto left = deadline - now < seconds(1) ? duration_cast<milliseconds>(deadline - now) + milliseconds(1)
                                                      : milliseconds(1000);
        pollfd watched[2] = {{socket, POLLIN, 0}, {wake.Fd(), POLLIN, 0}};
        // The cast above rounds down, so 0.4 ms left would become a timeout of 0 and spin; the
        // added millisecond makes it 1. When a round ends with nothing ready, the loop checks the
        // stop and the deadline again.
        const int ready = ::poll(watched, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR)
            return false;
        // Any event counts, hang-ups and errors included, so the caller's next receive finds out
        // about the end.
        if (ready > 0 && watched[0].revents != 0)
            return true;
        // A wake that is no stop (a peer's own request) is taken back, so it cannot spin.
        if (ready > 0 && watched[1].revents != 0 && !Stopping())
            wake.Clear();
    }
    return false;
}

// Empty defaults, for peers that do not use ServeReading.
void ServingPeer::Watch(std::vector<int>&) {}
void ServingPeer::Accepted(int) {}
void ServingPeer::Received(std::size_t, const std::uint8_t*, std::size_t, std::chrono::steady_clock::time_point) {}
void ServingPeer::EndedAt(std::size_t) {}

void ServingPeer::ServeReading() {
    std::vector<int> sockets;
    sockets.reserve(MaxWatched);
    std::vector<pollfd> watched;
    watched.reserve(MaxWatched + 2);
    std::uint8_t chunk[16384];
    for (;;) {
        sockets.clear();
        {
            std::lock_guard<std::mutex> hold(lock);
            // Called before the stop is checked, so that the list of sockets to close is current.
            Watch(sockets);
            if (stopping) {
                for (const int socket : sockets)
                    ::close(socket);
                return;
            }
        }
        watched.clear();
        watched.push_back({wake.Fd(), POLLIN, 0});
        watched.push_back({listener.Socket(), POLLIN, 0});
        for (const int socket : sockets)
            watched.push_back({socket, POLLIN, 0});
        // A timeout or an interrupted poll starts a new round, which looks at the flag and asks
        // Watch again.
        if (::poll(watched.data(), watched.size(), 1000) <= 0)
            continue;
        if (watched[0].revents != 0)
            wake.Clear();
        if (watched[1].revents & POLLIN) {
            const int accepted = listener.Accept();
            if (accepted >= 0) {
                std::lock_guard<std::mutex> hold(lock);
                Accepted(accepted);
                changed.notify_all();
            }
        }
        // Places 0 and 1 are the wake event and the listener, so place 2 is position 0 of Watch's
        // list. A connection accepted just above is polled from the next round on.
        for (std::size_t index = 2; index < watched.size(); ++index) {
            if (watched[index].revents == 0)
                continue;
            const ssize_t got = ::recv(watched[index].fd, chunk, sizeof chunk, 0);
            // Saved at once, since later calls may change errno. The time is also taken before the
            // lock, so waiting for a test thread does not make the bytes look late.
            const int error = errno;
            const auto now = std::chrono::steady_clock::now();
            std::lock_guard<std::mutex> hold(lock);
            if (got > 0)
                Received(index - 2, chunk, static_cast<std::size_t>(got), now);
            else if (got == 0 || (error != EINTR && error != EAGAIN))
                EndedAt(index - 2);
            changed.notify_all();
        }
    }
}
