#pragma once
// The bare decode of the console's measuring tools: libjpeg alone, with the decoder's
// settings, over the frames the console was sent. Back to back in a few rounds whose
// median is the figure (a short round on a shared machine can land on a busy moment),
// and once more at the stream's own rate, sleeping between frames as a live viewer's
// receive thread does, so that each decode starts with the caches that the rest of the
// machine left: what the same decode costs a program that shows the stream live.

#include "bench/console/ProcessClock.h"

#include <algorithm>
#include <cstddef>
#include <vector>

// The value at fraction (0 to 1) of the values in order; 0 when there are none.
inline double Percentile(std::vector<double> values, double fraction) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

struct BareDecodeTimes {
    std::vector<double> rounds;  // microseconds a frame, one figure a round
    double pacedUs = 0;          // microseconds a frame at the stream's rate
};

// decode(i) decodes frame i. Frame 0 is decoded once first, unmeasured; each round and
// the paced run then decode frames first to first + count - 1, the paced run one a period
// (none when period is 0).
template <class Decode>
BareDecodeTimes TimeBareDecode(const Decode& decode, int first, int count, long long period) {
    constexpr int rounds = 5;
    BareDecodeTimes times;
    decode(0);
    for (int round = 0; round < rounds; ++round) {
        const long long start = Now(CLOCK_THREAD_CPUTIME_ID);
        for (int i = 0; i < count; ++i)
            decode(first + i);
        times.rounds.push_back(static_cast<double>(Now(CLOCK_THREAD_CPUTIME_ID) - start) / count / 1e3);
    }
    if (period <= 0)
        return times;
    const long long pacedBegin = Now() + period;
    for (int i = 0; i < count; ++i) {
        SleepUntil(pacedBegin + i * period);
        const long long start = Now(CLOCK_THREAD_CPUTIME_ID);
        decode(first + i);
        times.pacedUs += static_cast<double>(Now(CLOCK_THREAD_CPUTIME_ID) - start) / 1e3;
    }
    times.pacedUs /= count;
    return times;
}
