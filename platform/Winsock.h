#pragma once
// What the camera client needs of sockets beyond the POSIX calls it makes itself:
// the socket handle type and its two failure values, closing a socket, the calling
// thread's last error, and a connection attempt with a deadline. The last error is
// errno: the thread's own, and the same value the POSIX calls leave behind.

#include <netinet/in.h>  // INADDR_NONE, sockaddr_in
#include <sys/socket.h>

#include <cerrno>

using SOCKET = int;
inline constexpr SOCKET INVALID_SOCKET = -1;
inline constexpr int SOCKET_ERROR = -1;
inline constexpr int WSAEINVAL = EINVAL;

// Closes the socket; harmless on INVALID_SOCKET. Returns 0, or SOCKET_ERROR.
int closesocket(SOCKET s);

void WSASetLastError(int error);
int WSAGetLastError();

// How long a connection attempt may take before it counts as refused. A host that
// does not answer would otherwise hold the caller for about two minutes.
inline constexpr int ConnectTimeoutMs = 3000;

// connect() that gives up after milliseconds: 0 when connected, SOCKET_ERROR (with
// the last error set, ETIMEDOUT for a time-out) otherwise. The socket stays blocking.
int ConnectWithin(SOCKET s, const sockaddr* address, socklen_t length, int milliseconds = ConnectTimeoutMs);
