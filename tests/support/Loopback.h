#pragma once
// What every peer of the tests' own shares: a listening socket on 127.0.0.1 on a port
// the system picks, ports that refuse or never answer, and, for a client that runs in
// this process, its end of an accepted connection, so a peer can wait until the
// client has read what was sent. Nothing here touches any address but loopback.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include <netinet/in.h>

sockaddr_in LoopbackAddress(int port);
// The local port a socket is bound to; 0 when there is none.
int BoundPort(int socket);
// A stream socket bound to 127.0.0.1 on a port the system picks, not listening: a
// connection to it is refused. -1 when that fails.
int BindLoopback();

// A port of 127.0.0.1 that is bound for the whole run and never listens: a connection
// is refused, and no peer of a test running beside this one can take the port.
int RefusingPort();

// Owns a listening socket on 127.0.0.1 and closes it when it goes.
class LoopbackListener {
public:
    LoopbackListener() = default;
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    ~LoopbackListener();

    // False when the socket cannot be made, bound or set listening.
    bool Listen(int backlog);
    bool Listening() const { return socket >= 0; }
    int Socket() const { return socket; }
    int Port() const { return port; }
    // A connection waiting to be taken, or -1 when none could be.
    int Accept() const;

private:
    int socket = -1;
    int port = 0;
};

// An eventfd that wakes a peer's serving thread out of poll(), to stop it or to have it
// look at a changed request.
class WakeEvent {
public:
    WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;
    ~WakeEvent();
    // -1 when the event could not be made; poll() then passes it over.
    int Fd() const { return fd; }
    void Wake() const;
    // Takes back the wakes so far, once poll() has seen them.
    void Clear() const;

private:
    int fd = -1;
};

// A port of 127.0.0.1 whose backlog is full, so a new connection gets no answer at
// all; the sockets that fill it are owned here.
class UnansweredPort {
public:
    UnansweredPort();
    UnansweredPort(const UnansweredPort&) = delete;
    UnansweredPort& operator=(const UnansweredPort&) = delete;
    ~UnansweredPort();
    int Port() const { return port; }

private:
    int socket = -1;
    int port = 0;
    std::vector<int> fillers;
};

// The client's end of an accepted connection, found among this process's descriptors.
class ClientEnd {
public:
    // None (Found() false) when the client is not in this process.
    explicit ClientEnd(int accepted);
    bool Found() const { return fd >= 0; }
    int Fd() const { return fd; }
    // Waits until the client's TCP has taken `sent` bytes in all and its receive queue
    // is empty, that is, until it has read everything sent so far. False at the
    // deadline, or when the descriptor is no longer that end.
    bool WaitRead(std::uint64_t sent, std::chrono::milliseconds timeout) const;

private:
    bool Is(int candidate) const;

    int fd = -1;
    sockaddr_in server{};
    sockaddr_in client{};
};
