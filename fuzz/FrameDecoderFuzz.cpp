// DecodeJpegFromMemory fed any bytes, where the camera client puts them: the JPEG lies
// in the 30000-byte frame area after the 51-byte header and is decoded into the
// 230400-byte RGB area. The same bytes then go to the decodes the console shows with:
// the camera road's top-left block, which must give the whole decode's outcome and
// size, and the http road's scaled decode into a growing area. Both areas end right before a page that may not be touched, so
// reading one byte past the data given or writing one byte past the RGB area faults,
// libjpeg's own reads and writes included. Leaks are checked by libFuzzer after every
// input that allocates.
#include "camera/FrameDecoder.h"
#include "camera/RgbArea.h"
#include "fuzz/GuardedArea.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t FrameAreaBytes = 30000;
constexpr std::size_t JpegOffset = 51;

[[noreturn]] void Fault(const char* what, int result, std::int32_t width, std::int32_t height) {
    std::fprintf(stderr, "frame decoder: %s (result %d, %d x %d)\n", what, result, width, height);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static GuardedArea rgbFrame(RgbFrameCapacity);
    static GuardedArea jpegRoom(FrameAreaBytes - JpegOffset);

    const std::size_t length = std::min(size, jpegRoom.Size());
    // At the very end of the room, so that a read past the last byte given faults. The
    // refill writes two bytes at the start, so the block always has two at least.
    unsigned char* jpegData = jpegRoom.End() - std::max<std::size_t>(length, 2);
    if (length > 0)
        std::memcpy(jpegData, data, length);

    std::int32_t width = -1;
    std::int32_t height = -1;
    const int result = DecodeJpegFromMemory(rgbFrame.Data(), &width, &height, jpegData,
                                            static_cast<std::int32_t>(length), rgbFrame.Size());
    if (result != 0 && result != 1)
        Fault("a result other than 1 or 0", result, width, height);
    if (result == 1 && (width <= 0 || height <= 0 ||
                        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > rgbFrame.Size()))
        Fault("a picture decoded whole that cannot have fit the area", result, width, height);

    // The whole decode may have written its end marker over the data's first bytes.
    if (length > 0)
        std::memcpy(jpegData, data, length);
    std::int32_t blockWidth = -1;
    std::int32_t blockHeight = -1;
    const int block = DecodeJpegTopLeft(rgbFrame.Data(), &blockWidth, &blockHeight, jpegData,
                                        static_cast<std::int32_t>(length), rgbFrame.Size(), 80, 20);
    if (block != result || (result == 1 && (blockWidth != width || blockHeight != height)))
        Fault("the top-left block's decode ended otherwise than the whole decode", block, blockWidth, blockHeight);

    if (length > 0)
        std::memcpy(jpegData, data, length);
    // A ceiling of a few megabytes keeps each input quick; the bound is the same code.
    static RgbArea area(std::size_t{1024} * 1024 * 3);
    ScaledPicture picture;
    const int scaled = DecodeJpegCovering(area, &picture, jpegData, static_cast<std::int32_t>(length), 240, 220);
    if (scaled == 1 &&
        (picture.width <= 0 || picture.height <= 0 ||
         std::uint64_t(picture.width) * std::uint64_t(picture.height) * std::uint64_t(picture.components) >
             area.Bytes() ||
         (picture.components != 1 && picture.components != 3)))
        Fault("a scaled picture that does not fit its area", scaled, picture.width, picture.height);
    return 0;
}
