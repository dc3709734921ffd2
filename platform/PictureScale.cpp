#include "platform/PictureScale.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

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
                    rgb +
                    (static_cast<std::size_t>(y * factor + dy) * width + static_cast<std::size_t>(x) * factor) * 3;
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

// Where each output pixel's centre falls in the source: the pixel at or before it and
// the weight of the next one, 0 to 256. The edges repeat rather than fade.
struct Tap {
    int first;
    int next;
    int weight;
};

std::vector<Tap> Taps(int source, int target) {
    std::vector<Tap> taps(static_cast<std::size_t>(target));
    const std::int64_t last = static_cast<std::int64_t>(source - 1) << 8;
    for (int i = 0; i < target; ++i) {
        // (i + 1/2) * source / target - 1/2, in 1/256 of a pixel.
        const std::int64_t at = std::clamp<std::int64_t>(
            ((2 * static_cast<std::int64_t>(i) + 1) * source << 8) / (2 * std::int64_t{target}) - 128, 0, last);
        const int first = static_cast<int>(at >> 8);
        taps[static_cast<std::size_t>(i)] = {first, std::min(first + 1, source - 1), static_cast<int>(at & 0xFF)};
    }
    return taps;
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
    const std::vector<Tap> across = Taps(width, outWidth);
    const std::vector<Tap> down = Taps(height, outHeight);
    // Source rows scaled across, already as the output's pixels (0xFFRRGGBB in memory
    // order); each row once, two kept at a time.
    const std::size_t rowBytes = static_cast<std::size_t>(outWidth) * 4;
    std::vector<unsigned char> rows[2] = {std::vector<unsigned char>(rowBytes), std::vector<unsigned char>(rowBytes)};
    int rowOf[2] = {-1, -1};
    const auto scaleAcross = [&](int sourceRow, std::vector<unsigned char>& into) {
        const unsigned char* source = rgb + static_cast<std::size_t>(sourceRow) * width * 3;
        for (int x = 0; x < outWidth; ++x) {
            const Tap& h = across[static_cast<std::size_t>(x)];
            const unsigned right = static_cast<unsigned>(h.weight);
            const unsigned left = 256 - right;
            const unsigned char* a = source + static_cast<std::size_t>(h.first) * 3;
            const unsigned char* b = source + static_cast<std::size_t>(h.next) * 3;
            std::uint32_t pixel = 0xFF000000u;
            for (int c = 0; c < 3; ++c)
                pixel |= ((a[c] * left + b[c] * right + 128) >> 8) << (16 - 8 * c);
            std::memcpy(&into[static_cast<std::size_t>(x) * 4], &pixel, 4);
        }
    };
    // Which of the two buffers holds sourceRow, made when neither does.
    const auto rowFor = [&](int sourceRow, int keep) -> const std::vector<unsigned char>& {
        for (int i = 0; i < 2; ++i)
            if (rowOf[i] == sourceRow)
                return rows[i];
        const int slot = rowOf[0] == keep ? 1 : 0;
        scaleAcross(sourceRow, rows[slot]);
        rowOf[slot] = sourceRow;
        return rows[slot];
    };
    for (int y = 0; y < outHeight; ++y) {
        const Tap& v = down[static_cast<std::size_t>(y)];
        const unsigned char* top = rowFor(v.first, v.next).data();
        const unsigned char* bottom = rowFor(v.next, v.first).data();
        const auto lower = static_cast<std::uint16_t>(v.weight);
        const auto upper = static_cast<std::uint16_t>(256 - v.weight);
        // Down over the whole row, byte by byte in 16 bits (255 x 256 fits; the opaque
        // byte stays opaque), a loop the compiler runs many bytes at a time.
        auto* row = reinterpret_cast<unsigned char*>(out + static_cast<std::size_t>(y) * outWidth);
        for (std::size_t i = 0; i < rowBytes; ++i)
            row[i] = static_cast<unsigned char>(
                static_cast<std::uint16_t>(static_cast<std::uint16_t>(top[i] * upper + bottom[i] * lower) + 128) >> 8);
    }
}
