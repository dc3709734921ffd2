#include "platform/Sockets.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>

int closesocket(SOCKET socket) {
    if (socket == INVALID_SOCKET) {
        errno = EBADF;
        return SOCKET_ERROR;
    }
    return ::close(socket) == 0 ? 0 : SOCKET_ERROR;
}

int WSAGetLastError() {
    return errno;
}

void WSASetLastError(int error) {
    errno = error;
}

int ConnectWithin(SOCKET s, const sockaddr* address, socklen_t length, int milliseconds) {
    const int flags = fcntl(s, F_GETFL);
    if (flags == -1 || fcntl(s, F_SETFL, flags | O_NONBLOCK) == -1)
        return SOCKET_ERROR;
    int result = 0;
    if (connect(s, address, length) != 0) {
        result = SOCKET_ERROR;
        if (errno == EINPROGRESS) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
            pollfd waiting{s, POLLOUT, 0};
            int ready = 0;
            for (;;) {
                // Rounded up: a wait cut down to whole milliseconds would give up before
                // the deadline. A wake-up before it (a signal) waits again for the rest.
                const auto now = std::chrono::steady_clock::now();
                if (now >= deadline) {
                    ready = 0;
                    break;
                }
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
                ready = poll(&waiting, 1, static_cast<int>(left.count()));
                if (ready > 0 || (ready < 0 && errno != EINTR))
                    break;
            }
            int error = 0;
            socklen_t size = sizeof error;
            if (ready == 0) {
                errno = ETIMEDOUT;
            } else if (ready > 0 && getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) == 0) {
                if (error == 0)
                    result = 0;
                else
                    errno = error;
            }
        }
    }
    // Keep the connect's outcome in errno across the restore of the flags.
    const int saved = errno;
    fcntl(s, F_SETFL, flags);
    errno = saved;
    return result;
}
