/*
 * Gives plain sockets a close and a last error under the names the callers use, and a connect with
 * a time limit. ConnectWithin makes the socket non-blocking, starts the connect, waits in poll
 * until it settles or the deadline passes, then puts the flags back. Failures are reported through
 * errno.
 */
#include "platform/Sockets.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

int closesocket(SOCKET socket) {
    if (socket == INVALID_SOCKET) {
        errno = EBADF;
        return SOCKET_ERROR;
    }
    return ::close(socket) == 0 ? 0 : SOCKET_ERROR;
}

int WSAGetLastError() { return errno; }

void WSASetLastError(int error) { errno = error; }

int ConnectWithin(SOCKET s, const sockaddr* address, socklen_t length, std::chrono::steady_clock::time_point deadline) {
    const int flags = fcntl(s, F_GETFL);
    if (flags == -1 || fcntl(s, F_SETFL, flags | O_NONBLOCK) == -1)
        return SOCKET_ERROR;
    int result = connect(s, address, length) == 0 ? 0 : SOCKET_ERROR;
    // Any other error is final, and a connect that finishes at once needs no wait.
    if (result != 0 && errno == EINPROGRESS) {
        using Clock = std::chrono::steady_clock;
        for (;;) {
            // Rounded up, so the attempt never ends before its deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                errno = ETIMEDOUT;
                break;
            }
            pollfd waiting{s, POLLOUT, 0};
            const int ready = poll(&waiting, 1, static_cast<int>(left.count()));
            // A signal only interrupts the wait; the next round works out the time left afresh, so
            // interruptions do not extend it.
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0)
                break;
            if (ready == 0)
                continue;  // the deadline check above ends the wait
            // Poll returning says only that the attempt is over. SO_ERROR tells how it ended, with
            // 0 for connected.
            int failure = 0;
            socklen_t size = sizeof failure;
            if (getsockopt(s, SOL_SOCKET, SO_ERROR, &failure, &size) != 0)
                break;
            if (failure == 0)
                result = 0;
            else
                errno = failure;
            break;
        }
    }
    // Keep the connect's outcome in errno across the restore of the flags.
    const int saved = errno;
    fcntl(s, F_SETFL, flags);
    errno = saved;
    return result;
}
