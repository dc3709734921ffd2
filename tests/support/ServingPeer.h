#pragma once
// What every loopback peer of the tests shares (RecordingRobot, ScriptedCamera,
// HttpCamera, the soak's DrainServer and FrameStreamServer, the status test's
// PacedCamera): a listener on 127.0.0.1 at a port the system picks, one serving thread,
// a wake event that ends the thread's waits, and the lock and condition under which the
// peer keeps what it saw and tests wait for it. Each peer's destructor calls StopServing
// first, so its thread ends before its members go. A peer that only reads what its
// clients send serves with ServeReading, the one loop of them; a peer that answers one
// connection at a time serves with ServeInTurn, and waits for what its client sends
// with AwaitReadable, which the stop ends.

#include "tests/support/Loopback.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class ServingPeer {
public:
    ServingPeer(const ServingPeer&) = delete;
    ServingPeer& operator=(const ServingPeer&) = delete;

    int Port() const { return listener.Port(); }

protected:
    ServingPeer() = default;
    ~ServingPeer() { StopServing(); }

    // Listens with this backlog and runs serve on the thread. False when it already
    // listens or cannot.
    bool StartServing(int backlog, std::function<void()> serve);
    // Sets the stop flag under the lock, wakes the thread and waits for it to end.
    void StopServing();
    bool Stopping() const;
    // The answering loop, on the serving thread until the stop: accepts one connection
    // at a time and hands it to serve, whose it then is to close.
    void ServeInTurn(const std::function<void(int socket)>& serve);
    // Waits until the socket has something to read or its end came (true), or the
    // deadline passed or the peer stops (false).
    bool AwaitReadable(int socket, std::chrono::steady_clock::time_point deadline) const;
    static constexpr std::chrono::steady_clock::time_point NoDeadline = std::chrono::steady_clock::time_point::max();
    // The reading loop, on the serving thread until the stop: polls the wake event, the
    // listener and the sockets Watch names, and hands what comes to the calls below,
    // each under the lock and followed by a notification. At the stop it closes the
    // sockets Watch names, so the peer's connections end with its thread. It allocates
    // nothing once running, for peers of at most MaxWatched connections.
    static constexpr std::size_t MaxWatched = 128;
    void ServeReading();
    virtual void Watch(std::vector<int>& sockets);
    virtual void Accepted(int socket);
    // Bytes read from the socket at position in Watch's list, and the time they came.
    virtual void Received(std::size_t position, const std::uint8_t* bytes, std::size_t count,
                          std::chrono::steady_clock::time_point at);
    // The socket at position ended (the client closed it, or it failed); it is the
    // peer's to close.
    virtual void EndedAt(std::size_t position);

    template <class Condition>
    bool WaitFor(std::chrono::milliseconds timeout, Condition condition) const {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, timeout, condition);
    }

    LoopbackListener listener;
    WakeEvent wake;
    bool stopping = false;  // under the lock
    mutable std::mutex lock;
    mutable std::condition_variable changed;

private:
    std::thread server;
};
