#include "platform/CSocket.h"

#include "platform/CString.h"
#include "platform/HostLookup.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Fills address with the first IPv4 address of host and the port, by the deadline;
// None, or why not.
ConnectFailure ResolveHost(const char16_t* host, UINT port, sockaddr_in& address, HostDeadline deadline) {
    // Port 0 and ports above 65535 name no port a robot can listen on; a connection to
    // their low 16 bits would reach some other port.
    if (host == nullptr || host[0] == u'\0' || !PortInRange(port)) {
        WSASetLastError(WSAEINVAL);
        return host == nullptr || host[0] == u'\0' ? ConnectFailure::NoSuchHost : ConnectFailure::PortOutOfRange;
    }
    address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (!LookUpHost(ToUtf8(host).c_str(), &address.sin_addr, deadline))
        return LookupFailureOf(WSAGetLastError());
    return ConnectFailure::None;
}

}  // namespace

CSocket::~CSocket() { Close(); }

BOOL CSocket::Create(UINT socketPort) {
    if (handle != INVALID_SOCKET || socketPort > 65535) {
        WSASetLastError(WSAEINVAL);
        return FALSE;
    }
    const SOCKET created = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (created == INVALID_SOCKET)
        return FALSE;
    if (socketPort != 0) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        local.sin_port = htons(static_cast<std::uint16_t>(socketPort));
        if (::bind(created, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            const int error = WSAGetLastError();
            closesocket(created);
            WSASetLastError(error);
            return FALSE;
        }
    }
    handle = created;
    return TRUE;
}

BOOL CSocket::Connect(const char16_t* hostAddress, UINT hostPort) {
    if (handle == INVALID_SOCKET) {
        connectFailure = ConnectFailure::Other;
        WSASetLastError(EBADF);
        return FALSE;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(connectTimeout);
    sockaddr_in address{};
    connectFailure = ResolveHost(hostAddress, hostPort, address, deadline);
    if (connectFailure != ConnectFailure::None)
        return FALSE;

    const int result = ConnectWithin(handle, reinterpret_cast<sockaddr*>(&address), sizeof address, deadline);
    if (result != 0) {
        const int error = WSAGetLastError();
        connectFailure = ConnectFailureOf(error);
        WSASetLastError(error);
    }
    return result == 0 ? TRUE : FALSE;
}

BOOL CSocket::ShutDown() {
    if (handle == INVALID_SOCKET)
        return FALSE;
    return ::shutdown(handle, SHUT_RDWR) == 0 ? TRUE : FALSE;
}

void CSocket::Close() {
    if (handle == INVALID_SOCKET)
        return;
    closesocket(handle);  // the descriptor is gone whatever close reports
    handle = INVALID_SOCKET;
}

int CSocket::SendWithin(const void* buffer, int length, std::chrono::milliseconds timeout) {
    if (handle == INVALID_SOCKET || buffer == nullptr || length < 0) {
        WSASetLastError(handle == INVALID_SOCKET ? EBADF : WSAEINVAL);
        return SOCKET_ERROR;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeout;
    const char* bytes = static_cast<const char*>(buffer);
    int sent = 0;
    while (sent < length) {
        // Writing starts only once the socket reports room, which Linux does with a third
        // of the buffer free, so a short buffer goes whole rather than cut by a full one.
        // A reset or a shutdown wakes the wait too, and the send below reports it.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd waiting{handle, POLLOUT, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            WSASetLastError(ETIMEDOUT);
            return SOCKET_ERROR;
        }
        const ssize_t done =
            ::send(handle, bytes + sent, static_cast<size_t>(length - sent), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (done >= 0)
            sent += static_cast<int>(done);
        else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return SOCKET_ERROR;
    }
    return sent;
}

int CSocket::UnacknowledgedBytes() const {
    int queued = 0;
    if (handle == INVALID_SOCKET || ::ioctl(handle, SIOCOUTQ, &queued) != 0)
        return -1;
    return queued;
}
