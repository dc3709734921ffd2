/*
 * Runs the robot's command server on loopback and talks to it over real connections. A client
 * sends two-byte messages, and the server decodes them, drives the shared robot, counts them and
 * can log each one as a CSV line. The server works alongside the test, so the tests wait for its
 * counters before they look at the robot or the log. The last tests cover the limits on
 * connections and the addresses it will bind to.
 */
#include "sim/RobotServer.h"

#include "StreamReader.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// The braces make a string of exactly two bytes, even when they are zero; Message(0x00, 0x00)
// would be empty if built from a C string.
std::string Message(std::uint8_t first, std::uint8_t second) { return std::string{char(first), char(second)}; }

class RobotServerTest : public testing::Test {
protected:
    // Port 0 lets the system pick a free port, which Port then reports, so parallel runs do not
    // collide.
    void StartServer(CsvLog* log = nullptr) {
        server = std::make_unique<RobotServer>(robot, log, nullptr);
        std::string error;
        ASSERT_EQ(server->Start("127.0.0.1", 0, &error), 1) << error;
        ASSERT_GT(server->Port(), 0);
        ASSERT_EQ(client.Connect(server->Port()), 1);
    }
    // Refused messages count too, so a test with bad bytes can wait here as well. The wait ends
    // after three seconds at most.
    bool WaitForMessages(long count) {
        return WaitUntil(std::chrono::steady_clock::now() + 3000ms, [&] { return server->Messages() >= count; });
    }

    // Members are destroyed in reverse order, so the server goes before the robot it refers to,
    // and the robot before its world.
    World world;
    SharedRobot robot{world};
    std::unique_ptr<RobotServer> server;
    TestClient client;
};

TEST_F(RobotServerTest, ForwardMessagesDriveTheRobotAhead) {
    StartServer();
    const Pose start = robot.PoseAt(robot.Now());
    // At the console's pace until the robot has gone 5 cm, or three seconds at most.
    const bool moved = WaitUntil(std::chrono::steady_clock::now() + 3000ms, [&] {
        // The command is repeated because the robot stops by itself when no new one comes in time.
        client.Send(Message(0x7C, 0x7C));
        std::this_thread::sleep_for(20ms);
        return robot.PoseAt(robot.Now()).x > start.x + 0.05;
    });
    EXPECT_TRUE(moved);
    const Pose now = robot.PoseAt(robot.Now());
    EXPECT_NEAR(now.y, start.y, 1e-6);
    EXPECT_NEAR(now.heading, start.heading, 1e-6);
    EXPECT_EQ(server->InvalidMessages(), 0);
}

TEST_F(RobotServerTest, InvalidMessagesAreCountedAndIgnored) {
    StartServer();
    // Three messages travel in one write, and each has at least one bad byte. The second holds a
    // valid full speed, so a nonzero speed afterwards would show that half a message was obeyed.
    ASSERT_TRUE(client.Send(Message(0x80, 0x40) + Message(0x7C, 0x7D) + Message(0xFF, 0xFF)));
    ASSERT_TRUE(WaitForMessages(3));
    EXPECT_EQ(server->InvalidMessages(), 3);
    const WheelSpeeds speeds = robot.SpeedsAt(robot.Now());
    EXPECT_EQ(speeds.first, 0);
    EXPECT_EQ(speeds.second, 0);
}

TEST_F(RobotServerTest, AMessageSplitAcrossWritesIsPutBackTogether) {
    StartServer();
    ASSERT_TRUE(client.Send(std::string(1, char(0x50))));
    // Once the lone byte has been read, the second one comes as a new read.
    ASSERT_TRUE(WaitUntil(std::chrono::steady_clock::now() + 3000ms, [&] { return server->BytesReceived() == 1; }));
    // Half a message must not count yet.
    EXPECT_EQ(server->Messages(), 0);
    ASSERT_TRUE(client.Send(std::string(1, char(0x0A))));
    ASSERT_TRUE(WaitForMessages(1));
    const WheelSpeeds speeds = robot.SpeedsAt(robot.Now());
    // 0x50 is 0x40 plus 16, so forward at 16; 0x0A has bit 6 clear, so backward at 10. The
    // differing values also show that the two bytes kept their order.
    EXPECT_EQ(speeds.first, 16);
    EXPECT_EQ(speeds.second, -10);
    EXPECT_EQ(server->InvalidMessages(), 0);
}

TEST_F(RobotServerTest, AReconnectingConsoleIsServedAgain) {
    StartServer();
    ASSERT_TRUE(client.Send(Message(0x00, 0x00)));
    ASSERT_TRUE(WaitForMessages(1));
    client.Close();
    ASSERT_EQ(client.Connect(server->Port()), 1);
    ASSERT_TRUE(client.Send(Message(0x41, 0x41)));
    // The message count runs on across connections, so the second client's first message makes it
    // 2.
    ASSERT_TRUE(WaitForMessages(2));
    EXPECT_EQ(server->Connections(), 2);
}

