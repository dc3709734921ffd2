#pragma once
// A gamepad's left stick as a pen, held only while the dead-man button is. The stick's
// full travel is OffsetLimit pixels from the centre on each axis, up being forward. A
// press counts only once the button was seen up on that controller, so a controller
// that appears with its button held, or replaces another, does not start driving. It
// only follows the controller; which input drives is SteeringInputs'.

#include "platform/GamepadState.h"
#include "robot/RobotDrive.h"

class StickPen {
public:
    enum class Change { None, Pressed, Moved, Released };

    Change Update(const GamepadState& state);
    PenPosition Position() const { return position; }

    // The pen position of a stick position, rounded to the nearest pixel.
    static PenPosition FromStick(int x, int y);

private:
    int device = GamepadState::NoDevice;
    bool seenUp = false;
    bool held = false;
    PenPosition position = RobotDrive::PenCentre;
};
