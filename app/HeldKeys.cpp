/*
 * FocusMoved copies the keys now down into a timed map, and PressIsRepeat then judges each
 * unmarked press against that map.
 */
#include "app/HeldKeys.h"

bool HeldKeys::PressIsRepeat(UINT key, Clock::time_point now) {
    if (const auto found = heldAcross.find(key); found != heldAcross.end()) {
        Across& across = found->second;
        // A release at 100 ms pairs with a press up to 120 ms; one at 130 ms is a new press.
        const bool pair = !across.released || now - across.releasedAt <= RepeatPair;
        if (pair && now < across.until) {
            across.until = now + Quiet;
            across.released = false;
            return true;
        }
        heldAcross.erase(found);
    }
    held.insert(key);
    return false;
}

void HeldKeys::Released(UINT key, Clock::time_point now) {
    held.erase(key);
    if (const auto found = heldAcross.find(key); found != heldAcross.end()) {
        // Let go, unless a press follows at once; a second release is the end either way.
        if (found->second.released) {
            heldAcross.erase(found);
            return;
        }
        found->second.released = true;
        found->second.releasedAt = now;
    }
}

void HeldKeys::FocusMoved(Clock::time_point now) {
    // A key already in the map starts afresh, with its earlier release forgotten.
    for (const UINT key : held)
        heldAcross[key] = Across{now + Quiet, false, {}};
}
