#pragma once
// What the console's block must hold for a picture of any size, worked out here apart
// from the display's own code: a bare decode, the picture's place in the 240 x 220
// block, and each block pixel as the mean of the picture pixels under it. Compared
// with a window's pixels within a small tolerance.

#include "camera/FrameDecoder.h"
#include "platform/WindowSurface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace block {

struct Decoded {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

inline Decoded Decode(std::string jpeg) {
    Decoded picture;
    picture.rgb.resize(std::size_t{4096} * 4096 * 3);
    jpeg.append(2, '\0');
    std::int32_t w = 0, h = 0;
    EXPECT_EQ(DecodeJpegFromMemory(picture.rgb.data(), &w, &h, reinterpret_cast<unsigned char*>(jpeg.data()),
                                   static_cast<std::int32_t>(jpeg.size() - 2), picture.rgb.size()),
              1);
    picture.width = w;
    picture.height = h;
    picture.rgb.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    return picture;
}

// The block's pixels (0xFFRRGGBB), 240 x 220: the picture scaled to fit, centred, on background.
inline std::vector<std::uint32_t> Expected(const Decoded& picture, std::uint32_t background) {
    std::vector<std::uint32_t> pixels(240 * 220, background);
    const double scale = std::min(240.0 / picture.width, 220.0 / picture.height);
    const int fw = std::max(1, static_cast<int>(std::lround(picture.width * scale)));
    const int fh = std::max(1, static_cast<int>(std::lround(picture.height * scale)));
    const int left = (240 - fw) / 2, top = (220 - fh) / 2;
    const auto span = [](int i, int n, int size, int* first, int* last) {
        *first = static_cast<int>(static_cast<long long>(i) * size / n);
        *last = std::max(*first + 1, static_cast<int>(static_cast<long long>(i + 1) * size / n));
    };
    for (int y = 0; y < fh; ++y) {
        int y0 = 0, y1 = 0;
        span(y, fh, picture.height, &y0, &y1);
        for (int x = 0; x < fw; ++x) {
            int x0 = 0, x1 = 0;
            span(x, fw, picture.width, &x0, &x1);
            double sum[3] = {0, 0, 0};
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 3; ++c)
                        sum[c] += picture.rgb[(static_cast<std::size_t>(sy) * picture.width + sx) * 3 + c];
            const double count = static_cast<double>((y1 - y0) * (x1 - x0));
            std::uint32_t pixel = 0xFF000000u;
            for (int c = 0; c < 3; ++c)
                pixel |= static_cast<std::uint32_t>(std::lround(sum[c] / count)) << (16 - 8 * c);
            pixels[static_cast<std::size_t>(top + y) * 240 + left + x] = pixel;
        }
    }
    return pixels;
}

// Pixels of the surface's top-left 240 x 220 that differ from `expected` by more than
// `tolerance` in a component; the rest of the surface must be as it started (black).
inline int WrongPixels(const WindowSurface& surface, const std::vector<std::uint32_t>& expected, int tolerance) {
    int wrong = 0;
    surface.Read([&](const std::uint32_t* pixels, int width, int height, int, int, int, int) {
        for (int row = 0; row < height; ++row)
            for (int col = 0; col < width; ++col) {
                const std::uint32_t have = pixels[row * width + col];
                const std::uint32_t want =
                    row < 220 && col < 240 ? expected[static_cast<std::size_t>(row) * 240 + col] : 0xFF000000u;
                bool close = true;
                for (int shift = 0; shift < 32; shift += 8)
                    close = close && std::abs(static_cast<int>((have >> shift) & 0xFF) -
                                              static_cast<int>((want >> shift) & 0xFF)) <= tolerance;
                if (!close && ++wrong <= 5)
                    ADD_FAILURE() << "pixel (" << col << ", " << row << "): " << std::hex << have << " not " << want;
            }
    });
    return wrong;
}

}  // namespace block
