#pragma once
// A robot that stopped reading: on 127.0.0.1, it accepts connections and never reads
// them, with the smallest receive buffer the system allows, so a client's sends soon
// find no room. FillSendBuffer then fills the client's own end until nothing more fits,
// so a test need not wait for the client's slow messages to do it.
//
// Not a ServingPeer: it serves nothing, so it has no thread; the test thread accepts.

#include "tests/support/Loopback.h"

#include <chrono>
#include <vector>

class StalledRobot {
public:
    StalledRobot() = default;
    StalledRobot(const StalledRobot&) = delete;
    StalledRobot& operator=(const StalledRobot&) = delete;
    ~StalledRobot();

    // Starts listening. Returns false when that fails.
    bool Listen();
    int Port() const { return listener.Port(); }

    // Waits for one more connection and keeps it open and unread.
    bool Accept(std::chrono::milliseconds timeout);

    // The client's end, in this process, of the last connection accepted; -1 when none.
    int ClientEnd() const;

    // Writes into the client's end until it takes no more. False when it never filled.
    static bool FillSendBuffer(int clientEnd);

private:
    LoopbackListener listener;
    std::vector<int> accepted;
};
