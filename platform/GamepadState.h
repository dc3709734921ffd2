#pragma once
// What the gamepad layer reports of the one controller it follows: which device it is,
// the dead-man button (the left shoulder) and the left stick. The stick's axes run
// from AxisMin to AxisMax, x to the right and y downward, as game controllers give them.

#include <cstdint>

struct GamepadState {
    static constexpr int NoDevice = -1;
    static constexpr int AxisMin = INT16_MIN;
    static constexpr int AxisMax = INT16_MAX;

    int device = NoDevice;  // an id that changes whenever another controller is followed
    bool deadMan = false;
    int x = 0;
    int y = 0;

    bool operator==(const GamepadState&) const = default;
};
