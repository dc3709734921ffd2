#include "platform/StageTrace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

int OpenTrace() {
    const char* path = std::getenv("TRUNDEL_RTSP_TRACE");
    if (path == nullptr || *path == '\0')
        return -1;
    return open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

int Trace() {
    static const int trace = OpenTrace();
    return trace;
}

}  // namespace

bool StageTracing() { return Trace() >= 0; }

void TraceStageLine(const char* line, int length) {
    // A failed write only loses a line of the measurement.
    if (Trace() >= 0 && length > 0)
        (void)!write(Trace(), line, static_cast<std::size_t>(length));
}
