#include "camera/StreamStatus.h"

#include <algorithm>
#include <cstring>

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
    superseded = 0;
    uncutBytes = false;
    anyNotShown = false;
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

void StreamStatus::PictureNotShown(NotShownWhy why, Clock::time_point now) {
    std::lock_guard<std::mutex> hold(lock);
    anyNotShown = true;
    lastNotShown = now;
    notShownWhy = why;
}

bool StreamStatus::FeedsPictures(const Reading& reading) {
    return reading.phase == Phase::Streaming && !reading.stalled && !reading.unrecognised && !reading.notShown;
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
    answerType.clear();
    httpStatus = why == Phase::HttpStatus ? status : 0;
}

void StreamStatus::RtspRefused(Phase why, int status, const char* name) {
    std::lock_guard<std::mutex> hold(lock);
    phase = why;
    rtspStatus = why == Phase::RtspStatus ? status : 0;
    codec.fill('\0');
    if (why == Phase::CodecNotSupported && name != nullptr)
        std::strncpy(codec.data(), name, codec.size() - 1);
}

void StreamStatus::PictureSuperseded() {
    std::lock_guard<std::mutex> hold(lock);
    ++superseded;
}

void StreamStatus::NotMjpeg(std::string_view type) {
    // The camera's words reach the screen: only printable ASCII of them, and not many.
    std::string kept;
    for (const char c : type.substr(0, MaxAnswerTypeBytes))
        kept += c >= 0x20 && c < 0x7F ? c : '?';
    std::lock_guard<std::mutex> hold(lock);
    phase = Phase::NotMjpeg;
    httpStatus = 0;
    answerType = std::move(kept);
}

void StreamStatus::Lost(Clock::time_point at) {
    std::lock_guard<std::mutex> hold(lock);
    phase = Phase::Lost;
    retryAt = at;
    markCount = 0;
    uncutBytes = false;
}

StreamStatus::Reading StreamStatus::Read(Clock::time_point now) const {
    std::lock_guard<std::mutex> hold(lock);
    Reading reading;
    reading.phase = phase;
    if (phase == Phase::Refused)
        reading.failure = failure;
    reading.httpStatus = phase == Phase::HttpStatus ? httpStatus : 0;
    if (phase == Phase::NotMjpeg)
        reading.answerType = answerType;
    if (phase == Phase::Lost && retryAt > now)
        reading.retryIn = std::chrono::duration_cast<std::chrono::milliseconds>(retryAt - now);
    reading.rtspStatus = phase == Phase::RtspStatus ? rtspStatus : 0;
    if (phase == Phase::CodecNotSupported)
        reading.codec = codec;
    reading.superseded = superseded;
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
    // Pictures that keep coming and cannot be shown are no stall: the camera sends.
    if (reading.stalled && anyNotShown && now - lastNotShown < StallLimit) {
        reading.stalled = false;
        reading.notShown = true;
        reading.notShownWhy = notShownWhy;
    }
    return reading;
}
