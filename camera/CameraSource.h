#pragma once
// One camera road: connects to a camera, runs a receive thread that cuts whole JPEG
// pictures out of what the camera sends, has each decoded and shown, and records what
// the link does. The camera client holds one source for each dialect it speaks and
// starts the one that its address names: a new dialect is a new source, never a branch
// inside another source's loop.

#include "camera/CameraOutlet.h"

#include <cstdint>

class CameraSource {
public:
    CameraSource() = default;
    CameraSource(const CameraSource&) = delete;
    CameraSource& operator=(const CameraSource&) = delete;
    virtual ~CameraSource() = default;

    // Connects within ConnectBound and starts the receive thread. 1 when connected.
    // Called only while Busy() is false.
    virtual int Start(const char* address, std::int32_t port) = 0;
    // Ends the transfer and waits for the receive thread, within the road's bound.
    virtual void Stop() = 0;
    // Ends the receive thread at once, without Stop's pause: the client is going away.
    virtual void End() = 0;
    // A receive thread of an earlier Start has not been waited for yet.
    virtual bool Busy() const = 0;
};
