/*
 * Turns successive gamepad states into pen changes. Update compares each state with the remembered
 * device, button and position and reports at most one change, so when the device changes during a
 * press, the release goes out first.
 */
#include "robot/StickPen.h"

#include <algorithm>

namespace {

int AxisOffset(int value) {
    // Scaled by the positive half, so both ends reach the limit; the clamp takes
    // the one step further of the negative end.
    constexpr long long half = GamepadState::AxisMax;
    const long long scaled = 2LL * value * RobotDrive::OffsetLimit;
    // Division truncates toward zero, so half the divisor is added with the value's own sign: ties
    // round away from zero and both directions stay symmetric.
    const long long rounded = (scaled + (scaled < 0 ? -half : half)) / (2 * half);
    return std::clamp(static_cast<int>(rounded), -RobotDrive::OffsetLimit, RobotDrive::OffsetLimit);
}

}  // namespace

PenPosition StickPen::FromStick(int x, int y) {
    return {RobotDrive::PenCentre.x + AxisOffset(x), RobotDrive::PenCentre.y + AxisOffset(y)};
}

StickPen::Change StickPen::Update(const GamepadState& state) {
    Change change = Change::None;
    if (state.device != device) {
        if (held)
            change = Change::Released;
        device = state.device;
        seenUp = false;
        held = false;
    }
    const bool down = device != GamepadState::NoDevice && state.deadMan;
    if (!down) {
        seenUp = device != GamepadState::NoDevice;
        if (held) {
            held = false;
            return Change::Released;
        }
        return change;
    }
    if (!held) {
        // A new controller with its button held ends here: change still carries the old one's
        // Released.
        if (!seenUp)
            return change;
        held = true;
        position = FromStick(state.x, state.y);
        return Change::Pressed;
    }
    const PenPosition now = FromStick(state.x, state.y);
    if (now.x == position.x && now.y == position.y)
        return Change::None;
    position = now;
    return Change::Moved;
}
