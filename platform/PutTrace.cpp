#include "platform/PutTrace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

int OpenTraceNamedBy(const char* variable) {
    const char* path = std::getenv(variable);
    if (path == nullptr || *path == '\0')
        return -1;
    return open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

void TracePicturePut() {
    static const int trace = OpenTraceNamedBy("TRUNDEL_PUT_TRACE");
    if (trace < 0)
        return;
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char line[32];
    const int length =
        std::snprintf(line, sizeof line, "%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    // One write a line, so a console that is killed leaves every put before it; a
    // failed write only loses a line of the measurement.
    if (length > 0)
        (void)!write(trace, line, static_cast<std::size_t>(length));
}
