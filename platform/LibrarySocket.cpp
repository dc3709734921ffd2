#include "platform/LibrarySocket.h"

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

namespace {

bool IsTcpSocket(int fd) {
    struct stat info = {};
    if (fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode))
        return false;
    int type = 0, protocol = 0;
    socklen_t length = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
        return false;
    length = sizeof protocol;
    return getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &length) == 0 && protocol == IPPROTO_TCP;
}

int PeerPort(int fd) {
    sockaddr_storage peer = {};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return -1;
    if (peer.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&peer)->sin_port);
    if (peer.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_port);
    return -1;
}

}  // namespace

std::vector<int> OpenTcpSockets() {
    std::vector<int> sockets;
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr)
        return sockets;
    const int own = dirfd(folder);
    while (const dirent* entry = readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == own || fd < 0)
            continue;
        if (IsTcpSocket(static_cast<int>(fd)))
            sockets.push_back(static_cast<int>(fd));
    }
    closedir(folder);
    std::sort(sockets.begin(), sockets.end());
    return sockets;
}

int NewSocketToPort(const std::vector<int>& before, const std::vector<int>& after, int port) {
    int found = -1;
    for (const int fd : after) {
        if (std::binary_search(before.begin(), before.end(), fd) || PeerPort(fd) != port)
            continue;
        if (found >= 0)
            return -1;
        found = fd;
    }
    return found;
}

void AckAtOnce(int socket) {
    if (socket < 0)
        return;
    const int on = 1;
    (void)setsockopt(socket, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

int PeekWaiting(int socket, unsigned char* into, int most) {
    if (socket < 0 || most <= 0)
        return 0;
    const ssize_t got = recv(socket, into, static_cast<std::size_t>(most), MSG_PEEK | MSG_DONTWAIT);
    return got > 0 ? static_cast<int>(got) : 0;
}
