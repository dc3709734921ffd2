#pragma once
// Compresses an RGB picture into a baseline JPEG in memory with libjpeg (the IJG 6b
// interface, library version 62: the same library the console decodes with).

#include <cstdint>
#include <vector>

class JpegEncoder {
public:
    // rgb holds width x height pixels, top row first, 3 bytes each. quality is 1..100.
    // Returns 1 and the whole JPEG in jpeg, or 0 (jpeg emptied) when libjpeg fails.
    static int Encode(const std::uint8_t* rgb, int width, int height, int quality, std::vector<std::uint8_t>* jpeg);
};
