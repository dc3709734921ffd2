#pragma once
// What a long run watches of its own process, read from /proc/self: resident memory,
// open descriptors and threads. Taken at quiet moments (no connection half made), two
// samples of a client that leaks nothing agree, up to the allocator's slack in memory.

#include <chrono>
#include <cstdint>
#include <string>

struct ProcessSample {
    std::int64_t rssKiB = -1;       // VmRSS
    std::int64_t descriptors = -1;  // entries of /proc/self/fd, not counting the one that lists them
    std::int64_t threads = -1;      // Threads

    static ProcessSample Take();
    // A thread that was joined may still be counted for a moment while the kernel
    // finishes its exit: waits until no more than `threads` are counted, or the
    // patience ends, then takes the sample.
    static ProcessSample TakeQuiet(std::int64_t threads, std::chrono::milliseconds patience);
    std::string Describe() const;
};
