#pragma once
// Where the camera client's receive thread sends each assembled frame: to the frame
// decoder, then to the display surface. The client holds one of these; this base
// calls the real decoder and display, and a test puts its own in its place to see
// exactly which bytes would be decoded and which picture size would be shown.

#include "platform/Gdi.h"

#include <cstddef>
#include <cstdint>

class FrameOutput {
public:
    FrameOutput() = default;
    FrameOutput(const FrameOutput&) = delete;
    FrameOutput& operator=(const FrameOutput&) = delete;
    virtual ~FrameOutput() = default;

    // DecodeJpegFromMemory: writes at most capacity bytes of rows into rgbFrame.
    virtual int Decode(unsigned char* rgbFrame, std::int32_t* width, std::int32_t* height,
                       unsigned char* jpegData, std::int32_t jpegLength, std::size_t capacity);

    // ShowFrame: reads nothing beyond areaBytes of rgbFrame.
    virtual void Show(HDC windowDc, const unsigned char* rgbFrame, std::int32_t width, std::int32_t height,
                      std::size_t areaBytes);
};