TEST_F(RobotServerTest, CsvLogHasOneLinePerMessage) {
    const std::string path = testing::TempDir() + "trundel-sim-robot-" + std::to_string(getpid()) + ".csv";
    CsvLog log;
    std::string error;
    ASSERT_EQ(log.Open(path, &error), 1) << error;
    StartServer(&log);
    ASSERT_TRUE(client.Send(Message(0x7C, 0x3C) + Message(0xBC, 0x00) + Message(0x40, 0x00)));
    ASSERT_TRUE(WaitForMessages(3));
    // The log is a local variable while the server belongs to the fixture and would outlive it, so
    // the server must go first. The file is read only after the log has been closed.
    server.reset();
    log.Close();

    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    std::remove(path.c_str());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], CsvLog::HeaderLine);
    // The time differs from run to run and is checked apart; these are the fixed remainders. A
    // refused message keeps its raw bytes but leaves both speeds empty and ends in 0.
    const char* rest[] = {",1,0x7c,0x3c,60,-60,1", ",1,0xbc,0x00,,,0", ",1,0x40,0x00,0,0,1"};
    // Starting below zero lets the first line pass. Equal times are allowed, as the messages
    // arrive together.
    double previous = -1.0;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(lines[i + 1]);
        const std::size_t comma = lines[i + 1].find(',');
        ASSERT_NE(comma, std::string::npos);
        const double time = std::stod(lines[i + 1].substr(0, comma));
        EXPECT_GE(time, previous);
        EXPECT_GE(time, 0.0);
        previous = time;
        EXPECT_EQ(lines[i + 1].substr(comma), rest[i]);
    }
}

TEST_F(RobotServerTest, StopClosesTheConnection) {
    StartServer();
    ASSERT_TRUE(client.Send(Message(0x00, 0x00)));
    ASSERT_TRUE(WaitForMessages(1));
    server->Stop();
    std::string rest;
    // The server sends nothing back, so the client should see a plain end with no bytes before it.
    EXPECT_EQ(client.ReadToEnd(&rest, 2000ms), 1);
    EXPECT_TRUE(rest.empty());
}

// Connections that never send lose their places after the idle limit, so a console
// gets in; one beyond the eight places is closed at once, with a line saying why.
TEST(RobotServerPlaces, IdleConnectionsMakeRoomAndAnExtraOneIsClosedAtOnce) {
    World world;
    SharedRobot robot(world);
    std::FILE* report = std::tmpfile();
    ASSERT_NE(report, nullptr);
    RobotServer server(robot, nullptr, report);
    constexpr auto idle = 400ms;
    // The limit is set before Start, so it holds for the first connection too.
    server.SetIdleLimit(idle);
    std::string error;
    ASSERT_EQ(server.Start("127.0.0.1", 0, &error), 1) << error;

    TestClient idlers[RobotServer::MaxConnections];
    for (TestClient& idler : idlers)
        ASSERT_EQ(idler.Connect(server.Port()), 1);
    // A connect can succeed before the server has accepted it, so the test waits until all places
    // are really taken.
    ASSERT_TRUE(WaitUntil(std::chrono::steady_clock::now() + 2000ms,
                          [&] { return server.Connections() == RobotServer::MaxConnections; }));
    TestClient extra;
    ASSERT_EQ(extra.Connect(server.Port()), 1);
    std::string rest;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(extra.ReadToEnd(&rest, 2000ms), 1) << "the ninth connection was kept";
    // A close that came only after the idle limit could have another cause, so it must come sooner
    // than that.
    EXPECT_LT(std::chrono::steady_clock::now() - start, idle) << "the ninth connection waited for a place";

    for (TestClient& idler : idlers)
        EXPECT_EQ(idler.ReadToEnd(&rest, idle + 2000ms), 1) << "an idle connection was kept";

    // Now a console gets in, and keeps its place past the limit while it sends.
    TestClient console;
    ASSERT_EQ(console.Connect(server.Port()), 1);
    // Eight sends 100 ms apart last about 800 ms, twice the idle limit, while each gap stays well
    // below it.
    for (int sent = 0; sent < 8; ++sent) {
        EXPECT_TRUE(console.Send(Message(0x41, 0x41)));
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(WaitUntil(std::chrono::steady_clock::now() + 2000ms, [&] { return server.Messages() >= 8; }))
        << server.Messages();
    Bytes nothing;
    // Here -1 means that nothing came within 50 ms and the connection is still open. The check has
    // to follow the last send closely, because the idle limit is running again.
    EXPECT_EQ(console.Receive(&nothing, 1, 50ms), -1) << "the sending console was closed";
    // Stopping the server first means the report is complete before it is read.
    server.Stop();

    // The same file was just written to, so its position must go back to the start before reading.
    std::rewind(report);
    std::string said;
    for (int c; (c = std::fgetc(report)) != EOF;)
        said.push_back(char(c));
    std::fclose(report);
    // The 8 here and the 400 ms below repeat MaxConnections and idle as text, so a change to
    // either must be made here too.
    EXPECT_NE(said.find("refused a connection: 8 already open"), std::string::npos) << said;
    EXPECT_NE(said.find("nothing received for 400 ms"), std::string::npos) << said;
}

// In the short form the last number fills the remaining bytes, so 127.1 means 127.0.0.1.
TEST(RobotServerBind, TakesAShortLoopbackSpelling) {
    World world;
    SharedRobot robot(world);
    RobotServer server(robot, nullptr, nullptr);
    std::string error;
    ASSERT_EQ(server.Start("127.1", 0, &error), 1) << error;
    TestClient client;
    EXPECT_EQ(client.Connect(server.Port()), 1);  // 127.0.0.1 is where 127.1 points
}

TEST(RobotServerBind, RefusesANonLoopbackAddress) {
    World world;
    SharedRobot robot(world);
    RobotServer server(robot, nullptr, nullptr);
    std::string error;
    // The refusal must also explain itself: the error text has to name loopback.
    EXPECT_EQ(server.Start("10.1.2.3", 0, &error), 0);
    EXPECT_NE(error.find("loopback"), std::string::npos) << error;
}

}  // namespace
