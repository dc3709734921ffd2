#pragma once
// A name server that never answers, for lookups that must give up at their deadline.
// Meant for a forked child (ChildProcess): it moves the calling process into a network
// namespace with only loopback up and a mount namespace of its own, in which /etc/resolv.conf names 127.0.0.1 alone and host names
// are looked up in /etc/hosts and then by DNS, and binds 127.0.0.1:53 (UDP), where
// queries arrive and are never answered. No query can go anywhere but loopback.

#include <string>

class SilentNameServer {
public:
    SilentNameServer() = default;
    SilentNameServer(const SilentNameServer&) = delete;
    SilentNameServer& operator=(const SilentNameServer&) = delete;
    ~SilentNameServer();

    // Empty when the name server is in place; otherwise why it cannot be (for a skip).
    std::string Enter();
    // True when at least one query has come in.
    bool Asked() const;

private:
    int socket = -1;
};

// The same silent name server for another process, while this one stays in its network:
// it binds port 53 (UDP) of an address of loopback's own, 127.x.y.z picked at random, so
// that tests running at once each have theirs. The process that is to use it calls
// UseNameServerAt in a child with a single thread (after fork, before exec).
class SilentLoopbackNameServer {
public:
    SilentLoopbackNameServer() = default;
    SilentLoopbackNameServer(const SilentLoopbackNameServer&) = delete;
    SilentLoopbackNameServer& operator=(const SilentLoopbackNameServer&) = delete;
    ~SilentLoopbackNameServer();

    // Empty when it listens; otherwise why it cannot (for a skip).
    std::string Listen();
    std::string Address() const { return address; }
    bool Asked() const;

private:
    int socket = -1;
    std::string address;
};

// Makes this process (single-threaded) ask only the name server at address, with the
// resolver's options ("timeout:2 attempts:1"), in a mount namespace of its own; host
// names are looked up in /etc/hosts and then by DNS. Empty when in place, else why not.
std::string UseNameServerAt(const std::string& address, const std::string& options);

// Makes this process look host names up in /etc/hosts alone, in a mount namespace of its
// own whose /etc/hosts names localhost only: any other name is unknown at once, and no
// query leaves the process. Call it while the process has a single thread (first thing
// in main). Empty when in place; otherwise why it cannot be (for a skip).
std::string LookUpNamesInHostsFileOnly();

// The exit code by which a child says that it could not set the name server up.
inline constexpr int NoPrivateNameServer = 77;
