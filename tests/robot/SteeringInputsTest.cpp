// Who drives: the pen, the arrow keys and the gamepad through one steering model. Each
// row is a sequence of events and the pen operations they must cause, in order.

#include "robot/SteeringInputs.h"

#include "tests/support/NamedRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Records every pen operation as text; each returns a pair of its own, so a shown
// pair can be traced to the call that gave it.
class RecordingModel : public PenModel {
public:
    SteeringPair PenDown(int x, int y) override { return Record("down " + Point(x, y)); }
    SteeringPair PenMove(int x, int y) override { return Record("move " + Point(x, y)); }
    SteeringPair PenUp(int, int) override { return Record("up"); }

    std::vector<std::string> calls;
    SteeringPair last{};

private:
    static std::string Point(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
    SteeringPair Record(std::string call) {
        calls.push_back(std::move(call));
        last = {static_cast<int>(calls.size()), 0};
        return last;
    }
};

using Event = std::function<ShownPair(SteeringInputs&)>;

constexpr bool Fast = false;
constexpr bool Slow = true;
constexpr int Pad1 = 1, Pad2 = 2;

Event Activate() {
    return [](SteeringInputs& s) {
        s.Activate();
        return ShownPair{};
    };
}
// Activated, with the window system saying which arrow keys are held now.
Event ActivateWith(std::vector<ArrowKey> down) {
    return [=](SteeringInputs& s) {
        s.Activate([down](ArrowKey key) { return std::find(down.begin(), down.end(), key) != down.end(); });
        return ShownPair{};
    };
}
Event Deactivate() {
    return [](SteeringInputs& s) { return s.Deactivate(); };
}
Event Interrupt() {
    return [](SteeringInputs& s) { return s.Interrupt(); };
}
Event PenDown(int x, int y) {
    return [=](SteeringInputs& s) { return s.PenDown(x, y); };
}
Event PenMove(int x, int y) {
    return [=](SteeringInputs& s) { return s.PenMove(x, y); };
}
Event PenUp() {
    return [](SteeringInputs& s) { return s.PenUp(0, 0); };
}
Event KeyDown(ArrowKey key, bool slow = Fast) {
    return [=](SteeringInputs& s) { return s.ArrowDown(key, slow); };
}
Event KeyUp(ArrowKey key, bool slow = Fast) {
    return [=](SteeringInputs& s) { return s.ArrowUp(key, slow); };
}
// At a time of the window system's: an X server's repeat is a release and a press at one time.
Event KeyDownAt(ArrowKey key, KeyTime time) {
    return [=](SteeringInputs& s) { return s.ArrowDown(key, Fast, time); };
}
Event KeyUpAt(ArrowKey key, KeyTime time) {
    return [=](SteeringInputs& s) { return s.ArrowUp(key, Fast, time); };
}
Event Gear(bool slow) {
    return [=](SteeringInputs& s) { return s.OtherKey(slow); };
}
// The dead-man held or not, with the stick at (x, y) in pixels of full travel 70.
Event Pad(int device, bool deadMan, int x = 0, int y = 0) {
    const GamepadState state{device, deadMan, x * GamepadState::AxisMax / 70, y * GamepadState::AxisMax / 70};
    return [=](SteeringInputs& s) { return s.Gamepad(state); };
}

constexpr bool Held = true, Free = false;
using enum ArrowKey;

struct PrecedenceRow {
    const char* name;
    std::vector<Event> events;
    std::vector<std::string> calls;
};

void PrintTo(const PrecedenceRow& row, std::ostream* out) { *out << row.name; }

const PrecedenceRow precedenceRows[] = {
    {"NothingDrivesWhileInactive",
     {KeyDown(Up), Pad(Pad1, Free), Pad(Pad1, Held, 0, -70), PenMove(200, 30)},
     {"move 200,30"}},
    {"KeyHeldThenLetGo", {Activate(), KeyDown(Up), KeyDown(Up), KeyUp(Up)}, {"down 120,50", "move 120,50", "up"}},
    {"KeysCombineAndOppositesCancel",
     {Activate(), KeyDown(Up), KeyDown(Left), KeyDown(Down), KeyUp(Left), KeyUp(Up), KeyUp(Down)},
     {"down 120,50", "move 50,50", "move 50,120", "move 120,120", "move 120,190", "up"}},
    {"ShiftIsTheSlowGear",
     {Activate(), KeyDown(Right, Slow), Gear(Fast), Gear(Slow), KeyUp(Right, Slow), Gear(Fast)},
     {"down 160,120", "move 190,120", "move 160,120", "up"}},
    {"DeactivationLetsGoOfHeldKeys",
     {Activate(), KeyDown(Up), Deactivate(), Activate(), KeyDown(Right), KeyUp(Up), KeyUp(Right)},
     {"down 120,50", "up", "down 190,120", "move 190,120", "up"}},
    {"InterruptionLetsGoButLeavesTheWindowActive",
     {Activate(), KeyDown(Up), Interrupt(), KeyUp(Up), KeyDown(Left), Interrupt(), Pad(Pad1, Free), Pad(Pad1, Held)},
     {"down 120,50", "up", "down 50,120", "up", "down 120,120"}},
    {"PenTakesOverFromKeysThroughAPenUp",
     {Activate(), KeyDown(Up), PenDown(190, 120), KeyUp(Up), PenUp()},
     {"down 120,50", "up", "down 190,120", "up"}},
    {"HeldPenIgnoresKeysAndPad",
     {Activate(), Pad(Pad1, Free), PenDown(120, 190), KeyDown(Left), Pad(Pad1, Held), PenMove(100, 100), KeyUp(Left),
      Pad(Pad1, Free), PenUp()},
     {"down 120,190", "move 100,100", "up"}},
    {"OverriddenKeyDrivesAgainOnlyAtAFreshPress",
     {Activate(), KeyDown(Up), PenDown(100, 100), PenUp(), Gear(Slow), KeyDown(Left, Slow)},
     {"down 120,50", "up", "down 100,100", "up", "down 80,80"}},
    {"PointerOverTheWindowDoesNotMoveTheKeysPen",
     {Activate(), KeyDown(Down), PenMove(200, 30), KeyUp(Down), PenMove(200, 30)},
     {"down 120,190", "up", "move 200,30"}},
    {"DeadManDrivesTheStick",
     {Activate(), Pad(Pad1, Free, 0, 0), Pad(Pad1, Held, 0, -70), Pad(Pad1, Held, 0, -70), Pad(Pad1, Held, 70, 70),
      Pad(Pad1, Free, 70, 70), Pad(Pad1, Free, 0, 0)},
     {"down 120,50", "move 190,190", "up"}},
    {"DeadManHeldWhenThePadAppearsWaitsForAPress",
     {Activate(), Pad(Pad1, Held, 0, -70), Pad(Pad1, Free), Pad(Pad1, Held, -70, 0)},
     {"down 50,120"}},
    {"DeadManHeldWhenTheWindowActivatesWaitsForAPress",
     {Pad(Pad1, Free), Pad(Pad1, Held, 0, -70), Activate(), Pad(Pad1, Held, 10, -70), Pad(Pad1, Free), Pad(Pad1, Held)},
     {"down 120,120"}},
    {"LosingTheControllerIsAPenUp",
     {Activate(), Pad(Pad1, Free), Pad(Pad1, Held, 0, -70), Pad(GamepadState::NoDevice, false)},
     {"down 120,50", "up"}},
    {"AnotherControllerInItsPlaceWaitsForAPress",
     {Activate(), Pad(Pad1, Free), Pad(Pad1, Held, 0, -70), Pad(Pad2, Held, 0, 70), Pad(Pad2, Free),
      Pad(Pad2, Held, 0, 70)},
     {"down 120,50", "up", "down 120,190"}},
    {"DeactivationStopsThePad",
     {Activate(), Pad(Pad1, Free), Pad(Pad1, Held, 0, -70), Deactivate(), Activate(), Pad(Pad1, Held, 0, 70),
      Pad(Pad1, Free), Pad(Pad1, Held, 0, 70)},
     {"down 120,50", "up", "down 120,190"}},
    {"KeysDriveAloneWhileHeld",
     {Activate(), Pad(Pad1, Free), KeyDown(Up), Pad(Pad1, Held, 70, 0), KeyUp(Up), Pad(Pad1, Held, 0, 70),
      Pad(Pad1, Free), Pad(Pad1, Held, 0, 70)},
     {"down 120,50", "up", "down 120,190"}},
    {"PadDrivesAloneWhileHeld",
     {Activate(), Pad(Pad1, Free), Pad(Pad1, Held), KeyDown(Left), Pad(Pad1, Free), KeyUp(Left), KeyDown(Right)},
     {"down 120,120", "up", "down 190,120"}},
    {"PenTakesOverFromThePad",
     {Activate(), Pad(Pad1, Free), Pad(Pad1, Held, 0, -70), PenDown(150, 80), Pad(Pad1, Held, 0, 70), PenUp(),
      Pad(Pad1, Held, 70, 70)},
     {"down 120,50", "up", "down 150,80", "up"}},
    {"StrayPenUpStopsWhateverDrives", {Activate(), KeyDown(Left), PenUp(), KeyUp(Left)}, {"down 50,120", "up"}},
    // Up held while the focus went and came back: its repeats, marked or not, and a press
    // with no release seen before it never drive; a release and a later press do.
    {"KeyHeldWhenTheFocusWentDrivesOnlyWhenPressedAnew",
     {Activate(), KeyDownAt(Up, 100), Deactivate(), Activate(), KeyDownAt(Up, 800), KeyUpAt(Up, 840),
      KeyDownAt(Up, 840), KeyUpAt(Up, 880), KeyDownAt(Up, 880), KeyUpAt(Up, 900), KeyDownAt(Up, 1200)},
     {"down 120,50", "up", "down 120,50"}},
    // Let go while another window had the focus: the window system says so on return.
    {"KeyLetGoElsewhereDrivesAtItsNextPress",
     {Activate(), KeyDownAt(Up, 100), Deactivate(), ActivateWith({}), KeyDownAt(Up, 900)},
     {"down 120,50", "up", "down 120,50"}},
    {"KeyStillHeldOnReturnStaysForgotten",
     {Activate(), KeyDownAt(Up, 100), Deactivate(), ActivateWith({Up}), KeyDownAt(Up, 900)},
     {"down 120,50", "up"}},
    {"RepeatsOfAKeyPressedElsewhereNeverDrive",
     {Activate(), KeyUpAt(Left, 40), KeyDownAt(Left, 40), KeyUpAt(Left, 80), KeyDownAt(Left, 80), KeyDownAt(Up, 90)},
     {"down 120,50"}},
    {"KeyHeldUnderAModalWindowDrivesOnlyWhenPressedAnew",
     {Activate(), KeyDown(Up), Interrupt(), KeyDown(Up), KeyUp(Up), KeyDown(Up)},
     {"down 120,50", "up", "down 120,50"}},
    // An unmarked repeat of a key pressed here: the release stops, its press resumes at once.
    {"UnmarkedRepeatOfAKeyHeldHereResumes",
     {Activate(), KeyDownAt(Up, 100), KeyUpAt(Up, 800), KeyDownAt(Up, 800), KeyUpAt(Up, 950), KeyDownAt(Up, 990)},
     {"down 120,50", "up", "down 120,50", "up", "down 120,50"}},
    {"EventsWithoutTimesNeverPair", {Activate(), KeyUpAt(Up, NoKeyTime), KeyDownAt(Up, NoKeyTime)}, {"down 120,50"}},
};

class Precedence : public testing::TestWithParam<PrecedenceRow> {};

TEST_P(Precedence, EventsGiveThesePenOperations) {
    RecordingModel model;
    SteeringInputs inputs(model);
    const PrecedenceRow& row = GetParam();
    for (std::size_t i = 0; i < row.events.size(); ++i) {
        const std::size_t before = model.calls.size();
        const ShownPair shown = row.events[i](inputs);
        SCOPED_TRACE("event " + std::to_string(i));
        // A pair is shown exactly when the model was called, and it is the model's last answer.
        if (model.calls.size() == before) {
            EXPECT_FALSE(shown.has_value());
        } else {
            ASSERT_TRUE(shown.has_value());
            EXPECT_EQ(*shown, model.last);
        }
    }
    EXPECT_EQ(model.calls, row.calls);
}

INSTANTIATE_TEST_SUITE_P(Rows, Precedence, testing::ValuesIn(precedenceRows), RowName());

}  // namespace
