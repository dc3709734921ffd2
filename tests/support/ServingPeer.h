#pragma once
// What every loopback peer of the tests shares (RecordingRobot, HttpCamera, the soak's
// DrainServer and FrameStreamServer): a listener on 127.0.0.1 at a port the system
// picks, one serving thread, a wake event that ends the thread's waits, and the lock and
// condition under which the peer keeps what it saw and tests wait for it. Each peer's
// destructor calls StopServing first, so its thread ends before its members go.

#include "tests/support/Loopback.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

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
    template <class Condition> bool WaitFor(std::chrono::milliseconds timeout, Condition condition) const {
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
