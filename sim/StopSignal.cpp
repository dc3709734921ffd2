#include "sim/StopSignal.h"

#include <fcntl.h>
#include <unistd.h>

StopSignal::StopSignal() {
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        pipeFds[0] = pipeFds[1] = -1;
}

StopSignal::~StopSignal() {
    for (int fd : pipeFds)
        if (fd >= 0)
            close(fd);
}

void StopSignal::Raise() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        raised.store(true);
    }
    changed.notify_all();
    if (pipeFds[1] >= 0) {
        const char byte = 1;
        // One byte is enough to keep the read end readable; a full pipe is fine too.
        [[maybe_unused]] const ssize_t ignored = write(pipeFds[1], &byte, 1);
    }
}

int StopSignal::WaitUntil(Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_until(lock, deadline, [this] { return raised.load(); }) ? 1 : 0;
}
