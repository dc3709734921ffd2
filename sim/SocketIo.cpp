/*
 * Wraps the system socket calls without keeping any state: descriptors are passed in and out.
 * OpenListener runs the loopback check itself before it makes a socket, and on success the caller
 * owns the descriptor. The two option setters ignore a failure, as the socket still works without
 * them.
 */
#include "sim/SocketIo.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// IPv4 in any of the C library's numeric spellings (127.0.0.1, 127.1, 0x7f.1,
// 2130706433); nothing else, since inet_aton would take a text with trailing words.
bool ParseIpv4(const std::string& address, in_addr* v4) {
    if (address.empty() || address.find_first_not_of("0123456789abcdefABCDEFxX.") != std::string::npos)
        return false;
    return inet_aton(address.c_str(), v4) != 0;
}

}  // namespace

int SocketIo::IsLoopbackAddress(const std::string& address) {
    in_addr v4{};
    if (ParseIpv4(address, &v4))
        return (ntohl(v4.s_addr) >> 24) == 127 ? 1 : 0;
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6) ? 1 : 0;
    return 0;
}

int SocketIo::OpenListener(const std::string& address, int port, int* fd, int* boundPort, std::string* error) {
    if (!IsLoopbackAddress(address)) {
        *error = address + " is not a loopback address (127.0.0.0/8 or ::1)";
        return 0;
    }
    // Must come before the cast to 16 bits, where 65536 would wrap to 0 and mean any free port.
    if (port < 0 || port > 65535) {
        *error = "port " + std::to_string(port) + " is out of range";
        return 0;
    }
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_INET;
    // A colon is enough to tell the families apart, since the address has already parsed as one of
    // them and ParseIpv4 admits no colon.
    if (address.find(':') == std::string::npos) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(std::uint16_t(port));
        ParseIpv4(address, &v4->sin_addr);
        length = sizeof(sockaddr_in);
    } else {
        family = AF_INET6;
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(std::uint16_t(port));
        inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr);
        length = sizeof(sockaddr_in6);
    }
    const int s = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        *error = std::string("socket: ") + std::strerror(errno);
        return 0;
    }
    const int on = 1;
    // Lets a restarted simulator take its fixed port while old connections linger.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The message is built before close, which could overwrite errno.
    if (bind(s, reinterpret_cast<sockaddr*>(&storage), length) != 0 || listen(s, 16) != 0) {
        *error = address + ":" + std::to_string(port) + ": " + std::strerror(errno);
        close(s);
        return 0;
    }
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    // Reads the port back from the socket, because with port 0 the system chose it.
    getsockname(s, reinterpret_cast<sockaddr*>(&bound), &boundLength);
    *boundPort = family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port)
                                   : ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    *fd = s;
    return 1;
}

// send may take only part of the data, so the loop moves on by what was taken. After a return of 0
// some bytes may already have gone out, which leaves the peer in the middle of a message. A length
// of 0 returns 1 without a send.
int SocketIo::SendAll(int fd, const void* data, std::size_t length) {
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t sent = send(fd, p, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return 0;
        p += sent;
        length -= std::size_t(sent);
    }
    return 1;
}

void SocketIo::SetNoDelay(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void SocketIo::SetSendTimeout(int fd, int milliseconds) {
    // Splits into seconds and microseconds: 2500 gives 2 and 500000. A value of 0 means no time
    // limit.
    timeval timeout{milliseconds / 1000, (milliseconds % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}
