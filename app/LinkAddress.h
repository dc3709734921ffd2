#pragma once
// A link's host and port as the settings hold them, and how the console names them to
// the user: "HOST:PORT", or a camera URL as it stands (never its password).

#include "platform/CString.h"

#include <cstdint>

struct LinkAddress {
    CString host;
    std::int32_t port = 0;
};

// "HOST:PORT"; with markPort, a port that no connection can be made to is followed by
// " (port out of range)". A host text that is an http:// URL is given alone.
CString AddressText(const LinkAddress& address, bool markPort = true);
