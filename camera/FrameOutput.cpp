#include "camera/FrameOutput.h"

#include "camera/DibSurface.h"
#include "camera/FrameDecoder.h"
#include "camera/ScaledBlock.h"

int FrameOutput::Decode(unsigned char* rgbFrame, std::int32_t* width, std::int32_t* height, unsigned char* jpegData,
                        std::int32_t jpegLength, std::size_t capacity) {
    return DecodeJpegTopLeft(rgbFrame, width, height, jpegData, jpegLength, capacity, ShownCutRight, ShownCutBottom);
}

int FrameOutput::DecodeWhole(unsigned char* rgbFrame, std::int32_t* width, std::int32_t* height,
                             std::int32_t* components, unsigned char* jpegData, std::int32_t jpegLength,
                             std::size_t capacity) {
    return DecodeJpegFromMemory(rgbFrame, width, height, jpegData, jpegLength, capacity, components);
}

void FrameOutput::Show(HDC windowDc, const unsigned char* rgbFrame, std::int32_t width, std::int32_t height,
                       std::size_t areaBytes) {
    ShowFrame(windowDc, rgbFrame, width, height, areaBytes);
}

int FrameOutput::DecodeSized(RgbArea& area, ScaledPicture* picture, unsigned char* jpegData, std::int32_t jpegLength) {
    return DecodeJpegCovering(area, picture, jpegData, jpegLength, BlockWidth, BlockHeight);
}

void FrameOutput::ShowScaled(HDC windowDc, const unsigned char* frame, const ScaledPicture& picture,
                             std::size_t areaBytes) {
    const BlockFit fit = FitInBlock(picture.fullWidth, picture.fullHeight);
    ShowFrameScaled(windowDc, frame, picture.width, picture.height, picture.components, areaBytes, &fit);
}
