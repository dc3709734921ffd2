#pragma once
// The status line's words for snapshots and recordings, after the links' own text:
// "REC 01:23" while a recording runs, and the latest notice ("saved trundel-….jpg",
// "not saved: no room", an alert) until its time is up. Values and times only, so it is
// tested without a window.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

class MediaWords {
public:
    using Clock = std::chrono::steady_clock;
    // How long a snapshot's notice stays, and a recording's outcome.
    static constexpr std::chrono::seconds SnapshotNotice{3};
    static constexpr std::chrono::seconds RecordingNotice{10};

    // Replaces the notice shown. alert: it tells of a failure.
    void Notice(std::string text, Clock::time_point now, Clock::duration shownFor, bool alert = false);
    // A recording runs since since; nothing: none runs.
    void Recording(std::optional<Clock::time_point> since) { recordingSince = since; }

    struct Part {
        std::string text;
        bool alert = false;
    };
    // The recording's time, then the notice; none when there is nothing to say.
    std::vector<Part> Parts(Clock::time_point now) const;

private:
    std::optional<Clock::time_point> recordingSince;
    std::string notice;
    bool noticeAlert = false;
    Clock::time_point noticeUntil;
};
