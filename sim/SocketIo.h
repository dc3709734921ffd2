#pragma once
// The few socket operations both servers share: the loopback-only address check, a
// listening socket on a loopback address, and a send that writes a whole buffer.
// Nothing here connects anywhere.

#include <cstddef>
#include <string>

class SocketIo {
public:
    // 1 for a numeric address in 127.0.0.0/8, in any spelling the C library reads
    // (127.1 too), or ::1; 0 for anything else, host names included, so that the
    // simulator can never be reached from a network.
    static int IsLoopbackAddress(const std::string& address);

    // Opens a listening TCP socket on address:port (port 0: any free port). Returns 1
    // with the socket and the port bound, or 0 with a message in error.
    static int OpenListener(const std::string& address, int port, int* fd, int* boundPort, std::string* error);

    // Sends all length bytes, never raising SIGPIPE. Returns 1, or 0 when the peer
    // went away, the send timed out or the socket was shut down.
    static int SendAll(int fd, const void* data, std::size_t length);

    // Sends each write at once instead of waiting to merge it with the next one.
    static void SetNoDelay(int fd);
    // Bounds how long one send may block on a peer that stopped reading.
    static void SetSendTimeout(int fd, int milliseconds);
};
