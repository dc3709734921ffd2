#include "camera/StreamStatus.h"

#include <algorithm>
#include <cstring>

void StreamStatus::Connecting() {
    std::lock_guard<std::mutex> hold(lock);
    phase = Phase::Connecting;
    pictureCount = 0;
}

void StreamStatus::Connected(Clock::time_point now) {
    std::lock_guard<std::mutex> hold(lock);
    phase = Phase::Streaming;
    since = now;
    pictureCount = 0;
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
    // With 1024 pictures counted, the next one lands in slot 0 again, over the oldest time.
    pictures[pictureCount % MaxTimesKept] = now;
    ++pictureCount;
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
    // A phase set by Stopped or AnswerRefused stays, so the end of the stream does not hide it.
    if (phase == Phase::Streaming)
        phase = Phase::Ended;
}

void StreamStatus::Stopped() {
    std::lock_guard<std::mutex> hold(lock);
    phase = Phase::Off;
    pictureCount = 0;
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
    pictureCount = 0;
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
    // Newest first, until a picture falls out of the window or the ring runs out.
    std::size_t recent = 0;
    const std::size_t kept = std::min(pictureCount, MaxTimesKept);
    while (recent < kept && now - pictures[(pictureCount - 1 - recent) % MaxTimesKept] < RateWindow)
        ++recent;
    reading.picturesPerSecond = static_cast<double>(recent) / std::chrono::duration<double>(RateWindow).count();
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
