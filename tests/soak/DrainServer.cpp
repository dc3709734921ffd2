/*
 * Counts what connections deliver and throws the bytes away. Watch lists the open sockets and
 * notes their slots in the same order, so Received and EndedAt can find a slot by its position in
 * that list.
 */
#include "tests/soak/DrainServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

// The serving thread uses this class's overrides and slots, so it must stop before they are
// destroyed.
DrainServer::~DrainServer() { StopServing(); }

bool DrainServer::Listen() {
    return StartServing(static_cast<int>(MaxOpen), [this] { ServeReading(); });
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
    // The fresh slot's socket of -1 marks it as free for Accepted.
    slot = Slot{};
    --counts.open;
}

// The serving thread's calls, under the lock.
void DrainServer::Watch(std::vector<int>& sockets) {
    owners.clear();
    for (Slot& slot : slots) {
        if (slot.socket >= 0) {
            sockets.push_back(slot.socket);
            owners.push_back(&slot);
        }
    }
}

void DrainServer::Accepted(int socket) {
    ++counts.accepted;
    Slot* free = nullptr;
    for (Slot& slot : slots)
        if (slot.socket < 0 && free == nullptr)
            free = &slot;
    // With all 64 slots taken, a further connection is closed at once and counts as both accepted
    // and refused.
    if (free == nullptr) {
        ::close(socket);
        ++counts.refused;
        return;
    }
    free->socket = socket;
    free->bytes = 0;
    ++counts.open;
}

void DrainServer::Received(std::size_t position, const std::uint8_t*, std::size_t count,
                           std::chrono::steady_clock::time_point) {
    Slot& slot = *owners[position];
    // Comparing before and after counts a connection once, at the crossing: with enough at 2,
    // reads of 1, 1 and 5 bytes add one at the second.
    const bool before = slot.bytes >= enough;
    slot.bytes += count;
    counts.bytes += count;
    if (!before && slot.bytes >= enough)
        ++counts.satisfied;
}

void DrainServer::EndedAt(std::size_t position) { Drop(*owners[position]); }
