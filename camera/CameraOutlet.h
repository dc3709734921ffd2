#pragma once
// Where every camera road sends what it receives: the decoder and display (FrameOutput),
// the window's drawing context, the picture listener, and the status record. The camera
// client owns it and changes it only while no receive thread runs, so the receive
// threads read it without a lock.

#include "camera/FrameOutput.h"
#include "camera/PictureListener.h"
#include "camera/StreamStatus.h"
#include "platform/Gdi.h"

#include <cstddef>
#include <cstdint>

struct CameraOutlet {
    HDC windowDc = nullptr;
    FrameOutput* output = nullptr;
    PictureListener* listener = nullptr;
    StreamStatus* status = nullptr;

    // Hands a decoded picture to the listener, if there is one: the JPEG found in bytes
    // (start-of-image to end-of-image; nothing is handed when there is none) and the
    // whole decoded frame.
    void TellListener(const unsigned char* bytes, std::size_t count, const unsigned char* rgb, std::int32_t width,
                      std::int32_t height, StreamStatus::Clock::time_point arrived) const;
};
