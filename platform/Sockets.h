#pragma once
// What the C library's socket interface lacks for the system's code: closing a socket
// by its own name and the calling thread's last socket error. The rest (socket, connect,
// send, recv, inet_addr, gethostbyname, htons) is the C library's, used as it is.

#include <netinet/in.h>  // INADDR_NONE, sockaddr_in
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

using SOCKET = int;

inline constexpr SOCKET INVALID_SOCKET = -1;
inline constexpr int SOCKET_ERROR = -1;

// The last error is errno, which is kept per thread and set by every failing socket call,
// so the system's own settings and the C library's failures read back the same way.
inline constexpr int WSAEINVAL = EINVAL;

// Closes the socket. Returns 0, or SOCKET_ERROR when it was not an open socket.
int closesocket(SOCKET socket);

int WSAGetLastError();
void WSASetLastError(int error);

// How long a connection attempt, its host name lookup included, may take before it
// counts as refused. A host that does not answer would otherwise hold the caller for
// about two minutes, a name server that does not answer for ten seconds and more.
inline constexpr std::chrono::milliseconds ConnectBound{3000};

// connect() that gives up at the deadline: 0 when connected, SOCKET_ERROR (with the
// last error set, ETIMEDOUT for a time-out; ConnectFailureOf reads it) otherwise. The
// socket stays blocking.
int ConnectWithin(SOCKET s, const sockaddr* address, socklen_t length, std::chrono::steady_clock::time_point deadline);
