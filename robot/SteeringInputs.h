#pragma once
// Decides which input drives the steering model's one pen: the pen itself, the arrow
// keys (KeyPen) or a gamepad (StickPen), one at a time, every switch through a pen-up.
// The pen wins at once; the others start only at a fresh press while nothing else
// drives and the window is active. It keeps no key or stick state of its own. Each
// operation gives the pair to show, none when the event was ignored.

#include "platform/GamepadState.h"
#include "robot/KeyPen.h"
#include "robot/RobotDrive.h"
#include "robot/StickPen.h"

#include <functional>
#include <memory>
#include <optional>

using ShownPair = std::optional<SteeringPair>;

// The steering model's three pen operations, as SteeringInputs calls them.
class PenModel {
public:
    virtual ~PenModel() = default;
    virtual SteeringPair PenDown(int x, int y) = 0;
    virtual SteeringPair PenMove(int x, int y) = 0;
    virtual SteeringPair PenUp(int x, int y) = 0;
};

class SteeringInputs {
public:
    // Steers the robot drive.
    explicit SteeringInputs(RobotDrive& robotDrive);
    // For tests: steers any model, such as one that records the calls.
    explicit SteeringInputs(PenModel& penModel) : model(penModel) {}
    SteeringInputs(const SteeringInputs&) = delete;
    SteeringInputs& operator=(const SteeringInputs&) = delete;

    ShownPair PenDown(int x, int y);
    // Ignored while the keys or the gamepad drive, so a pointer passing over the window
    // does not move their pen.
    ShownPair PenMove(int x, int y);
    // Always reaches the model: whatever drove, the robot stops.
    ShownPair PenUp(int x, int y);

    // slow: Shift is held; time: the window system's time of the event (see KeyPen).
    ShownPair ArrowDown(ArrowKey key, bool slow, KeyTime time = NoKeyTime);
    ShownPair ArrowUp(ArrowKey key, bool slow, KeyTime time = NoKeyTime);
    // Any other key went down or up; only the gear can have changed.
    ShownPair OtherKey(bool slow);

    ShownPair Gamepad(const GamepadState& state);

    // The window became active: the keys and the gamepad may start driving. mayBeDown
    // tells which arrow keys may be held now; one it says is up was let go while the
    // window did not hear it, and its next press drives.
    void Activate(const std::function<bool(ArrowKey)>& mayBeDown = {}) {
        active = true;
        keys.Recheck(mayBeDown);
    }
    // The window was deactivated or hidden: as Interrupt, and nothing but the pen
    // drives until it is active again.
    ShownPair Deactivate();
    // The window stopped hearing its input for a moment (a modal window opened over
    // it): held keys are forgotten (each counts again once seen released and pressed
    // anew) and whatever drives stops, the pen too, since its release may never reach
    // the window.
    ShownPair Interrupt();

private:
    enum class Input { None, Pen, Keys, Gamepad };

    ShownPair Engage(Input input, PenPosition at);
    ShownPair Move(Input input, PenPosition at);
    ShownPair Release(Input input);
    bool VirtualDrives() const { return driver == Input::Keys || driver == Input::Gamepad; }

    class DriveModel;
    std::unique_ptr<PenModel> ownModel;
    PenModel& model;
    KeyPen keys;
    StickPen stick;
    Input driver = Input::None;
    // Inactive until the window says otherwise.
    bool active = false;
};
