#pragma once
// A robot of the tests' own on 127.0.0.1: it listens on a port the system picks, accepts
// every connection and records each byte it reads with the time it arrived (steady clock).
// It never writes. Tests wait on it with deadlines: for connections, for bytes, for the
// end of a connection. It can close its end of a connection. A robot that refuses is
// RefusingPort() of tests/support/Loopback.h.
//
// One thread serves the listening socket and every connection; the test thread only
// reads copies of what it recorded.

#include "tests/support/ServingPeer.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class RecordingRobot : public ServingPeer {
public:
    using Clock = std::chrono::steady_clock;

    struct Arrival {
        std::uint8_t byte;
        Clock::time_point at;
    };
    // Two bytes in a row on one connection; `at` is when the second one arrived.
    struct Message {
        std::uint8_t first;
        std::uint8_t second;
        Clock::time_point at;
    };

    RecordingRobot() = default;
    RecordingRobot(const RecordingRobot&) = delete;
    RecordingRobot& operator=(const RecordingRobot&) = delete;
    ~RecordingRobot();

    // Starts listening on 127.0.0.1 and serving. Returns false when that fails.
    bool Listen();

    // Each waits until the condition holds or the timeout ends, and tells which.
    bool WaitForConnections(std::size_t count, std::chrono::milliseconds timeout);
    bool WaitForBytes(std::size_t connection, std::size_t count, std::chrono::milliseconds timeout);
    bool WaitForMessages(std::size_t connection, std::size_t count, std::chrono::milliseconds timeout);
    // True once the peer has closed the connection (or the server closed its end).
    bool WaitForEnd(std::size_t connection, std::chrono::milliseconds timeout);

    std::size_t Connections() const;
    std::vector<Arrival> Bytes(std::size_t connection) const;
    std::vector<Message> Messages(std::size_t connection) const;
    std::size_t ByteCount(std::size_t connection) const;
    bool Ended(std::size_t connection) const;

    // Closes the server's end of the connection and waits until that is done.
    void CloseConnection(std::size_t connection);

private:
    struct Connection {
        int socket = -1;
        bool ended = false;
        bool closeWanted = false;
        std::vector<Arrival> bytes;
    };

    void Watch(std::vector<int>& sockets) override;
    void Accepted(int socket) override;
    void Received(std::size_t position, const std::uint8_t* bytes, std::size_t count, Clock::time_point at) override;
    void EndedAt(std::size_t position) override;

    std::vector<Connection> connections;
    std::vector<std::size_t> owners;  // the connection of each socket Watch named
};
