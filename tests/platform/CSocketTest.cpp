// The stream socket on loopback: connecting by address and by name, refusals, the bound
// on a connection attempt, sends to a peer that has gone, and closing.
#include "platform/CSocket.h"
#include "platform/CString.h"
#include "tests/support/RecordingRobot.h"
#include "tests/support/StalledRobot.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Upper limit for waits that normally end much sooner; it is used up only when something expected
// fails to happen.
constexpr std::chrono::milliseconds Patience = 5s;

// Each test gets its own listening server, so connection indexes start at 0 in every test.
class SocketTest : public testing::Test {
protected:
    void SetUp() override {
        // An ignored SIGPIPE can be inherited from the parent process and would hide a send that
        // raises it. With the default action such a send ends the test run.
        std::signal(SIGPIPE, SIG_DFL);
        ASSERT_TRUE(server.Listen());
    }
    RecordingRobot server;
};

// The rfind call with position 0 tests for a prefix, so a line starting with "#" does not count. A
// missing or unreadable file yields no lines and therefore false.
bool HostsFileNamesLocalhost() {
    std::ifstream hosts("/etc/hosts");
    std::string line;
    while (std::getline(hosts, line))
        if (line.rfind("127.0.0.1", 0) == 0 && line.find("localhost") != std::string::npos)
            return true;
    return false;
}

TEST_F(SocketTest, ConnectsByDottedAddressAndSendsWholeBuffer) {
    CSocket socket;
    ASSERT_TRUE(socket.Create());
    ASSERT_TRUE(socket.Connect(u"127.0.0.1", static_cast<UINT>(server.Port())));
    // The zero in the middle shows that the length decides what is sent; treating the buffer as a
    // C string would stop after one byte.
    const char bytes[] = {'\x7c', '\x00', '\x41'};
    EXPECT_EQ(socket.SendWithin(bytes, 3, Patience), 3);
    ASSERT_TRUE(server.WaitForBytes(0, 3, Patience));
    const std::vector<RecordingRobot::Arrival> got = server.Bytes(0);
    EXPECT_EQ(got[0].byte, 0x7C);
    EXPECT_EQ(got[1].byte, 0x00);
    EXPECT_EQ(got[2].byte, 0x41);
}

TEST_F(SocketTest, ConnectsByName) {
    // Only a name the hosts file answers: a name lookup must not reach a name server.
    if (!HostsFileNamesLocalhost())
        GTEST_SKIP() << "/etc/hosts does not name localhost";
    CSocket socket;
    ASSERT_TRUE(socket.Create());
    EXPECT_TRUE(socket.Connect(CString(u"localhost"), static_cast<UINT>(server.Port())));
    EXPECT_TRUE(server.WaitForConnections(1, Patience));
}

TEST_F(SocketTest, RefusedConnectionsFailAndSayWhy) {
    struct Row {
        const char* name;
        const char16_t* host;
        UINT port;
        int error;
        ConnectFailure failure;
    };
    // The wrapping rows are built from the live port. With 40000, adding 65536 gives 105536 and
    // subtracting it gives 4294941760 in 32-bit unsigned arithmetic; cut to 16 bits, both are
    // 40000 again and would reach the listener.
    const UINT listening = static_cast<UINT>(server.Port());
    const Row rows[] = {
        {"NothingListens", u"127.0.0.1", static_cast<UINT>(RefusingPort()), ECONNREFUSED, ConnectFailure::Refused},
        {"EmptyHost", u"", listening, WSAEINVAL, ConnectFailure::NoSuchHost},
        {"NoHost", nullptr, listening, WSAEINVAL, ConnectFailure::NoSuchHost},
        {"PortWouldWrapToListener", u"127.0.0.1", listening + 65536u, WSAEINVAL, ConnectFailure::PortOutOfRange},
        {"PortZero", u"127.0.0.1", 0, WSAEINVAL, ConnectFailure::PortOutOfRange},
        {"NegativePortWouldWrapToListener", u"127.0.0.1", listening - 65536u, WSAEINVAL,
         ConnectFailure::PortOutOfRange},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CSocket socket;
        ASSERT_TRUE(socket.Create());
        EXPECT_FALSE(socket.Connect(row.host, row.port));
        EXPECT_EQ(WSAGetLastError(), row.error);
        EXPECT_EQ(socket.LastConnectFailure(), row.failure);
    }
    // Had a port been narrowed before its range check, the server would have counted a connection
    // here.
    EXPECT_EQ(server.Connections(), 0u);

    // A connection that is made clears the last one's reason.
    CSocket socket;
    ASSERT_TRUE(socket.Create());
    EXPECT_FALSE(socket.Connect(u"127.0.0.1", 0));
    // Close has to come before the second Create, because Create fails on a socket that is already
    // open.
    socket.Close();
    ASSERT_TRUE(socket.Create());
    EXPECT_TRUE(socket.Connect(u"127.0.0.1", listening));
    EXPECT_EQ(socket.LastConnectFailure(), ConnectFailure::None);
}

