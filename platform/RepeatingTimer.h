#pragma once
// Calls a function on the user-interface thread once every period, until it is
// destroyed. The calls come from that thread's event loop (a modal dialog's run, for
// one), so they never meet a handler half done; while no loop runs, none comes.
// Start is called on the user-interface thread, once the application exists.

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

private:
    std::unique_ptr<QTimer> timer;
};
