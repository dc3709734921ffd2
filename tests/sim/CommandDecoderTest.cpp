/*
 * Checks how wheel command bytes become speeds, first one byte at a time from a table, then as
 * two-byte messages. In the accepted rows bit 6 gives the direction and the low six bits the size,
 * up to 60; a size of 61 to 63 or a set bit 7 is refused. Both parts also check that a refusal
 * returns 0 and leaves the output untouched.
 */
#include "sim/CommandDecoder.h"
#include "tests/support/NamedRows.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct CommandRow {
    const char* name;
    std::uint8_t command;
    int valid;
    int speed;
    friend void PrintTo(const CommandRow& row, std::ostream* out) { *out << row.name; }
};

const CommandRow commandRows[] = {
    {"StopBackward", 0x00, 1, 0},
    {"StopForward", 0x40, 1, 0},
    {"SlowBackward", 0x01, 1, -1},
    {"SlowForward", 0x41, 1, 1},
    {"FullBackward", 0x3C, 1, -60},
    {"FullForward", 0x7C, 1, 60},
    {"Backward61", 0x3D, 0, 0},
    {"Backward62", 0x3E, 0, 0},
    {"Backward63", 0x3F, 0, 0},
    {"Forward61", 0x7D, 0, 0},
    {"Forward62", 0x7E, 0, 0},
    {"Forward63", 0x7F, 0, 0},
    {"Bit7Alone", 0x80, 0, 0},
    {"Bit7WithForwardStop", 0xC0, 0, 0},
    {"Bit7WithValidBackward", 0xBC, 0, 0},
    {"Bit7WithValidForward", 0xFC, 0, 0},
    {"AllBits", 0xFF, 0, 0},
};

class CommandTable : public testing::TestWithParam<CommandRow> {};

TEST_P(CommandTable, DecodesOrRefuses) {
    const CommandRow& row = GetParam();
    // 12345 lies outside the table's range of -60 to 60, so a write on refusal shows up.
    int speed = 12345;
    EXPECT_EQ(DecodeWheelCommand(row.command, &speed), row.valid);
    // A refused byte leaves the caller's speed alone.
    EXPECT_EQ(speed, row.valid ? row.speed : 12345);
}

INSTANTIATE_TEST_SUITE_P(Bytes, CommandTable, testing::ValuesIn(commandRows), RowName());

TEST(WheelMessage, BothSidesDecodeInOrder) {
    WheelSpeeds speeds;
    ASSERT_EQ(DecodeWheelMessage(0x7C, 0x3C, &speeds), 1);
    EXPECT_EQ(speeds.first, 60);
    EXPECT_EQ(speeds.second, -60);
}

TEST(WheelMessage, AnInvalidByteOnEitherSideRefusesTheWholeMessage) {
    // In the pair 0x41, 0x7D the first byte is valid, which catches a decoder that stores one side
    // before it has checked the other.
    for (const auto& [first, second] :
         {std::pair<std::uint8_t, std::uint8_t>{0x80, 0x41}, {0x41, 0x7D}, {0xFF, 0xFF}}) {
        SCOPED_TRACE(testing::Message() << std::hex << int(first) << " " << int(second));
        WheelSpeeds speeds{7, -7};
        EXPECT_EQ(DecodeWheelMessage(first, second, &speeds), 0);
        EXPECT_EQ(speeds.first, 7);
        EXPECT_EQ(speeds.second, -7);
    }
}

}  // namespace
