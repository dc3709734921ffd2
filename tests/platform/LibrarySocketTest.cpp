// Finding a library's connection among the process's sockets, and what waits on it.
#include "platform/LibrarySocket.h"
#include "tests/support/Loopback.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A connected TCP socket to 127.0.0.1:port, closed when it goes.
class Connection {
public:
    explicit Connection(int port) : fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        const sockaddr_in address = LoopbackAddress(port);
        if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            fd = -1;
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        if (fd >= 0)
            close(fd);
    }
    int fd;
};

class LibrarySocket : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(camera.Listen(4));
        ASSERT_TRUE(robot.Listen(4));
    }
    LoopbackListener camera;
    LoopbackListener robot;
};

TEST_F(LibrarySocket, TheOneNewConnectionToThePortIsFound) {
    Connection older(camera.Port());
    ASSERT_GE(older.fd, 0);
    const std::vector<int> before = OpenTcpSockets();
    EXPECT_TRUE(std::binary_search(before.begin(), before.end(), older.fd));
    Connection opened(camera.Port());
    Connection other(robot.Port());
    const int datagram = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(opened.fd, 0);
    ASSERT_GE(other.fd, 0);
    const std::vector<int> after = OpenTcpSockets();
    EXPECT_FALSE(std::binary_search(after.begin(), after.end(), datagram)) << "a UDP socket is no TCP one";
    // Neither the connection that was there before, nor one to another port.
    EXPECT_EQ(NewSocketToPort(before, after, camera.Port()), opened.fd);
    EXPECT_EQ(NewSocketToPort(before, after, robot.Port()), other.fd);
    EXPECT_EQ(NewSocketToPort(before, after, RefusingPort()), -1);
    close(datagram);
}

TEST_F(LibrarySocket, TwoNewConnectionsToThePortAreNotGuessedBetween) {
    const std::vector<int> before = OpenTcpSockets();
    Connection first(camera.Port());
    Connection second(camera.Port());
    ASSERT_GE(first.fd, 0);
    ASSERT_GE(second.fd, 0);
    EXPECT_EQ(NewSocketToPort(before, OpenTcpSockets(), camera.Port()), -1);
}

TEST_F(LibrarySocket, WaitingBytesArePeekedAndLeftForTheReader) {
    Connection client(camera.Port());
    ASSERT_GE(client.fd, 0);
    const int served = camera.Accept();
    ASSERT_GE(served, 0);
    unsigned char head[2] = {};
    EXPECT_EQ(PeekWaiting(client.fd, head, 2), 0) << "nothing sent yet, and no wait for it";
    ASSERT_EQ(send(served, "$\x01rest", 6, MSG_NOSIGNAL), 6);
    EXPECT_TRUE(WaitUntil(std::chrono::steady_clock::now() + 5s, [&] { return PeekWaiting(client.fd, head, 2) == 2; }));
    EXPECT_EQ(head[0], '$');
    EXPECT_EQ(head[1], 1);
    // Prompt acknowledgements and peeks leave the bytes where they are.
    AckAtOnce(client.fd);
    EXPECT_EQ(PeekWaiting(client.fd, head, 2), 2);
    char read[6];
    ASSERT_EQ(recv(client.fd, read, sizeof read, MSG_WAITALL), 6);
    EXPECT_EQ(std::string(read, 6), "$\x01rest");
    EXPECT_EQ(PeekWaiting(client.fd, head, 2), 0);
    EXPECT_EQ(PeekWaiting(-1, head, 2), 0);
    close(served);
}

}  // namespace
