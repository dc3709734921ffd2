#include "platform/StageTrace.h"

#include "platform/PutTrace.h"

#include <unistd.h>

#include <cstddef>

namespace {

int Trace() {
    static const int trace = OpenTraceNamedBy("TRUNDEL_RTSP_TRACE");
    return trace;
}

}  // namespace

bool StageTracing() { return Trace() >= 0; }

void TraceStageLine(const char* line, int length) {
    // A failed write only loses a line of the measurement.
    if (Trace() >= 0 && length > 0)
        (void)!write(Trace(), line, static_cast<std::size_t>(length));
}
