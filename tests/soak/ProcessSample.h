#pragma once
// What a long run watches of its own process, read from /proc/self: resident memory,
// open descriptors and threads. Taken at quiet moments (no connection half made), two
// samples of a client that leaks nothing agree, up to the allocator's slack in memory.

#include <cstdint>
#include <string>

struct ProcessSample {
    std::int64_t rssKiB = -1;      // VmRSS
    std::int64_t descriptors = -1; // entries of /proc/self/fd, not counting the one that lists them
    std::int64_t threads = -1;     // Threads

    static ProcessSample Take();
    std::string Describe() const;
};
