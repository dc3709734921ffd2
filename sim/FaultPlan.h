#pragma once
// Which faults the camera puts into each client's stream; every count 0 means off.
// Frames are numbered from 1 for each client.

struct FaultPlan {
    int dropAfter = 0;      // close the connection once this many frames are out
    int garbageEvery = 0;   // a chunk of noise before every Nth frame
    int oversizeEvery = 0;  // every Nth frame too large for the console's frame area
    int truncateEvery = 0;  // every Nth frame's JPEG cut short

    static bool Every(int every, long frame) { return every > 0 && frame % every == 0; }
    bool GarbageBefore(long frame) const { return Every(garbageEvery, frame); }
    // An oversized frame is sent whole: it is not also cut short.
    bool Oversize(long frame) const { return Every(oversizeEvery, frame); }
    bool Truncate(long frame) const { return !Oversize(frame) && Every(truncateEvery, frame); }
    bool DropAfter(long frame) const { return dropAfter > 0 && frame >= dropAfter; }
};
