#include "tests/support/SilentNameServerFixture.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

namespace {

// Reads errno, so it has to come before another call can change it.
std::string Why(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// A temporary file with text, bound over target in this mount namespace.
std::string BindOver(const char* target, const std::string& text) {
    // A writable array, because mkstemp fills in the X's.
    char path[] = "/tmp/trundel-resolver-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0)
        return Why("mkstemp");
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    std::string failure;
    if (!written)
        failure = Why("write");
    else if (::mount(path, target, nullptr, MS_BIND, nullptr) != 0)
        failure = Why(target);
    ::unlink(path);  // the bind mount keeps the file's contents
    return failure;
}

bool LoopbackUp() {
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = probe >= 0 && ::ioctl(probe, SIOCGIFFLAGS, &request) == 0;
    // Added to the flags just read, so the interface keeps its others.
    request.ifr_flags |= IFF_UP;
    up = up && ::ioctl(probe, SIOCSIFFLAGS, &request) == 0;
    if (probe >= 0)
        ::close(probe);
    return up;
}

}  // namespace

SilentNameServer::~SilentNameServer() {
    if (socket >= 0)
        ::close(socket);
}

std::string SilentNameServer::Enter() {
    // A network of its own too, so that tests running at once each have their port 53.
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0)
        return Why("no private mount and network namespace");
    if (!LoopbackUp())
        return Why("cannot bring loopback up");
    // Mounts may be shared with the namespace they were copied from. Without this step, the files
    // bound below could show up in the rest of the system.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return Why("cannot make the mounts private");

    // Bound but never read: the queries queue up here, whereas a closed port would refuse them and
    // end the lookup early.
    socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(53);
    if (socket < 0 || ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return Why("cannot bind 127.0.0.1:53");

    // The resolver's own patience, five seconds twice over, is what the lookup must not wait for.
    if (std::string failure = BindOver("/etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:5 attempts:2\n");
        !failure.empty())
        return failure;
    return BindOver("/etc/nsswitch.conf", "hosts: files dns\n");
}

bool SilentNameServer::Asked() const {
    // A zero timeout looks without waiting. The query stays queued, so later calls still see it.
    pollfd waiting{socket, POLLIN, 0};
    return socket >= 0 && ::poll(&waiting, 1, 0) == 1;
}

SilentLoopbackNameServer::~SilentLoopbackNameServer() {
    if (socket >= 0)
        ::close(socket);
}

std::string SilentLoopbackNameServer::Listen() {
    std::random_device seed;
    std::mt19937 pick(seed());
    // A few tries: another test may hold the address picked.
    for (int attempt = 0; attempt < 8 && socket < 0; ++attempt) {
        const unsigned host = 0x7F000000u | (std::uniform_int_distribution<unsigned>(0x010000, 0xFFFFFE)(pick));
        const int candidate = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (candidate < 0)
            return Why("no socket");
        sockaddr_in bound{};
        bound.sin_family = AF_INET;
        bound.sin_addr.s_addr = htonl(host);
        bound.sin_port = htons(53);
        if (::bind(candidate, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0) {
            ::close(candidate);
            continue;
        }
        socket = candidate;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &bound.sin_addr, text, sizeof text);
        address = text;
    }
    return socket >= 0 ? "" : Why("cannot bind port 53 of loopback");
}

bool SilentLoopbackNameServer::Asked() const {
    pollfd waiting{socket, POLLIN, 0};
    return socket >= 0 && ::poll(&waiting, 1, 0) == 1;
}

std::string UseNameServerAt(const std::string& address, const std::string& options) {
    if (::unshare(CLONE_NEWNS) != 0)
        return Why("no private mount namespace");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return Why("cannot make the mounts private");
    if (std::string failure = BindOver("/etc/resolv.conf", "nameserver " + address + "\noptions " + options + "\n");
        !failure.empty())
        return failure;
    return BindOver("/etc/nsswitch.conf", "hosts: files dns\n");
}

// Takes no network namespace, so the process keeps its ordinary network and only its lookups
// change.
std::string LookUpNamesInHostsFileOnly() {
    if (::unshare(CLONE_NEWNS) != 0)
        return Why("no private mount namespace");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return Why("cannot make the mounts private");
    if (std::string failure = BindOver("/etc/hosts", "127.0.0.1 localhost\n"); !failure.empty())
        return failure;
    return BindOver("/etc/nsswitch.conf", "hosts: files\n");
}
