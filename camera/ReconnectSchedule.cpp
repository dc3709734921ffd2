#include "camera/ReconnectSchedule.h"

std::chrono::milliseconds ReconnectSchedule::DelayOf(int attempt) {
    // 1, 2, 4, 8 s; the doubling stops at the longest delay (and long before an overflow).
    if (attempt < 0)
        attempt = 0;
    if (attempt >= 4)
        return LongestDelay;
    return std::chrono::milliseconds(1000 << attempt);
}

std::chrono::milliseconds ReconnectSchedule::Next() {
    const std::chrono::milliseconds delay = DelayOf(attempt);
    if (attempt < 1000)
        ++attempt;
    return delay;
}
