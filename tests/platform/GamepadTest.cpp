// The gamepad layer against SDL's virtual joysticks: which controller it follows, what
// it reads through the controller's mapping, and that its own timer polls.

#include "platform/Gamepad.h"
#include "tests/support/VirtualGamepad.h"

#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <vector>

namespace {

class GamepadTest : public testing::Test {
protected:
    void SetUp() override {
        if (!VirtualGamepad::Supported())
            GTEST_SKIP() << "SDL has no virtual joysticks here";
        ASSERT_TRUE(gamepad.Start([this](const GamepadState& state) { seen.push_back(state); }));
        if (gamepad.State().device != GamepadState::NoDevice)
            GTEST_SKIP() << "a controller is plugged into this machine";
    }

    // The state after one turn.
    GamepadState Turn() {
        gamepad.Poll();
        return gamepad.State();
    }

    Gamepad gamepad;
    std::vector<GamepadState> seen;
};

TEST_F(GamepadTest, FollowsTheFirstControllerPluggedInThroughItsMapping) {
    EXPECT_EQ(gamepad.Period(), Gamepad::IdlePollPeriod);
    VirtualGamepad first;
    ASSERT_TRUE(first.Plugged());
    EXPECT_EQ(Turn(), (GamepadState{first.Id(), false, 0, 0}));
    EXPECT_EQ(gamepad.Period(), Gamepad::PollPeriod);

    first.SetDeadMan(true);
    first.SetStick(-32768, 32767);
    EXPECT_EQ(Turn(), (GamepadState{first.Id(), true, -32768, 32767}));

    VirtualGamepad second;
    second.SetDeadMan(true);
    second.SetStick(100, 100);
    EXPECT_EQ(Turn(), (GamepadState{first.Id(), true, -32768, 32767}));
    EXPECT_EQ(Turn(), (GamepadState{first.Id(), true, -32768, 32767}));

    // The one left takes over, as it reads now.
    first.Unplug();
    EXPECT_EQ(Turn(), (GamepadState{second.Id(), true, 100, 100}));
    EXPECT_EQ(gamepad.Period(), Gamepad::PollPeriod);
    second.Unplug();
    EXPECT_EQ(Turn(), GamepadState{});
    EXPECT_EQ(gamepad.Period(), Gamepad::IdlePollPeriod);

    // Each change told once, and nothing else.
    const std::vector<GamepadState> expected = {
        {first.Id(), false, 0, 0},
        {first.Id(), true, -32768, 32767},
        {second.Id(), true, 100, 100},
        {},
    };
    EXPECT_EQ(seen, expected);
}

TEST_F(GamepadTest, ItsTimerPollsUntilStopped) {
    VirtualGamepad pad;
    pad.SetDeadMan(true);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !seen.empty() && seen.back().deadMan; }, 2000));

    gamepad.Stop();
    EXPECT_EQ(gamepad.State(), GamepadState{});
    const std::size_t told = seen.size();
    pad.SetDeadMan(false);
    // A pad followed is polled every PollPeriod, so a running timer would have told.
    QTest::qWait(5 * static_cast<int>(Gamepad::PollPeriod.count()));
    EXPECT_EQ(seen.size(), told);
}

TEST(GamepadSignals, StartingLeavesTheProgramsSignalsAlone) {
    struct sigaction before[2]{}, after[2]{};
    sigaction(SIGINT, nullptr, &before[0]);
    sigaction(SIGTERM, nullptr, &before[1]);
    Gamepad gamepad;
    if (!gamepad.Start(nullptr))
        GTEST_SKIP() << "SDL has no joystick support here";
    sigaction(SIGINT, nullptr, &after[0]);
    sigaction(SIGTERM, nullptr, &after[1]);
    EXPECT_EQ(after[0].sa_handler, before[0].sa_handler);
    EXPECT_EQ(after[1].sa_handler, before[1].sa_handler);
}

}  // namespace