// Without Create there is no descriptor, so connecting, sending and shutting down must report
// failure, and a repeated Close must do nothing.
TEST_F(SocketTest, UnopenedSocketFailsQuietlyAndClosesHarmlessly) {
    CSocket socket;
    EXPECT_FALSE(socket.IsOpen());
    EXPECT_FALSE(socket.Connect(u"127.0.0.1", static_cast<UINT>(server.Port())));
    EXPECT_EQ(socket.SendWithin("x", 1, Patience), SOCKET_ERROR);
    EXPECT_FALSE(socket.ShutDown());
    socket.Close();
    socket.Close();
    EXPECT_FALSE(socket.IsOpen());
    EXPECT_EQ(server.Connections(), 0u);
}

TEST_F(SocketTest, CreateOnAnOpenSocketFailsAndKeepsIt) {
    CSocket socket;
    ASSERT_TRUE(socket.Create());
    const SOCKET first = socket.Handle();
    EXPECT_FALSE(socket.Create());
    // The same handle shows that the failed Create neither replaced the descriptor nor lost it.
    EXPECT_EQ(socket.Handle(), first);
}

// A listener with no room left in its queue drops new handshakes on Linux, so a
// connection attempt to it stays under way until the time-out ends it.
TEST(SocketBound, AttemptThatGetsNoAnswerEndsAtTheTimeOut) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    // On Linux a backlog of 0 still leaves room for one completed connection, which the filler
    // takes up below.
    ASSERT_EQ(::listen(listener, 0), 0);
    // The address was bound with port 0, so the system chose the port, and it has to be read back
    // before anyone can connect.
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const UINT port = ntohs(address.sin_port);

    CSocket filler;
    ASSERT_TRUE(filler.Create());
    // This connection is never accepted, so it keeps occupying the queue while the second attempt
    // is timed.
    ASSERT_TRUE(filler.Connect(u"127.0.0.1", port));

    constexpr DWORD timeout = 300;
    CSocket socket;
    ASSERT_TRUE(socket.Create());
    socket.SetConnectTimeout(timeout);
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(socket.Connect(u"127.0.0.1", port));
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ(WSAGetLastError(), ETIMEDOUT);
    EXPECT_EQ(socket.LastConnectFailure(), ConnectFailure::TimedOut);
    // The lower bound shows that the attempt really waited and was not refused at once; the upper
    // one allows 2 s for a slow machine, so 300 ms may take anything below 2300 ms.
    EXPECT_GE(elapsed, std::chrono::milliseconds(timeout));
    EXPECT_LT(elapsed, std::chrono::milliseconds(timeout) + 2s);
    ::close(listener);
}

