/*
 * Keeps a recording's start and one timed notice, and turns them into display parts for the moment
 * the caller passes in.
 */
#include "app/MediaWords.h"

#include <cstdio>

void MediaWords::Notice(std::string text, Clock::time_point now, Clock::duration shownFor, bool alert) {
    notice = std::move(text);
    noticeAlert = alert;
    noticeUntil = now + shownFor;
}

std::vector<MediaWords::Part> MediaWords::Parts(Clock::time_point now) const {
    std::vector<Part> parts;
    if (recordingSince) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *recordingSince).count();
        // A start later than now shows as 00:00; 3725 seconds show as 62:05.
        const long long shown = seconds < 0 ? 0 : seconds;
        char clock[40];
        // Minutes go on past 59 rather than growing an hours field that moves the line.
        std::snprintf(clock, sizeof clock, "REC %02lld:%02lld", shown / 60, shown % 60);
        parts.push_back({clock, false});
    }
    // The notice is gone at noticeUntil itself, though its text stays stored.
    if (!notice.empty() && now < noticeUntil)
        parts.push_back({notice, noticeAlert});
    return parts;
}
