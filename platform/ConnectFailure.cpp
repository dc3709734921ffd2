#include "platform/ConnectFailure.h"

#include "platform/Sockets.h"

ConnectFailure ConnectFailureOf(int lastError) {
    switch (lastError) {
    case ECONNREFUSED: return ConnectFailure::Refused;
    case ETIMEDOUT: return ConnectFailure::TimedOut;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN: return ConnectFailure::Unreachable;
    default: return ConnectFailure::Other;
    }
}

ConnectFailure LookupFailureOf(int lastError) {
    // EAGAIN: earlier lookups are all still waiting for a name server that does not answer.
    if (lastError == ETIMEDOUT || lastError == EAGAIN)
        return ConnectFailure::TimedOut;
    return ConnectFailure::NoSuchHost;
}
