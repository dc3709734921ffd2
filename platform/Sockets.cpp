#include "platform/Sockets.h"

#include <unistd.h>

int closesocket(SOCKET socket) {
    return ::close(socket) == 0 ? 0 : SOCKET_ERROR;
}

int WSAGetLastError() {
    return errno;
}

void WSASetLastError(int error) {
    errno = error;
}
