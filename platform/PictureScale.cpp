#include "platform/PictureScale.h"

#include <algorithm>
#include <cstddef>

namespace {

// Averages blocks of factor x factor pixels (the right and bottom rest is left out).
void Shrink(const unsigned char* rgb, int width, int height, int factor, std::vector<unsigned char>& out) {
    const int w = width / factor;
    const int h = height / factor;
    out.resize(static_cast<std::size_t>(w) * h * 3);
    const int area = factor * factor;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int sum[3] = {0, 0, 0};
            for (int dy = 0; dy < factor; ++dy) {
                const unsigned char* row =
                    rgb + (static_cast<std::size_t>(y * factor + dy) * width + static_cast<std::size_t>(x) * factor) * 3;
                for (int dx = 0; dx < factor * 3; dx += 3) {
                    sum[0] += row[dx];
                    sum[1] += row[dx + 1];
                    sum[2] += row[dx + 2];
                }
            }
            unsigned char* pixel = &out[(static_cast<std::size_t>(y) * w + x) * 3];
            for (int c = 0; c < 3; ++c)
                pixel[c] = static_cast<unsigned char>((sum[c] + area / 2) / area);
        }
}

// The source position of each output pixel's centre in 16.16 fixed point, kept inside
// the picture so that the edges repeat rather than fade.
std::vector<std::int64_t> Positions(int source, int target) {
    std::vector<std::int64_t> at(static_cast<std::size_t>(target));
    const std::int64_t last = static_cast<std::int64_t>(source - 1) << 16;
    for (int i = 0; i < target; ++i) {
        const std::int64_t p = ((2 * static_cast<std::int64_t>(i) + 1) * source << 16) / (2 * std::int64_t{target}) - (1 << 15);
        at[static_cast<std::size_t>(i)] = std::clamp<std::int64_t>(p, 0, last);
    }
    return at;
}

}  // namespace

void ScalePicture(const unsigned char* rgb, int width, int height, std::uint32_t* out, int outWidth, int outHeight,
                  std::vector<unsigned char>& scratch) {
    if (width <= 0 || height <= 0 || outWidth <= 0 || outHeight <= 0)
        return;
    const int factor = std::min(width / outWidth, height / outHeight);
    if (factor >= 2) {
        Shrink(rgb, width, height, factor, scratch);
        rgb = scratch.data();
        width /= factor;
        height /= factor;
    }
    const std::vector<std::int64_t> xs = Positions(width, outWidth);
    const std::vector<std::int64_t> ys = Positions(height, outHeight);
    for (int y = 0; y < outHeight; ++y) {
        const std::int64_t sy = ys[static_cast<std::size_t>(y)];
        const int y0 = static_cast<int>(sy >> 16);
        const int y1 = std::min(y0 + 1, height - 1);
        const int fy = static_cast<int>(sy & 0xFFFF);
        const unsigned char* top = rgb + static_cast<std::size_t>(y0) * width * 3;
        const unsigned char* bottom = rgb + static_cast<std::size_t>(y1) * width * 3;
        std::uint32_t* row = out + static_cast<std::size_t>(y) * outWidth;
        for (int x = 0; x < outWidth; ++x) {
            const std::int64_t sx = xs[static_cast<std::size_t>(x)];
            const int x0 = static_cast<int>(sx >> 16);
            const int x1 = std::min(x0 + 1, width - 1);
            const int fx = static_cast<int>(sx & 0xFFFF);
            std::uint32_t pixel = 0xFF000000u;
            for (int c = 0; c < 3; ++c) {
                const std::int64_t upper = top[x0 * 3 + c] * std::int64_t{0x10000 - fx} + top[x1 * 3 + c] * std::int64_t{fx};
                const std::int64_t lower =
                    bottom[x0 * 3 + c] * std::int64_t{0x10000 - fx} + bottom[x1 * 3 + c] * std::int64_t{fx};
                const std::int64_t value = (upper * (0x10000 - fy) + lower * fy + (std::int64_t{1} << 31)) >> 32;
                pixel |= static_cast<std::uint32_t>(value) << (16 - 8 * c);
            }
            row[x] = pixel;
        }
    }
}
