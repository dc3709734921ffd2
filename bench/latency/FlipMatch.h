#pragma once
// The latency bench's reckoning: which flip of the server's pictures each change seen
// on a screen shows. The flips alternate black and white and each colour holds for an
// uneven time (0.4 to 1 s), so a viewer's steady delay stands out even when it is
// longer than a hold: the delays from every change to every earlier flip of its colour
// crowd at the true one and scatter elsewhere. A viewer may show a broken picture now
// and then (a short change that belongs to no flip), or miss a flip; neither moves the
// pairing of the others.

#include <algorithm>
#include <cstddef>
#include <vector>

struct FlipEvent {
    long long at = 0;    // CLOCK_MONOTONIC, ns
    int colour = 0;      // 0 black, 1 white
    long long sent = 0;  // a flip's first packet out of the server, when known: no change before it shows the flip
};

struct FlipPairing {
    std::vector<std::size_t> flips;  // the flips shown, by their place in the list
    std::vector<long long> changes;  // the time of the change that showed each
    std::size_t due = 0;             // flips that should have shown while watched
    std::size_t others = 0;          // changes that showed no flip, where any flip's would be due
    long long typical = 0;           // the delay the changes crowd at
};

// The value at fraction q (0 to 1) of the list, the nearest rank; 0 when empty.
inline long long Quantile(std::vector<long long> values, double q) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(rank, values.size() - 1)];
}

// The changes seen from `from` to `to` paired with the flips. The typical delay is the
// middle of the densest `crowd`-wide run of all the candidate delays (a change and an
// earlier flip of its colour, under maxDelay); each flip due in the watched time then
// takes the change of its colour nearest to its time plus the typical delay, when one
// lies within `reach` of it and after the flip's first packet left (an old picture of
// the same colour, flashed just then, is none of its). The other changes are counted where the change of any flip
// would have been due (`reach` twice from either end). Nothing is paired when no
// candidate delay is found.
inline FlipPairing PairFlips(const std::vector<FlipEvent>& flips, const std::vector<FlipEvent>& changes, long long from,
                             long long to, long long maxDelay, long long crowd, long long reach) {
    FlipPairing pairing;
    std::vector<long long> candidates;
    for (const FlipEvent& change : changes)
        for (const FlipEvent& flip : flips) {
            const long long delay = change.at - flip.at;
            if (flip.colour == change.colour && delay > 0 && delay <= maxDelay)
                candidates.push_back(delay);
        }
    if (candidates.empty())
        return pairing;
    std::sort(candidates.begin(), candidates.end());
    std::size_t bestBegin = 0, bestCount = 0;
    for (std::size_t begin = 0, end = 0; begin < candidates.size(); ++begin) {
        while (end < candidates.size() && candidates[end] - candidates[begin] <= crowd)
            ++end;
        if (end - begin > bestCount)
            bestBegin = begin, bestCount = end - begin;
    }
    pairing.typical = candidates[bestBegin + bestCount / 2];
    for (std::size_t k = 0; k < flips.size(); ++k) {
        const long long expected = flips[k].at + pairing.typical;
        if (expected < from + reach || expected > to - reach)
            continue;
        ++pairing.due;
        long long nearest = -1;
        for (const FlipEvent& change : changes) {
            const long long off = change.at > expected ? change.at - expected : expected - change.at;
            if (change.colour == flips[k].colour && change.at > std::max(flips[k].at, flips[k].sent) && off <= reach &&
                (nearest < 0 || off < (nearest > expected ? nearest - expected : expected - nearest)))
                nearest = change.at;
        }
        if (nearest >= 0) {
            pairing.flips.push_back(k);
            pairing.changes.push_back(nearest);
        }
    }
    for (const FlipEvent& change : changes)
        if (change.at >= from + 2 * reach && change.at <= to - 2 * reach &&
            std::find(pairing.changes.begin(), pairing.changes.end(), change.at) == pairing.changes.end())
            ++pairing.others;
    return pairing;
}
