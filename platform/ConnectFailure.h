#pragma once
// Why a connection attempt failed, in the words the console shows the user. Each step
// of an attempt leaves its reason in the thread's last error; the step that failed
// knows which reading applies: a lookup's (LookUpHost) or a connect's (ConnectWithin).

#include <cstdint>

enum class ConnectFailure : std::uint8_t {
    None,
    Refused,         // nothing listens on the port
    TimedOut,        // no answer within the connect bound, from the host or the name server
    NoSuchHost,      // the name does not resolve (or there is no host text)
    PortOutOfRange,  // not 1 to 65535: nothing is tried
    Unreachable,     // no route to the network or the host
    Other,
};

// The reason of a failed ConnectWithin (or connect), from its last error.
ConnectFailure ConnectFailureOf(int lastError);
// The reason of a failed LookUpHost, from its last error.
ConnectFailure LookupFailureOf(int lastError);
// A TCP port that a connection can be made to.
inline constexpr bool PortInRange(std::int64_t port) { return port >= 1 && port <= 65535; }
