#pragma once
// Where the camera client's receive threads send each assembled frame: to the frame
// decoder, then to the display surface (the DCS900 road's fixed area and top-left
// crop, or the HTTP road's growing area and scaled block). The client holds one of
// these; this base calls the real decoder and display, and a test puts its own in its
// place to see exactly which bytes would be decoded and which picture size shown.

#include "platform/Gdi.h"

class RgbArea;

#include <cstddef>
#include <cstdint>

class FrameOutput {
public:
    FrameOutput() = default;
    FrameOutput(const FrameOutput&) = delete;
    FrameOutput& operator=(const FrameOutput&) = delete;
    virtual ~FrameOutput() = default;

    // DecodeJpegFromMemory: writes at most capacity bytes of rows into rgbFrame.
    virtual int Decode(unsigned char* rgbFrame, std::int32_t* width, std::int32_t* height, unsigned char* jpegData,
                       std::int32_t jpegLength, std::size_t capacity);

    // ShowFrame: reads nothing beyond areaBytes of rgbFrame.
    virtual void Show(HDC windowDc, const unsigned char* rgbFrame, std::int32_t width, std::int32_t height,
                      std::size_t areaBytes);

    // DecodeJpegToArea: a picture of any size up to the area's ceiling.
    virtual int DecodeSized(RgbArea& area, std::int32_t* width, std::int32_t* height, std::int32_t* components,
                            unsigned char* jpegData, std::int32_t jpegLength);

    // ShowFrameScaled: the whole picture scaled into the block.
    virtual void ShowScaled(HDC windowDc, const unsigned char* frame, std::int32_t width, std::int32_t height,
                            int components, std::size_t areaBytes);
};
