#include "camera/StreamStatus.h"

#include <algorithm>

void StreamStatus::Connecting() {
    std::lock_guard<std::mutex> hold(lock);
    phase = Phase::Connecting;
    markCount = 0;
}

void StreamStatus::Connected(Clock::time_point now) {
    std::lock_guard<std::mutex> hold(lock);
    phase = Phase::Streaming;
    since = now;
    connectedAt = now;
    markCount = 0;
    uncutBytes = false;
}

void StreamStatus::Refused(ConnectFailure why) {
    std::lock_guard<std::mutex> hold(lock);
    phase = Phase::Refused;
    failure = why;
}

void StreamStatus::PictureShown(Clock::time_point now) {
    std::lock_guard<std::mutex> hold(lock);
    Mark* newest = markCount > 0 ? &marks[(markCount - 1) % MaxMarks] : nullptr;
    if (newest == nullptr || now - newest->first >= MarkSpan) {
        newest = &marks[markCount % MaxMarks];
        *newest = {now, now, 0};
        ++markCount;
    }
    newest->last = now;
    ++newest->pictures;
    since = now;
}

void StreamStatus::StreamEnded() {
    std::lock_guard<std::mutex> hold(lock);
    if (phase == Phase::Streaming)
        phase = Phase::Ended;
}

void StreamStatus::Stopped() {
    std::lock_guard<std::mutex> hold(lock);
    phase = Phase::Off;
    markCount = 0;
}

void StreamStatus::BytesArrived(Clock::time_point now) {
    std::lock_guard<std::mutex> hold(lock);
    if (!uncutBytes)
        firstUncutByte = now;
    uncutBytes = true;
    lastUncutByte = now;
}

void StreamStatus::FrameCut(Clock::time_point) {
    std::lock_guard<std::mutex> hold(lock);
    uncutBytes = false;
}

void StreamStatus::AnswerRefused(Phase why, int status) {
    std::lock_guard<std::mutex> hold(lock);
    phase = why;
    httpStatus = why == Phase::HttpStatus ? status : 0;
}

StreamStatus::Reading StreamStatus::Read(Clock::time_point now) const {
    std::lock_guard<std::mutex> hold(lock);
    Reading reading;
    reading.phase = phase;
    if (phase == Phase::Refused)
        reading.failure = failure;
    reading.httpStatus = phase == Phase::HttpStatus ? httpStatus : 0;
    if (phase != Phase::Streaming)
        return reading;
    // Newest first, until a mark falls out of the window or the ring runs out.
    std::size_t shown = 0;
    Clock::time_point first, last;
    const std::size_t kept = std::min(markCount, MaxMarks);
    for (std::size_t back = 0; back < kept; ++back) {
        const Mark& mark = marks[(markCount - 1 - back) % MaxMarks];
        if (now - mark.last >= RateWindow)
            break;
        if (back == 0)
            last = mark.last;
        first = mark.first;
        shown += mark.pictures;
    }
    using Seconds = std::chrono::duration<double>;
    const double count = static_cast<double>(shown);
    reading.picturesPerSecond = count / Seconds(RateWindow).count();
    if (shown >= 2 && now - connectedAt >= RateWindow && last > first)
        reading.picturesPerSecond =
            std::min((count - 1) / Seconds(last - first).count(), count / Seconds(now - first).count());
    reading.stalled = now - since >= StallLimit;
    reading.unrecognised = uncutBytes && lastUncutByte - firstUncutByte >= UnrecognisedAfter;
    return reading;
}
