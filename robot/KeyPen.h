#pragma once
// The arrow keys as a pen. While one or more arrow keys are held, the pen stands at the
// edge of the steering square in their direction, OffsetLimit pixels from the centre on
// each axis they name, or SlowOffset in the slow gear (Shift). Opposite keys cancel on
// their axis. It only keeps track of the keys; which input drives is SteeringInputs'.
//
// A key counts as held from a press seen while the window hears the keys. One held when
// the window stopped hearing them counts again only once it has been seen released (or
// is known to have been released elsewhere) and pressed anew. A press with the same
// window-system time as the release of that key just before is the second half of the
// X server's auto-repeat, not a new press.

#include "robot/RobotDrive.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

enum class ArrowKey { Up, Down, Left, Right };

// The window system's time of a key event in milliseconds; NoKeyTime when unknown.
using KeyTime = std::uint64_t;
inline constexpr KeyTime NoKeyTime = 0;

class KeyPen {
public:
    static constexpr int FastOffset = RobotDrive::OffsetLimit;
    static constexpr int SlowOffset = 40;

    // True when the press makes the key held: it was up, and the press is not an
    // auto-repeat (a repeat of a key that was held here just resumes it).
    bool Press(ArrowKey key, KeyTime time = NoKeyTime);
    void Release(ArrowKey key, KeyTime time = NoKeyTime);
    void SetSlow(bool slowGear) { slow = slowGear; }
    // The window stopped hearing the keys: none is held, and the ones that were must be
    // seen released before a press counts.
    void Forget();
    // The window hears the keys again: a key forgotten so that mayBeDown says is up now
    // was released elsewhere, and its next press counts.
    void Recheck(const std::function<bool(ArrowKey)>& mayBeDown);

    bool Held() const;
    PenPosition Position() const;

private:
    enum class State { Up, Held, Stale };
    struct LastRelease {
        ArrowKey key;
        KeyTime time;
        bool wasHeld;
    };

    bool IsHeld(ArrowKey key) const;

    std::array<State, 4> keys{};
    std::optional<LastRelease> lastRelease;
    bool slow = false;
};
