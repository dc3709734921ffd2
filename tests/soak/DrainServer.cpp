#include "tests/soak/DrainServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

DrainServer::~DrainServer() {
    StopServing();
    for (Slot& slot : slots)
        if (slot.socket >= 0)
            ::close(slot.socket);
}

bool DrainServer::Listen() {
    return StartServing(static_cast<int>(MaxOpen), [this] { Serve(); });
}

void DrainServer::SetEnough(std::uint64_t bytes) {
    std::lock_guard<std::mutex> hold(lock);
    enough = bytes;
}

DrainServer::Counts DrainServer::Now() const {
    std::lock_guard<std::mutex> hold(lock);
    return counts;
}

// Called with the lock held.
void DrainServer::Drop(Slot& slot) {
    ::close(slot.socket);
    slot = Slot{};
    --counts.open;
}

void DrainServer::Serve() {
    // Sized once: the loop allocates nothing.
    std::vector<pollfd> watched;
    watched.reserve(MaxOpen + 2);
    std::vector<Slot*> owners;
    owners.reserve(MaxOpen + 2);
    std::uint8_t chunk[16384];
    for (;;) {
        watched.clear();
        owners.clear();
        watched.push_back({wake.Fd(), POLLIN, 0});
        watched.push_back({listener.Socket(), POLLIN, 0});
        owners.assign(2, nullptr);
        {
            std::lock_guard<std::mutex> hold(lock);
            if (stopping)
                return;
            for (Slot& slot : slots) {
                if (slot.socket >= 0) {
                    watched.push_back({slot.socket, POLLIN, 0});
                    owners.push_back(&slot);
                }
            }
        }
        if (::poll(watched.data(), watched.size(), 1000) <= 0)
            continue;
        if (watched[0].revents != 0)
            wake.Clear();
        if (watched[1].revents & POLLIN) {
            const int accepted = listener.Accept();
            if (accepted >= 0) {
                std::lock_guard<std::mutex> hold(lock);
                ++counts.accepted;
                Slot* free = nullptr;
                for (Slot& slot : slots)
                    if (slot.socket < 0 && free == nullptr)
                        free = &slot;
                if (free == nullptr) {
                    ::close(accepted);
                    ++counts.refused;
                } else {
                    free->socket = accepted;
                    free->bytes = 0;
                    ++counts.open;
                }
                changed.notify_all();
            }
        }
        for (std::size_t index = 2; index < watched.size(); ++index) {
            if (watched[index].revents == 0)
                continue;
            const ssize_t got = ::recv(watched[index].fd, chunk, sizeof chunk, 0);
            std::lock_guard<std::mutex> hold(lock);
            Slot& slot = *owners[index];
            if (got > 0) {
                const bool before = slot.bytes >= enough;
                slot.bytes += static_cast<std::uint64_t>(got);
                counts.bytes += static_cast<std::uint64_t>(got);
                if (!before && slot.bytes >= enough)
                    ++counts.satisfied;
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                Drop(slot);
            }
            changed.notify_all();
        }
    }
}
