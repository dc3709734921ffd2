/*
 * Checks the motion of the simulated robot from commands given at stated times. Command sets the
 * wheel speeds at a time, AdvanceTo carries the model on to a later one, and the tests compare the
 * pose with speed multiplied by time. Time is passed in as seconds, so no test has to wait. The
 * straight runs expect movement along x alone, so they depend on the world's start pose facing
 * that way.
 */
#include "sim/RobotModel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double FullSpeed = RobotModel::MaxWheelSpeed;
// With the sides at +v and -v the turn rate is their difference, 2v, divided by the distance
// between them.
constexpr double FullSpin = 2.0 * RobotModel::MaxWheelSpeed / RobotModel::Track;

class RobotModelTest : public testing::Test {
protected:
    // The order matters: start is read from world, and model is built from both.
    World world;
    Pose start = world.StartPose();
    RobotModel model{world, start, 0.0};
};

TEST_F(RobotModelTest, StandsStillBeforeAnyCommand) {
    model.AdvanceTo(5.0);
    EXPECT_DOUBLE_EQ(model.CurrentPose().x, start.x);
    EXPECT_DOUBLE_EQ(model.CurrentPose().y, start.y);
}

TEST_F(RobotModelTest, BothSidesForwardMovesAhead) {
    model.Command({60, 60}, 0.0);
    model.AdvanceTo(0.4);
    EXPECT_NEAR(model.CurrentPose().x - start.x, FullSpeed * 0.4, 1e-9);
    EXPECT_NEAR(model.CurrentPose().y, start.y, 1e-9);
    EXPECT_NEAR(model.CurrentPose().heading, start.heading, 1e-9);
}

TEST_F(RobotModelTest, BothSidesBackwardMovesBack) {
    model.Command({-30, -30}, 0.0);
    model.AdvanceTo(0.4);
    // 30 is half of the full 60, hence half the full speed for 0.4 seconds.
    EXPECT_NEAR(model.CurrentPose().x - start.x, -FullSpeed / 2 * 0.4, 1e-9);
}

TEST_F(RobotModelTest, OppositeSidesSpinInPlace) {
    struct Spin {
        WheelSpeeds speeds;
        double turn;
    };
    // First side forward, second backward: clockwise, a right turn seen from above.
    for (const Spin& spin : {Spin{{60, -60}, -FullSpin}, Spin{{-60, 60}, FullSpin}}) {
        SCOPED_TRACE(spin.speeds.first);
        // Each spin gets a fresh model, so the second does not begin from the heading the first
        // one left.
        RobotModel spinning(world, start, 0.0);
        spinning.Command(spin.speeds, 0.0);
        spinning.AdvanceTo(0.25);
        EXPECT_NEAR(spinning.CurrentPose().x, start.x, 1e-9);
        EXPECT_NEAR(spinning.CurrentPose().y, start.y, 1e-9);
        EXPECT_NEAR(spinning.CurrentPose().heading, start.heading + spin.turn * 0.25, 1e-9);
    }
}

TEST_F(RobotModelTest, FasterFirstSideCurvesRightWhileMovingOn) {
    // The mean of 60 and 20 carries the robot ahead, while the difference turns it clockwise, so
    // both heading and y fall.
    model.Command({60, 20}, 0.0);
    model.AdvanceTo(0.5);
    EXPECT_GT(model.CurrentPose().x, start.x);
    EXPECT_LT(model.CurrentPose().y, start.y);
    EXPECT_LT(model.CurrentPose().heading, start.heading);
}

TEST_F(RobotModelTest, StopsHalfASecondAfterTheLastCommand) {
    model.Command({60, 60}, 1.0);
    // The command at 1.0 holds until 1.5, so 1.49 is still in motion. The next call jumps far past
    // that moment, and the distance must cover only the half second before it.
    model.AdvanceTo(1.49);
    EXPECT_EQ(model.Speeds().first, 60);
    model.AdvanceTo(10.0);
    EXPECT_EQ(model.Speeds().first, 0);
    EXPECT_EQ(model.Speeds().second, 0);
    EXPECT_NEAR(model.CurrentPose().x - start.x, FullSpeed * RobotModel::CommandTimeout, 1e-9);
}

TEST_F(RobotModelTest, CommandsEveryPeriodKeepItGoing) {
    // The console's pace: a message every 120 ms, so the robot never times out.
    for (int i = 0; i <= 10; ++i)
        model.Command({60, 60}, i * 0.12);
    model.AdvanceTo(1.2);
    EXPECT_EQ(model.Speeds().first, 60);
    EXPECT_NEAR(model.CurrentPose().x - start.x, FullSpeed * 1.2, 1e-9);
}

TEST_F(RobotModelTest, AStopCommandStopsAtOnce) {
    model.Command({60, 60}, 0.0);
    // The 0.1 seconds driven before the stop still have to count, though no AdvanceTo was called
    // in between.
    model.Command({0, 0}, 0.1);
    model.AdvanceTo(0.4);
    EXPECT_NEAR(model.CurrentPose().x - start.x, FullSpeed * 0.1, 1e-9);
}

TEST_F(RobotModelTest, AWallStopsIt) {
    // Straight ahead is a block whose face is at x = 8.
    for (int i = 0; i < 300; ++i)
        model.Command({60, 60}, i * 0.1);
    model.AdvanceTo(30.0);
    // The pose is the body's centre, so it halts one radius before the face, and at most 2 cm
    // short of that.
    EXPECT_LE(model.CurrentPose().x, 8.0 - RobotModel::BodyRadius);
    EXPECT_GT(model.CurrentPose().x, 8.0 - RobotModel::BodyRadius - 0.02);
    EXPECT_GT(model.Bumps(), 0);
}

TEST_F(RobotModelTest, TimeGoingBackChangesNothing) {
    model.Command({60, 60}, 1.0);
    model.AdvanceTo(1.2);
    const Pose before = model.CurrentPose();
    model.AdvanceTo(1.1);
    EXPECT_DOUBLE_EQ(model.CurrentPose().x, before.x);
}

}  // namespace
