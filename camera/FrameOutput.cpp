/*
 * Forwards each virtual call, arguments unchanged, to a free function that decodes or draws, and
 * keeps no state of its own.
 */
#include "camera/FrameOutput.h"

#include "camera/DibSurface.h"
#include "camera/FrameDecoder.h"
#include "camera/ScaledBlock.h"

int FrameOutput::Decode(unsigned char* rgbFrame, std::int32_t* width, std::int32_t* height, unsigned char* jpegData,
                        std::int32_t jpegLength, std::size_t capacity) {
    return DecodeJpegFromMemory(rgbFrame, width, height, jpegData, jpegLength, capacity);
}

void FrameOutput::Show(HDC windowDc, const unsigned char* rgbFrame, std::int32_t width, std::int32_t height,
                       std::size_t areaBytes) {
    ShowFrame(windowDc, rgbFrame, width, height, areaBytes);
}

// The area may grow in this call, so take its data pointer and byte count afterwards, and only
// when the result is 1.
int FrameOutput::DecodeSized(RgbArea& area, std::int32_t* width, std::int32_t* height, std::int32_t* components,
                             unsigned char* jpegData, std::int32_t jpegLength) {
    return DecodeJpegToArea(area, width, height, components, jpegData, jpegLength);
}

// Pass the components that DecodeSized gave for this picture: they set the bytes a pixel.
void FrameOutput::ShowScaled(HDC windowDc, const unsigned char* frame, std::int32_t width, std::int32_t height,
                             int components, std::size_t areaBytes) {
    ShowFrameScaled(windowDc, frame, width, height, components, areaBytes);
}
