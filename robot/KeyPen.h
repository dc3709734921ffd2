#pragma once
// The arrow keys as a pen. While one or more arrow keys are held, the pen stands at the
// edge of the steering square in their direction, OffsetLimit pixels from the centre on
// each axis they name, or SlowOffset in the slow gear (Shift). Opposite keys cancel on
// their axis. It only keeps track of the keys; which input drives is SteeringInputs'.

#include "robot/RobotDrive.h"

#include <array>

enum class ArrowKey { Up, Down, Left, Right };

class KeyPen {
public:
    static constexpr int FastOffset = RobotDrive::OffsetLimit;
    static constexpr int SlowOffset = 40;

    // True for a fresh press: the key was not held yet (a held key's repeats are not).
    bool Press(ArrowKey key);
    void Release(ArrowKey key);
    void SetSlow(bool slowGear) { slow = slowGear; }
    // Forgets every key, as when the window stops hearing them.
    void Clear() { held = {}; }

    bool Held() const;
    PenPosition Position() const;

private:
    std::array<bool, 4> held{};
    bool slow = false;
};
