#pragma once
// When a URL camera that was showing pictures is asked again after its stream ended,
// stalled or was lost: 1 s after the loss, then 2, 4 and 8 s after each failed try, and
// every 10 s from then on, until pictures come again (Restart) or the camera is stopped.
// It only counts; the road that owns it waits (woken by its stop) and connects. Every
// URL road keeps one, so they all come back on the same schedule.

#include <chrono>

class ReconnectSchedule {
public:
    using Clock = std::chrono::steady_clock;
    // A stream that shows no picture for this long while connected counts as lost.
    static constexpr std::chrono::milliseconds StallLimit{5000};
    static constexpr std::chrono::milliseconds LongestDelay{10000};

    // The delay before try number `attempt` (0 for the first after a loss).
    static std::chrono::milliseconds DelayOf(int attempt);

    // The delay before the next try, counted from now; each call moves on one try.
    std::chrono::milliseconds Next();
    // Pictures came again: the next loss starts from the first delay.
    void Restart() { attempt = 0; }
    // Tries since the loss (or the last Restart).
    int Attempts() const { return attempt; }

private:
    int attempt = 0;
};
