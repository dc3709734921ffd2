#include "robot/DeliveryWatch.h"

bool DeliveryWatch::Note(Clock::time_point now, bool failed, int written, int unacknowledged) {
    if (failed)
        lost = true;
    if (written > 0)
        writtenTotal += written;
    if (unacknowledged <= 0) {
        // Nothing waits, or nothing can be told: the robot has not been seen to fall behind.
        lastProgress = now;
        acknowledged = writtenTotal;
    } else if (writtenTotal - unacknowledged > acknowledged) {
        acknowledged = writtenTotal - unacknowledged;
        lastProgress = now;
    }
    if (now - lastProgress >= TakeLimit)
        lost = true;
    return lost;
}
