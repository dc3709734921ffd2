// Keys held across a focus move: their unmarked repeats are repeats until let go or quiet.

#include "app/HeldKeys.h"

#include "platform/DialogEvent.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = HeldKeys::Clock;
const Clock::time_point start = Clock::time_point() + 1h;

TEST(HeldKeys, APressIsARepeatOnlyForAKeyHeldAcrossAMove) {
    HeldKeys keys;
    EXPECT_FALSE(keys.PressIsRepeat(VK_UP, start));
    EXPECT_FALSE(keys.PressIsRepeat(VK_UP, start + 40ms)) << "no move yet: the steering sees it";
    keys.FocusMoved(start + 100ms);
    EXPECT_TRUE(keys.PressIsRepeat(VK_UP, start + 700ms));
    EXPECT_FALSE(keys.PressIsRepeat(VK_LEFT, start + 710ms)) << "a key not held at the move";
    // Repeats keep it held across the move, however long it is held.
    for (auto at = start + 740ms; at < start + 5s; at += 40ms)
        EXPECT_TRUE(keys.PressIsRepeat(VK_UP, at));
    keys.Released(VK_UP, start + 5s);
    EXPECT_FALSE(keys.PressIsRepeat(VK_UP, start + 5s + HeldKeys::RepeatPair + 1ms));
}

TEST(HeldKeys, AnUnmarkedReleaseAndPressAtOnceAreARepeat) {
    HeldKeys keys;
    keys.PressIsRepeat(VK_UP, start);
    keys.FocusMoved(start + 100ms);
    keys.Released(VK_UP, start + 660ms);
    EXPECT_TRUE(keys.PressIsRepeat(VK_UP, start + 661ms));
    keys.Released(VK_UP, start + 700ms);
    EXPECT_TRUE(keys.PressIsRepeat(VK_UP, start + 700ms));
    // Let go for real: the next press, later, drives.
    keys.Released(VK_UP, start + 900ms);
    EXPECT_FALSE(keys.PressIsRepeat(VK_UP, start + 1200ms));
    // Two releases in a row are the end too.
    keys.FocusMoved(start + 1300ms);
    keys.Released(VK_UP, start + 1400ms);
    keys.Released(VK_UP, start + 1401ms);
    EXPECT_FALSE(keys.PressIsRepeat(VK_UP, start + 1402ms));
}

TEST(HeldKeys, AKeyLetGoOutOfSightWorksAgainAfterAQuietSecond) {
    HeldKeys keys;
    keys.PressIsRepeat(VK_DOWN, start);
    keys.FocusMoved(start + 10ms);
    // Its release went to another program; the next press comes long after.
    EXPECT_TRUE(keys.PressIsRepeat(VK_DOWN, start + 10ms + HeldKeys::Quiet - 1ms));
    keys.Released(VK_DOWN, start + 1500ms);
    keys.PressIsRepeat(VK_DOWN, start + 2s);
    keys.FocusMoved(start + 2s);
    EXPECT_FALSE(keys.PressIsRepeat(VK_DOWN, start + 2s + HeldKeys::Quiet));
}

TEST(HeldKeys, AReleasedKeyIsNotHeldAtTheNextMove) {
    HeldKeys keys;
    keys.PressIsRepeat(VK_RIGHT, start);
    keys.Released(VK_RIGHT, start + 5ms);
    keys.FocusMoved(start + 10ms);
    EXPECT_FALSE(keys.PressIsRepeat(VK_RIGHT, start + 20ms));
}

}  // namespace
