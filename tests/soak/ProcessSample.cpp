/*
 * Builds a snapshot by parsing the kernel's status text and counting directory entries. A figure
 * that cannot be read keeps its default of -1, which lets a caller tell failure from a real value.
 */
#include "tests/soak/ProcessSample.h"

#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <thread>

ProcessSample ProcessSample::Take() {
    ProcessSample sample;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr) {
            long long value = 0;
            if (std::sscanf(line, "VmRSS: %lld", &value) == 1)
                sample.rssKiB = value;
            else if (std::sscanf(line, "Threads: %lld", &value) == 1)
                sample.threads = value;
        }
        // Closed before the descriptors are counted, or this file would be counted too.
        std::fclose(status);
    }
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        std::int64_t entries = 0;
        while (const dirent* entry = ::readdir(folder))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                ++entries;
        ::closedir(folder);
        // With descriptors 0, 1 and 2 open, the listing shows four entries and the result is 3.
        sample.descriptors = entries - 1;  // the listing's own descriptor
    }
    return sample;
}

ProcessSample ProcessSample::TakeQuiet(std::int64_t threads, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    ProcessSample sample = Take();
    // At the deadline the last sample is returned even if it still has too many threads, so the
    // caller must compare.
    while (sample.threads > threads && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sample = Take();
    }
    return sample;
}

std::string ProcessSample::Describe() const {
    char text[128];
    std::snprintf(text, sizeof text, "rss %lld KiB, %lld descriptors, %lld threads", static_cast<long long>(rssKiB),
                  static_cast<long long>(descriptors), static_cast<long long>(threads));
    return text;
}
