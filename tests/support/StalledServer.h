#pragma once
// A peer on 127.0.0.1 that accepts connections and never reads them, with the smallest
// receive buffer the system allows: a client's sends soon find no room, as with a robot
// that stopped reading. FillSendBuffer then fills the client's own end until nothing more
// fits, so a test need not wait for the client's slow messages to do it.
//
// Used from the test thread only; it starts no thread.

#include <chrono>
#include <vector>

class StalledServer {
public:
    StalledServer() = default;
    StalledServer(const StalledServer&) = delete;
    StalledServer& operator=(const StalledServer&) = delete;
    ~StalledServer();

    // Starts listening. Returns false when that fails.
    bool Listen();
    int Port() const { return port; }

    // Waits for one more connection and keeps it open and unread.
    bool Accept(std::chrono::milliseconds timeout);

    // The socket of this process that is connected to this server (the client's end), or -1.
    int ClientEnd() const;

    // Writes into the client's end until it takes no more for a while. False when it
    // never filled.
    static bool FillSendBuffer(int clientEnd);

private:
    int listener = -1;
    int port = 0;
    std::vector<int> accepted;
};
