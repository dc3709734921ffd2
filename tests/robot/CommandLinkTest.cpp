// The robot command link against a recording robot on 127.0.0.1.
#include "robot/RobotDrive.h"
#include "tests/support/RecordingRobot.h"
#include "tests/support/StalledRobot.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <iterator>
#include <memory>
#include <thread>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using LinkState = RobotDrive::LinkState;

namespace {

// For events due within a period or two; generous, so a loaded machine does not fail a test.
constexpr std::chrono::milliseconds Patience = 5s;
// A Disconnect that waited out the pause would take up to a whole period.
constexpr std::chrono::milliseconds PromptStop = 50ms;
constexpr auto Period = RobotDrive::SendPause;

class CommandLink : public testing::Test {
protected:
    void SetUp() override {
        // A send that raises SIGPIPE must end this process, as it would end the console.
        std::signal(SIGPIPE, SIG_DFL);
        ASSERT_TRUE(server.Listen());
    }

    void PointAt(RobotDrive& drive, int port) {
        drive.SetHost(u"127.0.0.1");
        drive.SetPort(port);
    }

    RecordingRobot server;
};

int OpenDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

bool IsPair(const RecordingRobot::Message& message, std::uint8_t first, std::uint8_t second) {
    return message.first == first && message.second == second;
}

// Checks the messages [begin, end) of one pen state: a message or two may still carry the
// bytes read before the change; from the first one with the pair on, every one has it.
void ExpectPhase(const std::vector<RecordingRobot::Message>& messages, std::size_t begin, std::size_t end,
                 std::uint8_t first, std::uint8_t second) {
    std::size_t index = begin;
    while (index < end && !IsPair(messages[index], first, second))
        ++index;
    EXPECT_LE(index, begin + 2) << "the new pair came late";
    for (; index < end; ++index)
        EXPECT_TRUE(IsPair(messages[index], first, second)) << "message " << index;
}

struct FailingLink {
    const char* name;
    const char16_t* host;
    // The port, as an offset from the listening robot's own port.
    std::int64_t portOffset;
    bool closedPort;
    ConnectFailure failure;  // as the drive keeps it for the console
};

// Each fails, although a listening robot is at hand: a port that wrapped to 16 bits
// would reach it.
const FailingLink failingLinks[] = {
    {"NothingListens", u"127.0.0.1", 0, true, ConnectFailure::Refused},
    {"EmptyHost", u"", 0, false, ConnectFailure::NoSuchHost},
    {"PortAboveRange", u"127.0.0.1", 65536, false, ConnectFailure::PortOutOfRange},
    {"NegativePort", u"127.0.0.1", -65536, false, ConnectFailure::PortOutOfRange},
};

TEST_F(CommandLink, FailedConnectPausesSendsNothingAndLeavesTheLinkFailed) {
    for (const FailingLink& row : failingLinks) {
        SCOPED_TRACE(row.name);
        RobotDrive drive;
        drive.SetHost(row.host);
        drive.SetPort(row.closedPort ? RefusingPort() : static_cast<std::int32_t>(server.Port() + row.portOffset));
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(drive.Connect(), 0);
        EXPECT_GE(Clock::now() - start, RobotDrive::ConnectPause);
        EXPECT_EQ(drive.State(), LinkState::Failed);
        EXPECT_EQ(drive.LastFailure(), row.failure);
        EXPECT_EQ(drive.Disconnect(), 0);
        EXPECT_EQ(drive.State(), LinkState::Off);
        EXPECT_EQ(drive.LastFailure(), row.failure) << "kept for the console after ComOFF";
    }
    EXPECT_EQ(server.Connections(), 0u);
}

TEST_F(CommandLink, ConnectAfterFailureSendsAtOnceAndEveryPeriod) {
    RobotDrive drive;
    PointAt(drive, RefusingPort());
    ASSERT_EQ(drive.Connect(), 0);
    drive.Disconnect();

    drive.SetPort(server.Port());
    const Clock::time_point start = Clock::now();
    ASSERT_EQ(drive.Connect(), 1);
    const Clock::time_point connected = Clock::now();
    EXPECT_GE(connected - start, RobotDrive::ConnectPause);
    EXPECT_EQ(drive.State(), LinkState::Sending);

    ASSERT_TRUE(server.WaitForMessages(0, 6, Patience));
    const std::vector<RecordingRobot::Message> messages = server.Messages(0);
    EXPECT_LT(messages[0].at - connected, Period / 2) << "the first message must leave at once";
    for (const RecordingRobot::Message& message : messages)
        EXPECT_TRUE(IsPair(message, 0x00, 0x00));
    // Never ahead of the schedule, and no period skipped.
    const auto span = messages[5].at - messages[0].at;
    EXPECT_GE(span, 5 * Period - 20ms);
    EXPECT_LE(span, 5 * Period + 5 * Period / 2);
}

TEST_F(CommandLink, SendsTheCurrentPairInWholeMessages) {
    RobotDrive drive;
    PointAt(drive, server.Port());
    ASSERT_EQ(drive.Connect(), 1);

    ASSERT_TRUE(server.WaitForMessages(0, 3, Patience));
    drive.PenDown(120, 50);
    const std::size_t penDown = server.Messages(0).size();
    ASSERT_TRUE(server.WaitForMessages(0, penDown + 4, Patience));
    drive.PenUp(120, 50);
    const std::size_t penUp = server.Messages(0).size();
    ASSERT_TRUE(server.WaitForMessages(0, penUp + 4, Patience));
    drive.Disconnect();

    ASSERT_TRUE(server.WaitForEnd(0, Patience));
    EXPECT_EQ(server.ByteCount(0) % 2, 0u) << "the stream must be whole pairs";
    const std::vector<RecordingRobot::Message> messages = server.Messages(0);
    ExpectPhase(messages, 0, penDown, 0x00, 0x00);
    ExpectPhase(messages, penDown, penUp, 0x7C, 0x7C);
    ExpectPhase(messages, penUp, messages.size(), 0x00, 0x00);
}

// Waits until the drive's state is the one wanted, or the patience runs out.
bool WaitForState(const RobotDrive& drive, LinkState wanted, std::chrono::milliseconds patience) {
    return WaitUntil(Clock::now() + patience, [&] { return drive.State() == wanted; });
}

// Both ways out of a link while the pen holds the robot at full speed ahead.
struct EndingRow {
    const char* name;
    bool destroy;
};
const EndingRow endings[] = {{"Disconnect", false}, {"Destruction", true}};

TEST_F(CommandLink, EndingTheLinkWithThePenHeldSendsOneStopMessageLast) {
    for (std::size_t connection = 0; connection < std::size(endings); ++connection) {
        const EndingRow& row = endings[connection];
        SCOPED_TRACE(row.name);
        auto drive = std::make_unique<RobotDrive>();
        PointAt(*drive, server.Port());
        ASSERT_EQ(drive->Connect(), 1);
        drive->PenDown(120, 50);
        ASSERT_TRUE(server.WaitForMessages(connection, 3, Patience));

        // A message has just arrived, so the sender is in its pause.
        const std::size_t seen = server.ByteCount(connection);
        const Clock::time_point start = Clock::now();
        if (row.destroy) {
            drive.reset();
        } else {
            EXPECT_EQ(drive->Disconnect(), 0);
            EXPECT_EQ(drive->State(), LinkState::Off);
        }
        EXPECT_LT(Clock::now() - start, PromptStop);

        ASSERT_TRUE(server.WaitForEnd(connection, Patience));
        const std::vector<RecordingRobot::Message> messages = server.Messages(connection);
        ASSERT_EQ(server.ByteCount(connection), seen + 2) << "one whole message, then the end";
        EXPECT_TRUE(IsPair(messages.back(), 0x00, 0x00));
        EXPECT_TRUE(IsPair(messages[messages.size() - 2], 0x7C, 0x7C));
        if (drive != nullptr) {
            // Nothing follows Disconnect, and the pen still holds its position.
            EXPECT_EQ(drive->FirstCommand(), 0x7C);
            drive.reset();
            EXPECT_EQ(server.ByteCount(connection), seen + 2);
        }
    }
}

// The robot keeps the connection but reads nothing, and its buffers are full: the
// messages stop being taken, and the stop message cannot go.
TEST(CommandLinkStall, RobotThatStoppedReadingIsLostAndDoesNotHoldTheClose) {
    StalledRobot robot;
    ASSERT_TRUE(robot.Listen());
    RobotDrive drive;
    drive.SetHost(u"127.0.0.1");
    drive.SetPort(robot.Port());
    ASSERT_EQ(drive.Connect(), 1);
    ASSERT_TRUE(robot.Accept(Patience));
    drive.PenDown(120, 50);
    const int clientEnd = robot.ClientEnd();
    ASSERT_GE(clientEnd, 0);
    ASSERT_TRUE(StalledRobot::FillSendBuffer(clientEnd));

    EXPECT_TRUE(WaitForState(drive, LinkState::Lost, Patience));
    const Clock::time_point start = Clock::now();
    drive.Disconnect();
    // The bound is the stop message's; the rest is the thread's exit and the close.
    EXPECT_LT(Clock::now() - start, RobotDrive::StopBound + 100ms);
    EXPECT_EQ(drive.State(), LinkState::Off);
}

TEST_F(CommandLink, DestructionWithoutConnectTouchesNoDescriptor) {
    const int before = OpenDescriptors();
    {
        RobotDrive drive;
        PointAt(drive, server.Port());
        EXPECT_EQ(OpenDescriptors(), before);
        EXPECT_EQ(drive.State(), LinkState::Off);
    }
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(server.Connections(), 0u);
}

TEST_F(CommandLink, RobotThatClosesItsEndIsLostUntilDisconnect) {
    RobotDrive drive;
    PointAt(drive, server.Port());
    ASSERT_EQ(drive.Connect(), 1);
    ASSERT_TRUE(server.WaitForMessages(0, 1, Patience));
    EXPECT_EQ(drive.State(), LinkState::Sending);
    server.CloseConnection(0);

    // The first send after the close draws a reset and the next one fails; a SIGPIPE
    // would end the process here.
    EXPECT_TRUE(WaitForState(drive, LinkState::Lost, DeliveryWatch::TakeLimit));
    // Nothing reconnects, and lost stays lost while the sender keeps its period.
    EXPECT_FALSE(server.WaitForConnections(2, 5 * Period));
    EXPECT_EQ(drive.State(), LinkState::Lost);

    const Clock::time_point start = Clock::now();
    drive.Disconnect();
    EXPECT_LT(Clock::now() - start, PromptStop);
    EXPECT_EQ(drive.State(), LinkState::Off);
}

TEST_F(CommandLink, ConnectRightAfterDisconnectLeavesOneSender) {
    RobotDrive drive;
    PointAt(drive, server.Port());
    ASSERT_EQ(drive.Connect(), 1);
    ASSERT_TRUE(server.WaitForMessages(0, 2, Patience));
    drive.Disconnect();
    ASSERT_EQ(drive.Connect(), 1);

    ASSERT_TRUE(server.WaitForEnd(0, Patience));
    ASSERT_TRUE(server.WaitForMessages(1, 8, Patience));
    const std::vector<RecordingRobot::Message> messages = server.Messages(1);
    // Two senders on the new connection would bring about twice as many messages.
    EXPECT_GE(messages[7].at - messages[0].at, 7 * Period - 20ms);
    EXPECT_EQ(server.Connections(), 2u);
}

}  // namespace
