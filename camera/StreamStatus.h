#pragma once
// What the camera link is doing, for the console's status line. The camera client
// records each event as it happens (on the console's thread for Start and Stop, on the
// receive thread for pictures and the end of the stream); the console reads it when it
// redraws the line. A small locked record: each side holds the lock for a few
// instructions, so the receive thread never waits for the window.
//
// It keeps no more than the times of the last MaxTimesKept pictures, in a fixed ring;
// nothing is allocated per picture. Times are given by the caller, so tests feed them.

#include "platform/ConnectFailure.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <mutex>

class StreamStatus {
public:
    using Clock = std::chrono::steady_clock;
    // Off: never started, or stopped. Refused: the connection failed (the reading's
    // failure says how). Streaming: connected, reading. Ended: the camera closed the stream.
    enum class Phase { Off, Connecting, Refused, Streaming, Ended };

    // The rate is the pictures shown in the last RateWindow, per second; a stream with
    // no picture for StallLimit is stalled.
    static constexpr std::chrono::milliseconds RateWindow{2000};
    static constexpr std::chrono::milliseconds StallLimit{2000};
    // Enough for 500 pictures a second over the window, far beyond any camera's rate.
    static constexpr std::size_t MaxTimesKept = 1024;

    struct Reading {
        Phase phase = Phase::Off;
        double picturesPerSecond = 0.0;
        bool stalled = false;
        ConnectFailure failure = ConnectFailure::Refused;  // while Refused
    };

    void Connecting();
    void Connected(Clock::time_point now);
    void Refused(ConnectFailure why = ConnectFailure::Refused);
    void PictureShown(Clock::time_point now);
    // The camera closed the stream; counts only while streaming.
    void StreamEnded();
    void Stopped();

    Reading Read(Clock::time_point now) const;

private:
    mutable std::mutex lock;
    Phase phase = Phase::Off;
    ConnectFailure failure = ConnectFailure::Refused;
    // When the last picture was shown, or the connection made before the first.
    Clock::time_point since;
    std::array<Clock::time_point, MaxTimesKept> pictures{};
    std::size_t pictureCount = 0;  // all pictures of this connection; the ring keeps the last ones
};
