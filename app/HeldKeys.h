#pragma once
// The arrow keys held while the focus moved from one of the console's windows to the
// other, or away. The window system goes on repeating a held key in the window that
// has the focus now, and there the first repeat may come unmarked: a press, or a
// release and a press at once. Such a press counts as a repeat until the key is let go
// (a release with no press right after it), or until no press of it has come for Quiet
// (a key let go elsewhere, whose release never reached us, then works again).
// Times and key codes only, so it is tested without a window.

#include "platform/WinTypes.h"

#include <chrono>
#include <map>
#include <set>

class HeldKeys {
public:
    using Clock = std::chrono::steady_clock;
    // Longer than the usual delay before a held key repeats (660 ms on X).
    static constexpr std::chrono::milliseconds Quiet{1000};
    // A release and a press this close are one repeat.
    static constexpr std::chrono::milliseconds RepeatPair{20};

    // A press not marked as a repeat: true when it is one all the same.
    bool PressIsRepeat(UINT key, Clock::time_point now);
    void Released(UINT key, Clock::time_point now);
    // The focus moved: every key held now is held across the move.
    void FocusMoved(Clock::time_point now);

private:
    struct Across {
        Clock::time_point until;  // a press before then is a repeat
        bool released = false;    // a release came: only a press right after it is one
        Clock::time_point releasedAt;
    };
    std::set<UINT> held;
    std::map<UINT, Across> heldAcross;
};
