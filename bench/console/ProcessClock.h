#pragma once
// The clocks the console's measuring tools read: monotonic time and a thread's or a
// whole process's CPU time, in nanoseconds, and a sleep to a monotonic moment.

#include <sys/types.h>

#include <ctime>

inline long long Now(clockid_t clock = CLOCK_MONOTONIC) {
    timespec now = {};
    clock_gettime(clock, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

inline void SleepUntil(long long at) {
    const timespec due = {static_cast<time_t>(at / 1'000'000'000LL), static_cast<long>(at % 1'000'000'000LL)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) != 0) {
    }
}

// CPU time of a whole process, its ended threads included, in nanoseconds; -1 when gone.
inline long long ProcessCpu(pid_t pid) {
    clockid_t clock;
    if (pid <= 0 || clock_getcpuclockid(pid, &clock) != 0)
        return -1;
    timespec used = {};
    if (clock_gettime(clock, &used) != 0)
        return -1;
    return static_cast<long long>(used.tv_sec) * 1'000'000'000LL + used.tv_nsec;
}
