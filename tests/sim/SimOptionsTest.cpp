/*
 * Checks the command line parser and the rule that keeps listeners on loopback addresses. Each
 * parser test starts from a fresh SimOptions, so the values it reads come from the defaults or
 * from its own arguments. Parse returns 1 when it takes the arguments, and 0 with a text in error
 * when it refuses them; the refusals are rows of a table, each run as a test of its own. The
 * address tests call SocketIo directly, without the parser.
 */
#include "sim/SimOptions.h"
#include "sim/SocketIo.h"
#include "tests/support/NamedRows.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

TEST(SimOptions, DefaultsWithNoArguments) {
    SimOptions options;
    std::string error;
    ASSERT_EQ(options.Parse({}, &error), 1);
    EXPECT_EQ(options.bindAddress, "127.0.0.1");
    EXPECT_EQ(options.robotPort, 15000);
    EXPECT_EQ(options.cameraPort, 8080);
    EXPECT_DOUBLE_EQ(options.fps, 10.0);
    EXPECT_EQ(options.quality, 75);
    EXPECT_TRUE(options.csvPath.empty());
    EXPECT_EQ(options.faults.dropAfter, 0);
    EXPECT_EQ(options.faults.garbageEvery, 0);
    EXPECT_EQ(options.faults.oversizeEvery, 0);
    EXPECT_EQ(options.faults.truncateEvery, 0);
}

TEST(SimOptions, TakesEveryOptionInBothForms) {
    SimOptions options;
    std::string error;
    // Both spellings are mixed in one call: name and value as two arguments, or joined by an
    // equals sign. Each value differs from its default, so an option that was accepted but not
    // stored would show.
    ASSERT_EQ(options.Parse({"--robot-port", "0", "--camera-port=0", "--fps", "2.5", "--quality=40", "--csv", "log.csv",
                             "--drop-after", "3", "--garbage-every=2", "--oversize-every", "5", "--truncate-every", "7",
                             "--bind", "127.0.0.2"},
                            &error),
              1)
        << error;
    EXPECT_EQ(options.robotPort, 0);
    EXPECT_EQ(options.cameraPort, 0);
    EXPECT_DOUBLE_EQ(options.fps, 2.5);
    EXPECT_EQ(options.quality, 40);
    EXPECT_EQ(options.csvPath, "log.csv");
    EXPECT_EQ(options.faults.dropAfter, 3);
    EXPECT_EQ(options.faults.garbageEvery, 2);
    EXPECT_EQ(options.faults.oversizeEvery, 5);
    EXPECT_EQ(options.faults.truncateEvery, 7);
    EXPECT_EQ(options.bindAddress, "127.0.0.2");
}

TEST(SimOptions, HelpIsTakenAndDescribesTheOptions) {
    SimOptions options;
    std::string error;
    ASSERT_EQ(options.Parse({"--help"}, &error), 1);
    EXPECT_TRUE(options.help);
    for (const char* name : {"--robot-port", "--camera-port", "--fps", "--quality", "--csv", "--bind", "--drop-after",
                             "--garbage-every", "--oversize-every", "--truncate-every"})
        EXPECT_NE(SimOptions::Usage().find(name), std::string::npos) << name;
}

struct BadRow {
    const char* name;
    std::vector<std::string> args;
    const char* mention;
    // googletest finds this overload by argument-dependent lookup and prints the row's name
    // instead of its raw bytes.
    friend void PrintTo(const BadRow& row, std::ostream* out) { *out << row.name; }
};

class BadArguments : public testing::TestWithParam<BadRow> {};

TEST_P(BadArguments, AreRefusedWithAMessage) {
    SimOptions options;
    std::string error;
    EXPECT_EQ(options.Parse(GetParam().args, &error), 0);
    // The mention ties the refusal to its cause: a row refused for another reason would return 0
    // as well.
    EXPECT_NE(error.find(GetParam().mention), std::string::npos) << error;
}

// 65536 is one above the largest 16-bit port and -1 is one below port 0, which is accepted. nan
// has its own row because every ordered comparison with it is false, so tests for too low and too
// high would both let it pass. --robot is a prefix of --robot-port and must not be taken as its
// short form.
const BadRow badRows[] = {
    {"PortTooLarge", {"--robot-port", "65536"}, "--robot-port"},
    {"PortNegative", {"--camera-port", "-1"}, "--camera-port"},
    {"PortNotANumber", {"--camera-port", "80x"}, "80x"},
    {"PortMissing", {"--robot-port"}, "--robot-port"},
    {"FpsZero", {"--fps", "0"}, "--fps"},
    {"FpsTooHigh", {"--fps", "61"}, "--fps"},
    {"FpsNotANumber", {"--fps", "nan"}, "--fps"},
    {"QualityZero", {"--quality", "0"}, "--quality"},
    {"QualityTooHigh", {"--quality=101"}, "--quality"},
    {"FaultNegative", {"--drop-after", "-2"}, "--drop-after"},
    {"CsvEmpty", {"--csv="}, "--csv"},
    {"Unknown", {"--robot"}, "--robot"},
    {"BindAnyV4", {"--bind", "0.0.0.0"}, "loopback"},
    {"BindLan", {"--bind", "192.168.0.20"}, "loopback"},
    {"BindPrivate", {"--bind=10.0.0.1"}, "loopback"},
    {"BindAnyV6", {"--bind", "::"}, "loopback"},
    {"BindMappedV4", {"--bind", "::ffff:127.0.0.1"}, "loopback"},
    {"BindHostName", {"--bind", "localhost"}, "loopback"},
    {"BindShortFormOfALanAddress", {"--bind", "10.1"}, "loopback"},
    {"BindTrailingWords", {"--bind", "127.0.0.1 10.0.0.1"}, "loopback"},
    {"BindEmpty", {"--bind", ""}, "loopback"},
};

INSTANTIATE_TEST_SUITE_P(Rows, BadArguments, testing::ValuesIn(badRows), RowName());

// The address texts are only classified: nothing here makes a socket, connects or
// looks a name up. The console's default LAN addresses are among the refused ones.
TEST(LoopbackAddress, TakesOnlyLoopback) {
    for (const char* address : {"127.0.0.1", "127.0.0.0", "127.255.255.255", "127.12.0.7", "127.1", "127.0.1", "0x7f.1",
                                "2130706433", "::1", "0:0:0:0:0:0:0:1"})
        EXPECT_EQ(SocketIo::IsLoopbackAddress(address), 1) << address;
    for (const char* address : {"128.0.0.1", "126.255.255.255", "0.0.0.0", "192.168.0.101", "::2", "fe80::1",
                                "localhost", "128.1", "127.0.0.1 10.0.0.1", "127.1.", "", "3232235621"})
        EXPECT_EQ(SocketIo::IsLoopbackAddress(address), 0) << address;
}

TEST(LoopbackAddress, ListenerRefusesAnotherAddressBeforeMakingASocket) {
    int fd = -1, port = 0;
    std::string error;
    EXPECT_EQ(SocketIo::OpenListener("192.168.0.20", 0, &fd, &port, &error), 0);
    // Still the starting value, so no descriptor was handed out.
    EXPECT_EQ(fd, -1);
    EXPECT_NE(error.find("not a loopback address"), std::string::npos) << error;
}

}  // namespace
