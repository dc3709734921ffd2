#pragma once
// Tells, from what the robot sender sees after each message, whether the robot still
// takes its messages. The robot never answers, so the only signs are the connection's
// own: a send that fails (the robot closed or reset the connection), or bytes that stay
// unacknowledged with no progress for TakeLimit (the robot stopped reading, or is out of
// reach). Once lost, the link stays lost: a dead connection never looks alive again.
//
// It keeps only counts and times, so it is fed directly; the sender thread alone uses it.

#include <chrono>
#include <cstdint>

class DeliveryWatch {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds TakeLimit{1000};

    explicit DeliveryWatch(Clock::time_point connected) : lastProgress(connected) {}

    // After one message: failed when the send reported an error (a send that only ran
    // out of time is not one), written the bytes that went into the connection, and
    // unacknowledged the connection's count of bytes not yet acknowledged (-1: unknown,
    // which judges nothing). Returns true once the robot counts as lost.
    bool Note(Clock::time_point now, bool failed, int written, int unacknowledged);

private:
    std::int64_t writtenTotal = 0;
    std::int64_t acknowledged = 0;
    Clock::time_point lastProgress;
    bool lost = false;
};
