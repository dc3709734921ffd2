/*
 * Lets one input at a time steer the model: the pen, the arrow keys or the gamepad. Key and
 * gamepad events become Engage, Move or Release calls, which reach the model only for the input
 * recorded in driver, or for a new one that finds it free. A pen press takes over at once, and
 * Interrupt ends the stroke whoever holds it. An empty result means that the model was not called.
 */
#include "robot/SteeringInputs.h"

class SteeringInputs::DriveModel final : public PenModel {
public:
    explicit DriveModel(RobotDrive& robotDrive) : drive(robotDrive) {}
    SteeringPair PenDown(int x, int y) override { return drive.PenDown(x, y); }
    SteeringPair PenMove(int x, int y) override { return drive.PenMove(x, y); }
    SteeringPair PenUp(int x, int y) override { return drive.PenUp(x, y); }

private:
    RobotDrive& drive;
};

// The model is bound to *ownModel, so ownModel must be declared before it; the drive is held by
// reference and must outlive this object.
SteeringInputs::SteeringInputs(RobotDrive& robotDrive)
    : ownModel(std::make_unique<DriveModel>(robotDrive)), model(*ownModel) {}

ShownPair SteeringInputs::PenDown(int x, int y) {
    if (VirtualDrives())
        model.PenUp(RobotDrive::PenCentre.x, RobotDrive::PenCentre.y);
    driver = Input::Pen;
    return model.PenDown(x, y);
}

ShownPair SteeringInputs::PenMove(int x, int y) {
    if (VirtualDrives())
        return std::nullopt;
    return model.PenMove(x, y);
}

ShownPair SteeringInputs::PenUp(int x, int y) {
    // A key still held does not take over now: Move needs driver to be Keys, which takes a new
    // press.
    driver = Input::None;
    return model.PenUp(x, y);
}

ShownPair SteeringInputs::ArrowDown(ArrowKey key, bool slow, KeyTime time) {
    keys.SetSlow(slow);
    // A second arrow pressed while the first drives also comes through Engage, which turns it into
    // a move.
    if (keys.Press(key, time))
        return Engage(Input::Keys, keys.Position());
    return Move(Input::Keys, keys.Position());
}

ShownPair SteeringInputs::ArrowUp(ArrowKey key, bool slow, KeyTime time) {
    keys.SetSlow(slow);
    keys.Release(key, time);
    if (!keys.Held())
        return Release(Input::Keys);
    return Move(Input::Keys, keys.Position());
}

ShownPair SteeringInputs::OtherKey(bool slow) {
    keys.SetSlow(slow);
    if (!keys.Held())
        return std::nullopt;
    return Move(Input::Keys, keys.Position());
}

ShownPair SteeringInputs::Gamepad(const GamepadState& state) {
    switch (stick.Update(state)) {
    case StickPen::Change::Pressed: return Engage(Input::Gamepad, stick.Position());
    case StickPen::Change::Moved: return Move(Input::Gamepad, stick.Position());
    case StickPen::Change::Released: return Release(Input::Gamepad);
    case StickPen::Change::None: break;
    }
    return std::nullopt;
}

ShownPair SteeringInputs::Deactivate() {
    active = false;
    return Interrupt();
}

ShownPair SteeringInputs::Interrupt() {
    keys.Forget();
    if (driver == Input::None)
        return std::nullopt;
    return Release(driver);
}

ShownPair SteeringInputs::Engage(Input input, PenPosition at) {
    if (driver == input)
        return Move(input, at);
    // A refused key stays recorded as held in keys, but it does not start driving when the other
    // input lets go.
    if (!active || driver != Input::None)
        return std::nullopt;
    driver = input;
    return model.PenDown(at.x, at.y);
}

ShownPair SteeringInputs::Move(Input input, PenPosition at) {
    if (driver != input)
        return std::nullopt;
    // Unchanged positions still go through: the model is cheap and gives the same pair.
    return model.PenMove(at.x, at.y);
}

ShownPair SteeringInputs::Release(Input input) {
    if (driver != input)
        return std::nullopt;
    driver = Input::None;
    return model.PenUp(RobotDrive::PenCentre.x, RobotDrive::PenCentre.y);
}
