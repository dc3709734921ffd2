#pragma once
// Calls a function on the user-interface thread once every period, until Stop or
// destruction. The calls come from that thread's event loop (a modal dialog's run, for
// one), so they never meet a handler half done; while no loop runs, none comes.
// Start and Stop are called on the user-interface thread, once the application exists.

#include <chrono>
#include <functional>
#include <memory>

class QTimer;

class RepeatingTimer {
public:
    RepeatingTimer();
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;
    ~RepeatingTimer();

    // Replaces whatever ran before.
    void Start(std::chrono::milliseconds period, std::function<void()> call);
    void Stop();
    bool IsActive() const;

private:
    std::unique_ptr<QTimer> timer;
};
