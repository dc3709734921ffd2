#pragma once
// Decodes a JPEG with libjpeg for the tests, the way a reader of the camera would:
// errors come back as a result, not as an exit, and warnings (such as data that end
// early) are counted.

#include <cstdint>
#include <vector>

struct DecodedPicture {
    int width = 0;
    int height = 0;
    int components = 0;
    int warnings = 0;
    std::vector<std::uint8_t> pixels;
};

// Returns 1 when libjpeg decoded the picture to its last row, 0 when it raised an error.
int DecodeTestJpeg(const std::uint8_t* data, std::size_t length, DecodedPicture* picture);
inline int DecodeTestJpeg(const std::vector<std::uint8_t>& jpeg, DecodedPicture* picture) {
    return DecodeTestJpeg(jpeg.data(), jpeg.size(), picture);
}
