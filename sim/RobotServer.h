#pragma once
// The robot's command port: a TCP server that reads each connection's stream in
// 2-byte messages, decodes them and drives the shared robot with the valid ones.
// Invalid messages are counted, reported and otherwise ignored. One thread polls the
// listening socket and every connection (at most MaxConnections at a time); the
// robot never writes anything back. A connection that sends nothing for IdleLimit is
// closed, since a console sends every 120 ms: idle ones would otherwise hold every
// place for ever. A connection beyond MaxConnections is closed at once; both say why
// on the report stream.

#include "sim/CsvLog.h"
#include "sim/SharedRobot.h"
#include "sim/StopSignal.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

class RobotServer {
public:
    static constexpr int MaxConnections = 8;
    static constexpr std::chrono::milliseconds IdleLimit{5000};

    // log may be null (no CSV) and must outlive the server. report may be null
    // (silent) or a stream for one line per connection event and invalid message.
    RobotServer(SharedRobot& robot, CsvLog* log, std::FILE* report);
    RobotServer(const RobotServer&) = delete;
    RobotServer& operator=(const RobotServer&) = delete;
    virtual ~RobotServer() { Stop(); }

    // Listens on address:port and starts the server thread. Returns 1, or 0 with a
    // message in error.
    int Start(const std::string& address, int port, std::string* error);
    // Ends the thread and closes every socket; waits for the thread. Idempotent.
    void Stop();
    int Port() const { return boundPort; }
    // For tests: a shorter idle limit; before Start.
    void SetIdleLimit(std::chrono::milliseconds limit) { idleLimit = limit; }

    long BytesReceived() const { return bytesReceived.load(); }  // for tests
    long Messages() const { return messages.load(); }
    long InvalidMessages() const { return invalidMessages.load(); }
    long Connections() const { return connections.load(); }

private:
    struct Connection {
        int fd = -1;
        long number = 0;
        bool hasOddByte = false;
        std::uint8_t oddByte = 0;
        std::chrono::steady_clock::time_point lastHeard;
    };

    void Loop();
    void Accept();
    // Returns 0 when the connection ended.
    int ReadFrom(Connection& connection);
    void Handle(Connection& connection, std::uint8_t first, std::uint8_t second, double time);
    void CloseIdle();

    SharedRobot& robot;
    CsvLog* log;
    std::FILE* report;
    StopSignal stop;
    std::thread thread;
    int listenFd = -1;
    int boundPort = 0;
    std::chrono::milliseconds idleLimit = IdleLimit;
    std::vector<Connection> open;
    std::atomic<long> bytesReceived{0};
    std::atomic<long> messages{0};
    std::atomic<long> invalidMessages{0};
    std::atomic<long> connections{0};
};
