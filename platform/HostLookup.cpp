#include "platform/HostLookup.h"

#include "platform/Sockets.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace {

// What the caller and the worker share; whichever of them leaves last frees it.
struct Lookup {
    std::mutex lock;
    std::condition_variable answered;
    bool done = false;
    bool found = false;
    in_addr address{};
};

std::atomic<int> pending{0};

}  // namespace

bool SystemResolver(const char* name, in_addr* address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr)
        return false;
    *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return true;
}

bool LookUpHost(const char* host, in_addr* address, HostDeadline deadline, HostResolver resolve, DottedText reading) {
    if (host == nullptr || host[0] == '\0') {
        WSASetLastError(WSAEINVAL);
        return false;
    }
    if (::inet_pton(AF_INET, host, address) == 1)
        return true;
    // The C library's own reading of dotted text, which also takes shorter forms (127.1)
    // and stops at a blank; getaddrinfo takes such a text only when nothing follows.
    if (reading == DottedText::Whole) {
        if (std::strpbrk(host, " \t\n\v\f\r") == nullptr && ::inet_aton(host, address) != 0)
            return true;
    } else if (const in_addr_t dotted = ::inet_addr(host); dotted != INADDR_NONE) {
        address->s_addr = dotted;
        return true;
    }

    if (pending.fetch_add(1) >= MaxPendingLookups) {
        pending.fetch_sub(1);
        WSASetLastError(EAGAIN);
        return false;
    }
    auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup, name = std::string(host), resolve] {
            in_addr result{};
            const bool found = resolve(name.c_str(), &result);
            {
                const std::lock_guard guard(lookup->lock);
                lookup->done = true;
                lookup->found = found;
                lookup->address = result;
            }
            lookup->answered.notify_all();
            pending.fetch_sub(1);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the lookup fails as one that does not resolve.
        pending.fetch_sub(1);
        WSASetLastError(WSAEINVAL);
        return false;
    }

    std::unique_lock guard(lookup->lock);
    if (!lookup->answered.wait_until(guard, deadline, [&] { return lookup->done; })) {
        WSASetLastError(ETIMEDOUT);
        return false;
    }
    if (!lookup->found) {
        WSASetLastError(WSAEINVAL);
        return false;
    }
    *address = lookup->address;
    return true;
}
