/*
 * Feeds pen positions to a RobotDrive that is never connected, and checks both the pair each pen
 * call returns and the command bytes the drive then holds. One table of positions runs through
 * three parameterised tests: a fresh press, a move after other positions, and the form of the
 * bytes. The separate tests at the end cover what a single position cannot show, namely how pen
 * down, move and up follow one another. Every test builds its own drive, so no state passes
 * between them.
 */
#include "robot/RobotDrive.h"
#include "tests/support/NamedRows.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

namespace {

// The speeds are magnitudes; direction shows only in the commands, where 0x40 marks ahead and the
// low six bits hold the speed. For AheadRight, (150, 80) is 30 right and 40 ahead of the centre
// (120, 120); less the dead zone of 10 that leaves 20 and 30, so the speeds are 30 + 20 = 50 and
// 30 - 20 = 10, and the bytes 0x40 + 50 = 0x72 and 0x4A.
struct SteeringRow {
    const char* name;
    int x, y;
    int first, second;
    WheelCommand firstCommand, secondCommand;
    // GoogleTest finds this through the argument's type and prints the row's name instead of its
    // raw bytes.
    friend void PrintTo(const SteeringRow& row, std::ostream* out) { *out << row.name; }
};

// The worked examples, plus the edges: dead zone, offset limit and diagonal.
const SteeringRow steeringRows[] = {
    {"Centre", 120, 120, 0, 0, 0x00, 0x00},
    {"DeadZoneRight", 130, 120, 0, 0, 0x00, 0x00},
    {"DeadZoneLeftBelow", 110, 130, 0, 0, 0x00, 0x00},
    {"DeadZoneCorner", 129, 111, 0, 0, 0x00, 0x00},
    {"OffsetElevenTurns", 131, 120, 1, 1, 0x41, 0x01},
    {"OffsetElevenAhead", 130, 109, 1, 1, 0x41, 0x41},
    {"StraightAheadAtLimit", 120, 50, 60, 60, 0x7C, 0x7C},
    {"StraightAheadBeyondLimit", 120, -300, 60, 60, 0x7C, 0x7C},
    {"StraightBehindAtLimit", 120, 190, 60, 60, 0x3C, 0x3C},
    {"StraightBehindBeyondLimit", 120, 500, 60, 60, 0x3C, 0x3C},
    {"AheadRight", 150, 80, 50, 10, 0x72, 0x4A},
    {"AheadLeft", 90, 80, 10, 50, 0x4A, 0x72},
    {"DiagonalAheadRight", 160, 80, 60, 0, 0x7C, 0x40},
    {"MoreRightThanAhead", 170, 90, 60, 0, 0x7C, 0x40},
    {"MoreLeftThanAhead", 60, 100, 0, 60, 0x40, 0x7C},
    {"BehindRight", 150, 160, 50, 10, 0x32, 0x0A},
    {"MoreRightThanBehind", 180, 140, 60, 0, 0x3C, 0x00},
    {"MoreLeftThanBehind", 60, 140, 0, 60, 0x00, 0x3C},
    {"SpinRight", 190, 120, 60, 60, 0x7C, 0x3C},
    {"SpinLeft", 70, 120, 40, 40, 0x28, 0x68},
    {"TopLeftCorner", 0, 0, 0, 60, 0x40, 0x7C},
    {"LimitedLikeTopLeft", 50, 50, 0, 60, 0x40, 0x7C},
    {"BottomLeftBeyondLimit", -5, 245, 0, 60, 0x00, 0x3C},
    {"LimitedLikeBottomLeft", 50, 190, 0, 60, 0x00, 0x3C},
    {"ExtremeCoordinates", 32767, -32768, 60, 0, 0x7C, 0x40},
};

class SteeringTable : public testing::TestWithParam<SteeringRow> {};

TEST_P(SteeringTable, PenDownGivesPairAndCommands) {
    const SteeringRow& row = GetParam();
    RobotDrive drive;
    const SteeringPair pair = drive.PenDown(row.x, row.y);
    EXPECT_EQ(pair.first, row.first);
    EXPECT_EQ(pair.second, row.second);
    EXPECT_EQ(drive.FirstCommand(), row.firstCommand);
    EXPECT_EQ(drive.SecondCommand(), row.secondCommand);
}

// The two earlier positions leave non-zero commands behind, so a result that built on the previous
// one would differ from the row.
TEST_P(SteeringTable, SameResultWhateverCameBefore) {
    const SteeringRow& row = GetParam();
    RobotDrive drive;
    drive.PenDown(0, 0);
    drive.PenMove(200, 200);
    const SteeringPair pair = drive.PenMove(row.x, row.y);
    EXPECT_EQ(pair, SteeringPair(row.first, row.second));
    EXPECT_EQ(drive.FirstCommand(), row.firstCommand);
    EXPECT_EQ(drive.SecondCommand(), row.secondCommand);
}

TEST_P(SteeringTable, CommandBytesAreWellFormed) {
    const SteeringRow& row = GetParam();
    RobotDrive drive;
    drive.PenDown(row.x, row.y);
    // Bit 7 must stay clear, and the speed is masked out below the direction bit before it is
    // compared.
    for (WheelCommand command : {drive.FirstCommand(), drive.SecondCommand()}) {
        EXPECT_EQ(command & 0x80, 0);
        EXPECT_LE(command & 0x3F, RobotDrive::SpeedLimit);
    }
}

INSTANTIATE_TEST_SUITE_P(Positions, SteeringTable, testing::ValuesIn(steeringRows), RowName());

TEST(Steering, StartsStopped) {
    RobotDrive drive;
    EXPECT_FALSE(drive.IsPenDown());
    EXPECT_EQ(drive.FirstCommand(), 0x00);
    EXPECT_EQ(drive.SecondCommand(), 0x00);
}

// With the pen up the returned pair is the position itself, not speeds. Both positions would steer
// if the pen were down.
TEST(Steering, MoveWithPenUpEchoesPositionAndKeepsCommands) {
    RobotDrive drive;
    EXPECT_EQ(drive.PenMove(200, 30), SteeringPair(200, 30));
    EXPECT_EQ(drive.FirstCommand(), 0x00);
    EXPECT_EQ(drive.SecondCommand(), 0x00);

    drive.PenDown(120, 50);
    drive.PenUp(120, 50);
    EXPECT_EQ(drive.PenMove(120, 50), SteeringPair(120, 50));
    EXPECT_EQ(drive.FirstCommand(), 0x00);
    EXPECT_EQ(drive.SecondCommand(), 0x00);
}

TEST(Steering, PenUpStopsWhateverItsPosition) {
    RobotDrive drive;
    drive.PenDown(120, 50);
    EXPECT_TRUE(drive.IsPenDown());
    // A held pen at (190, 120) would spin at full speed, so the zeros show that the release
    // position is ignored.
    EXPECT_EQ(drive.PenUp(190, 120), SteeringPair(0, 0));
    EXPECT_FALSE(drive.IsPenDown());
    EXPECT_EQ(drive.FirstSpeed(), 0);
    EXPECT_EQ(drive.SecondSpeed(), 0);
    EXPECT_EQ(drive.FirstCommand(), 0x00);
    EXPECT_EQ(drive.SecondCommand(), 0x00);
}

TEST(Steering, HeldPenKeepsCommandsUntilNextEvent) {
    RobotDrive drive;
    drive.PenDown(150, 80);
    EXPECT_EQ(drive.FirstCommand(), 0x72);
    EXPECT_EQ(drive.SecondCommand(), 0x4A);
    EXPECT_EQ(drive.PenMove(120, 190), SteeringPair(60, 60));
    EXPECT_EQ(drive.FirstCommand(), 0x3C);
}

}  // namespace
