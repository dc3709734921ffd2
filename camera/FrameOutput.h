#pragma once
// Where the camera client's receive threads send each assembled frame: to the frame
// decoder, then to the display surface (the DCS900 road's fixed area and top-left
// crop, or the HTTP road's growing area and scaled block). The client holds one of
// these; this base calls the real decoder and display, and a test puts its own in its
// place to see exactly which bytes would be decoded and which picture size shown.

#include "platform/Gdi.h"

class RgbArea;
struct ScaledPicture;

#include <cstddef>
#include <cstdint>

class FrameOutput {
public:
    FrameOutput() = default;
    FrameOutput(const FrameOutput&) = delete;
    FrameOutput& operator=(const FrameOutput&) = delete;
    virtual ~FrameOutput() = default;

    // DecodeJpegTopLeft, as far as Show shows (80 columns and 20 rows less): writes at
    // most capacity bytes of rows into rgbFrame.
    virtual int Decode(unsigned char* rgbFrame, std::int32_t* width, std::int32_t* height, unsigned char* jpegData,
                       std::int32_t jpegLength, std::size_t capacity);

    // DecodeJpegFromMemory, every row and column of the picture: what Decode does, with the
    // same outcome and the same lines on standard error, for when the whole picture is
    // shown elsewhere too (the picture window). components: the bytes a pixel.
    virtual int DecodeWhole(unsigned char* rgbFrame, std::int32_t* width, std::int32_t* height,
                            std::int32_t* components, unsigned char* jpegData, std::int32_t jpegLength,
                            std::size_t capacity);

    // ShowFrame: reads nothing beyond areaBytes of rgbFrame.
    virtual void Show(HDC windowDc, const unsigned char* rgbFrame, std::int32_t width, std::int32_t height,
                      std::size_t areaBytes);

    // DecodeJpegCovering the block: a picture of any size up to the area's ceiling, at
    // the smallest scale that covers its place in the block.
    virtual int DecodeSized(RgbArea& area, ScaledPicture* picture, unsigned char* jpegData, std::int32_t jpegLength);

    // ShowFrameScaled: the decoded picture scaled into its place in the block (that of
    // its whole size).
    virtual void ShowScaled(HDC windowDc, const unsigned char* frame, const ScaledPicture& picture,
                            std::size_t areaBytes);
};
