#pragma once
// A blocking TCP stream socket in the shape of the class library's socket object:
// constructed unopened, then created, connected to a host text and a port, written to,
// shut down and closed. It never reads. Results are 1 for success and 0 for failure;
// the reason is left in the thread's last error (WSAGetLastError).
//
// A connection attempt waits for its outcome, but never longer than the connect time-out,
// which the host name lookup counts against too: a host or a name server that does not
// answer would otherwise block the caller for seconds or minutes. An attempt that runs
// out of time fails as a refused one does (last error ETIMEDOUT). LastConnectFailure
// tells which way the last attempt failed.
//
// Sends never raise SIGPIPE: a send to a peer that has gone fails and returns SOCKET_ERROR.
//
// Threads: the owner creates, connects and closes on one thread. While the socket stays
// open, one other thread may SendWithin and ask for UnacknowledgedBytes, and the
// owner may ShutDown, which wakes a send that waits; the owner waits for that thread to
// stop before it closes the socket.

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
    bool IsOpen() const { return handle != INVALID_SOCKET; }
    SOCKET Handle() const { return handle; }

private:

    SOCKET handle = INVALID_SOCKET;
    DWORD connectTimeout = DefaultConnectTimeout;
    ConnectFailure connectFailure = ConnectFailure::None;
};
