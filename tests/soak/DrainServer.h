#pragma once
// A loopback peer for long runs: it listens on 127.0.0.1 (a port the system picks),
// accepts every connection, reads and throws away whatever arrives, and closes its end
// when the peer closes. It keeps counts only, in fixed storage, so its own memory and
// descriptors stay the same however many connections come and go; a soak run can then
// blame any growth on the client under test.
//
// One thread serves the listening socket and every connection; other threads read the
// counts and wait on them with deadlines.

#include "tests/support/ServingPeer.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class DrainServer : public ServingPeer {
public:
    // Connections open at once beyond this are closed at once.
    static constexpr std::size_t MaxOpen = 64;

    struct Counts {
        std::uint64_t accepted = 0;
        std::uint64_t open = 0;
        std::uint64_t bytes = 0;
        // Connections that delivered at least `enough` bytes (see SetEnough).
        std::uint64_t satisfied = 0;
        std::uint64_t refused = 0;
    };

    DrainServer() { owners.reserve(MaxOpen); }
    DrainServer(const DrainServer&) = delete;
    DrainServer& operator=(const DrainServer&) = delete;
    ~DrainServer();

    // Starts listening and serving. Returns false when that fails.
    bool Listen();

    // A connection counts as satisfied once it has delivered this many bytes (2 by default).
    void SetEnough(std::uint64_t bytes);

    Counts Now() const;
    // Waits until the condition holds for the counts or the timeout ends, and tells which.
    template <class Condition>
    bool WaitFor(std::chrono::milliseconds timeout, Condition condition) const {
        return ServingPeer::WaitFor(timeout, [&] { return condition(counts); });
    }

private:
    struct Slot {
        int socket = -1;
        std::uint64_t bytes = 0;
    };

    void Watch(std::vector<int>& sockets) override;
    void Accepted(int socket) override;
    void Received(std::size_t position, const std::uint8_t* bytes, std::size_t count,
                  std::chrono::steady_clock::time_point at) override;
    void EndedAt(std::size_t position) override;
    void Drop(Slot& slot);

    std::uint64_t enough = 2;
    std::array<Slot, MaxOpen> slots{};
    std::vector<Slot*> owners;  // the slot of each socket Watch named
    Counts counts;
};
