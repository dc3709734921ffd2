#pragma once
// One stop request shared by a server's threads: timed waits end at once when it is
// raised, and its descriptor turns readable so that poll() loops wake too.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

class StopSignal {
public:
    using Clock = std::chrono::steady_clock;

    StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;
    virtual ~StopSignal();

    void Raise();
    bool Raised() const { return raised.load(); }
    // Waits until the deadline; returns 1 when the stop came first (or had come).
    int WaitUntil(Clock::time_point deadline);
    int WaitFor(std::chrono::milliseconds duration) { return WaitUntil(Clock::now() + duration); }
    // Readable once raised; -1 when no pipe could be made (poll() then skips it,
    // and the loops' poll time-outs still see the flag).
    int PollFd() const { return pipeFds[0]; }

private:
    std::atomic<bool> raised{false};
    std::mutex mutex;
    std::condition_variable changed;
    int pipeFds[2] = {-1, -1};
};
