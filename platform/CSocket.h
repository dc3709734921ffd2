#pragma once
// The robot link's TCP socket: created, connected within a bound (its name lookup
// included), written to with a time limit, shut down and closed. It never reads and
// never raises SIGPIPE. Results are 1 or 0, the reason in WSAGetLastError. The owner
// creates, connects and closes on one thread; while it is open one other thread may
// send and ask for UnacknowledgedBytes, and ShutDown wakes a send that waits.

#include "platform/ConnectFailure.h"
#include "platform/Sockets.h"
#include "platform/WinTypes.h"

#include <chrono>

class CSocket {
public:
    static constexpr DWORD DefaultConnectTimeout = ConnectBound.count();

    CSocket() = default;
    CSocket(const CSocket&) = delete;
    CSocket& operator=(const CSocket&) = delete;
    virtual ~CSocket();

    // Opens an IPv4 stream socket, bound to socketPort when it is not 0. Fails when the
    // socket is already open.
    BOOL Create(UINT socketPort = 0);

    // Connects to hostAddress, dotted IPv4 text or a host name (first IPv4 address), and
    // hostPort. An empty host, or a port outside 1 to 65535, fails without any lookup.
    BOOL Connect(const char16_t* hostAddress, UINT hostPort);
    // Why the last Connect failed; None after one that connected, or before any.
    ConnectFailure LastConnectFailure() const { return connectFailure; }

    // Shuts down both ways, which wakes a send that waits. Fails on a socket that is
    // not open.
    BOOL ShutDown();

    // Closes the socket. Harmless when it is not open.
    void Close();

    // Sends all length bytes, waiting for room in the send buffer no longer than timeout
    // in all, so a peer that stopped reading cannot hold the caller.
    // Returns length, or SOCKET_ERROR; the last error is ETIMEDOUT when the time ran out.
    int SendWithin(const void* buffer, int length, std::chrono::milliseconds timeout);
    // Bytes written that the peer has not yet acknowledged, or -1 when that is unknown.
    int UnacknowledgedBytes() const;

    // For tests: a bound shorter than ConnectBound, so a time-out is seen quickly.
    void SetConnectTimeout(DWORD milliseconds) { connectTimeout = milliseconds; }
    // For tests: whether Create and Close took, and the descriptor, to fill its send buffer.
    bool IsOpen() const { return handle != INVALID_SOCKET; }
    SOCKET Handle() const { return handle; }

private:
    SOCKET handle = INVALID_SOCKET;
    DWORD connectTimeout = DefaultConnectTimeout;
    ConnectFailure connectFailure = ConnectFailure::None;
};
