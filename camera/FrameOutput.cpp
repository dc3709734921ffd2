#include "camera/FrameOutput.h"

#include "camera/DibSurface.h"
#include "camera/FrameDecoder.h"

int FrameOutput::Decode(unsigned char* rgbFrame, std::int32_t* width, std::int32_t* height,
                        unsigned char* jpegData, std::int32_t jpegLength, std::size_t capacity) {
    return DecodeJpegFromMemory(rgbFrame, width, height, jpegData, jpegLength, capacity);
}

void FrameOutput::Show(HDC windowDc, const unsigned char* rgbFrame, std::int32_t width, std::int32_t height,
                       std::size_t areaBytes) {
    ShowFrame(windowDc, rgbFrame, width, height, areaBytes);
}
