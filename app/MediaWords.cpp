#include "app/MediaWords.h"

#include <cstdio>

void MediaWords::Notice(std::string text, Clock::time_point now, Clock::duration shownFor) {
    notice = std::move(text);
    noticeUntil = now + shownFor;
}

std::string MediaWords::Text(Clock::time_point now) const {
    std::string text;
    if (recordingSince) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *recordingSince).count();
        const long long shown = seconds < 0 ? 0 : seconds;
        char clock[40];
        // Minutes go on past 59 rather than growing an hours field that moves the line.
        std::snprintf(clock, sizeof clock, "REC %02lld:%02lld", shown / 60, shown % 60);
        text = clock;
    }
    if (!notice.empty() && now < noticeUntil) {
        if (!text.empty())
            text += "   ";
        text += notice;
    }
    return text;
}
