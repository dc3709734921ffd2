// The latency bench's pairing of the changes seen on a screen with the server's flips.
#include "bench/latency/FlipMatch.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace {

constexpr long long ms = 1'000'000;

// 40 flips, black and white in turn, each colour held for an uneven 0.4 to 1 s as the
// server holds them.
std::vector<FlipEvent> Flips() {
    const long long holds[] = {430, 910, 560, 700, 480, 990, 620, 810, 450, 760, 530, 880, 410};
    std::vector<FlipEvent> flips;
    long long at = 1000 * ms;
    for (int i = 0; i < 40; ++i) {
        flips.push_back({at, (i + 1) % 2});
        at += holds[i % 13] * ms;
    }
    return flips;
}

struct Viewer {
    const char* what;
    long long delay;            // ms
    std::vector<int> missed;    // flips the viewer never showed (a whole hold skipped)
    std::vector<int> flickers;  // flips after whose change a broken picture flashed
};

TEST(FlipPairing, EachFlipTakesItsOwnChange) {
    const Viewer viewers[] = {
        {"a steady short delay", 3, {}, {}},
        {"a delay longer than any hold", 767, {}, {}},
        {"broken pictures flashing between flips", 250, {}, {5, 12, 20}},
        {"a hold never shown", 40, {10}, {}},
    };
    const std::vector<FlipEvent> flips = Flips();
    for (const Viewer& viewer : viewers) {
        SCOPED_TRACE(viewer.what);
        std::vector<FlipEvent> changes;
        std::vector<long long> expected;  // the delay of each flip shown, in order
        for (std::size_t k = 0; k < flips.size(); ++k) {
            bool missed = false;
            for (const int m : viewer.missed)
                missed |= static_cast<int>(k) == m || static_cast<int>(k) == m + 1;
            // A little jitter, as a real viewer's delays have.
            const long long at = flips[k].at + viewer.delay * ms + static_cast<long long>(k % 3) * ms;
            if (!missed) {
                changes.push_back({at, flips[k].colour});
                expected.push_back(at - flips[k].at);
            }
            for (const int f : viewer.flickers)
                if (static_cast<int>(k) == f) {
                    changes.push_back({at + 100 * ms, 1 - flips[k].colour});
                    changes.push_back({at + 130 * ms, flips[k].colour});
                }
        }
        // Watched over the whole run, from before the first change to after the last.
        const FlipPairing pairing =
            PairFlips(flips, changes, 0, flips.back().at + 3000 * ms, 10'000 * ms, 100 * ms, 390 * ms);
        ASSERT_EQ(pairing.flips.size(), expected.size());
        EXPECT_EQ(pairing.due, flips.size());
        EXPECT_EQ(pairing.others, 2 * viewer.flickers.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(pairing.changes[i] - flips[pairing.flips[i]].at, expected[i]) << "flip " << pairing.flips[i];
    }
}

TEST(FlipPairing, OnlyFlipsDueWhileWatchedCount) {
    const std::vector<FlipEvent> flips = Flips();
    std::vector<FlipEvent> changes;
    // Watched from the 11th flip's change to the 30th's: the flips before and after
    // were shown to nobody watching.
    for (std::size_t k = 10; k < 30; ++k)
        changes.push_back({flips[k].at + 20 * ms, flips[k].colour});
    const FlipPairing pairing =
        PairFlips(flips, changes, flips[10].at - 500 * ms, flips[29].at + 500 * ms, 10'000 * ms, 100 * ms, 390 * ms);
    EXPECT_EQ(pairing.flips.size(), 20U);
    EXPECT_EQ(pairing.due, 20U);
    EXPECT_EQ(pairing.typical, 20 * ms);
    EXPECT_EQ(pairing.others, 0U);
}

TEST(FlipPairing, AChangeBeforeTheFlipsFirstPacketShowsAnOldPicture) {
    std::vector<FlipEvent> flips = Flips();
    std::vector<FlipEvent> changes;
    for (std::size_t k = 0; k < flips.size(); ++k) {
        flips[k].sent = flips[k].at + 2 * ms;
        // The 8th flip's colour flashes up 1 ms after it, an old picture; its own
        // picture then changes nothing, the pixels being of its colour already.
        changes.push_back({flips[k].at + (k == 7 ? 1 : 250) * ms, flips[k].colour});
    }
    const FlipPairing pairing =
        PairFlips(flips, changes, 0, flips.back().at + 3000 * ms, 10'000 * ms, 100 * ms, 390 * ms);
    ASSERT_EQ(pairing.flips.size(), flips.size() - 1);
    for (std::size_t i = 0; i < pairing.flips.size(); ++i)
        EXPECT_EQ(pairing.changes[i] - flips[pairing.flips[i]].at, 250 * ms) << "flip " << pairing.flips[i];
    EXPECT_EQ(pairing.others, 1U);
}

TEST(FlipPairing, NoChangesPairNothing) {
    const FlipPairing pairing = PairFlips(Flips(), {}, 0, 60'000 * ms, 10'000 * ms, 100 * ms, 390 * ms);
    EXPECT_TRUE(pairing.flips.empty());
    EXPECT_EQ(pairing.due, 0U);
}

}  // namespace