TEST_F(SocketTest, SendToAPeerThatClosedFailsWithoutSignal) {
    CSocket socket;
    ASSERT_TRUE(socket.Create());
    ASSERT_TRUE(socket.Connect(u"127.0.0.1", static_cast<UINT>(server.Port())));
    // The server must have accepted the connection before index 0 can be closed.
    ASSERT_TRUE(server.WaitForConnections(1, Patience));
    server.CloseConnection(0);

    // The first send after the close draws a reset; the ones after it fail with EPIPE,
    // which without MSG_NOSIGNAL would raise SIGPIPE and end this process.
    int failures = 0;
    // The deadline and the attempt limit both bound the loop, so a reset that never comes ends in
    // a failed expectation and not in a hang.
    const Clock::time_point deadline = Clock::now() + Patience;
    // Sends that still succeed wait a moment, so a slow machine's reset has time to come.
    for (int attempt = 0; attempt < 1000 && failures < 3 && Clock::now() < deadline; ++attempt) {
        if (socket.SendWithin("ab", 2, Patience) == SOCKET_ERROR)
            ++failures;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(failures, 3);
    // When three failures were counted, the last call in the loop was a failed send, so this error
    // belongs to it. An earlier failure may have reported the reset instead.
    EXPECT_EQ(WSAGetLastError(), EPIPE);
}

TEST_F(SocketTest, ShutDownAndDestructionEndTheConnection) {
    {
        CSocket socket;
        ASSERT_TRUE(socket.Create());
        ASSERT_TRUE(socket.Connect(u"127.0.0.1", static_cast<UINT>(server.Port())));
        ASSERT_TRUE(socket.ShutDown());
        EXPECT_EQ(socket.SendWithin("ab", 2, Patience), SOCKET_ERROR);
        // The socket is still in scope here, so the end the server sees comes from ShutDown and
        // not from the destructor.
        ASSERT_TRUE(server.WaitForEnd(0, Patience));
    }
    {
        CSocket socket;
        ASSERT_TRUE(socket.Create());
        ASSERT_TRUE(socket.Connect(u"127.0.0.1", static_cast<UINT>(server.Port())));
        // The server counts connections over the whole test, so this one is the second and has
        // index 1. It must be accepted before the scope ends and the destructor closes the socket.
        ASSERT_TRUE(server.WaitForConnections(2, Patience));
    }
    EXPECT_TRUE(server.WaitForEnd(1, Patience));
}

TEST_F(SocketTest, SendWithinWaitsNoLongerThanItsTimeForAPeerThatTakesNothing) {
    CSocket taken;
    ASSERT_TRUE(taken.Create());
    ASSERT_TRUE(taken.Connect(u"127.0.0.1", static_cast<UINT>(server.Port())));
    // A time of zero still succeeds when the send buffer has room; the limit bounds waiting, not
    // sending.
    EXPECT_EQ(taken.SendWithin("ab", 2, 0ms), 2);
    ASSERT_TRUE(server.WaitForBytes(0, 2, Patience));

    StalledRobot stalled;
    ASSERT_TRUE(stalled.Listen());
    CSocket socket;
    ASSERT_TRUE(socket.Create());
    ASSERT_TRUE(socket.Connect(u"127.0.0.1", static_cast<UINT>(stalled.Port())));
    ASSERT_TRUE(stalled.Accept(Patience));
    // With the send buffer full and a peer that does not read, even two more bytes have no place
    // to go, which makes the time-out certain.
    ASSERT_TRUE(StalledRobot::FillSendBuffer(socket.Handle()));

    constexpr std::chrono::milliseconds timeout{100};
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(socket.SendWithin("ab", 2, timeout), SOCKET_ERROR);
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ(WSAGetLastError(), ETIMEDOUT);
    EXPECT_GE(elapsed, std::chrono::milliseconds(timeout));
    EXPECT_LT(elapsed, std::chrono::milliseconds(timeout) + 2s);
    // The bytes that filled the buffer are still outstanding, since the stalled peer takes
    // nothing.
    EXPECT_GT(socket.UnacknowledgedBytes(), 0);

    // What went to the robot that reads is acknowledged, at once or after a delayed ack.
    EXPECT_TRUE(WaitUntil(Clock::now() + Patience, [&] { return taken.UnacknowledgedBytes() == 0; }))
        << taken.UnacknowledgedBytes();
    socket.Close();
    // A closed socket answers -1, which keeps it apart from an open one with 0 bytes outstanding.
    EXPECT_EQ(socket.UnacknowledgedBytes(), -1);
    EXPECT_EQ(socket.SendWithin("ab", 2, timeout), SOCKET_ERROR);
}

TEST(LastError, ReadsBackWhatWasSetOrWhatFailed) {
    WSASetLastError(WSAEINVAL);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    // The failing call must overwrite the value set above, which shows that setting and failing
    // share one error slot.
    EXPECT_EQ(closesocket(-1), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), EBADF);
}

}  // namespace
