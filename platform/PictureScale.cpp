#include "platform/PictureScale.h"

#include "platform/PixelRows.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
                  std::vector<unsigned char>& scratch, std::ptrdiff_t outStride) {
    if (outStride <= 0)
        outStride = outWidth;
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
    // order); each row once, two kept at a time. A row is widened to 4-byte pixels first
    // so that all four bytes of a pixel blend at once (the opaque byte stays opaque).
    const std::size_t rowBytes = static_cast<std::size_t>(outWidth) * 4;
    std::vector<unsigned char> rows[2] = {std::vector<unsigned char>(rowBytes), std::vector<unsigned char>(rowBytes)};
    int rowOf[2] = {-1, -1};
    std::vector<std::uint32_t> wide(static_cast<std::size_t>(width));
    // Each output pixel's two weights, once for each of its four bytes.
    std::vector<std::uint16_t> lefts(rowBytes + 8);
    std::vector<std::uint16_t> rights(rowBytes + 8);
    for (int x = 0; x < outWidth; ++x)
        for (int c = 0; c < 4; ++c) {
            const auto right = static_cast<std::uint16_t>(across[static_cast<std::size_t>(x)].weight);
            rights[static_cast<std::size_t>(x) * 4 + c] = right;
            lefts[static_cast<std::size_t>(x) * 4 + c] = static_cast<std::uint16_t>(256 - right);
        }
    const auto scaleAcross = [&](int sourceRow, std::vector<unsigned char>& into) {
        RgbRowToArgb(wide.data(), rgb + static_cast<std::size_t>(sourceRow) * width * 3, width);
        const std::uint32_t* source = wide.data();
        int x = 0;
#if defined(__SSE2__)
        // Four pixels a step in 16 bits: a * left + b * right + 128 is at most 65408.
        const __m128i zero = _mm_setzero_si128();
        const __m128i half = _mm_set1_epi16(128);
        for (; x + 4 <= outWidth; x += 4) {
            const Tap* t = &across[static_cast<std::size_t>(x)];
            const __m128i a =
                _mm_setr_epi32(static_cast<int>(source[t[0].first]), static_cast<int>(source[t[1].first]),
                               static_cast<int>(source[t[2].first]), static_cast<int>(source[t[3].first]));
            const __m128i b = _mm_setr_epi32(static_cast<int>(source[t[0].next]), static_cast<int>(source[t[1].next]),
                                             static_cast<int>(source[t[2].next]), static_cast<int>(source[t[3].next]));
            const std::size_t at = static_cast<std::size_t>(x) * 4;
            const auto blend = [&](__m128i aHalf, __m128i bHalf, std::size_t w) {
                const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&lefts[w]));
                const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&rights[w]));
                const __m128i sum =
                    _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(aHalf, left), _mm_mullo_epi16(bHalf, right)), half);
                return _mm_srli_epi16(sum, 8);
            };
            const __m128i low = blend(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), at);
            const __m128i high = blend(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), at + 8);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&into[at]), _mm_packus_epi16(low, high));
        }
#endif
        for (; x < outWidth; ++x) {
            const Tap& h = across[static_cast<std::size_t>(x)];
            const unsigned right = static_cast<unsigned>(h.weight);
            const unsigned left = 256 - right;
            const std::uint32_t a = source[h.first];
            const std::uint32_t b = source[h.next];
            std::uint32_t pixel = 0;
            for (int shift = 0; shift < 32; shift += 8)
                pixel |= ((((a >> shift) & 0xFF) * left + ((b >> shift) & 0xFF) * right + 128) >> 8) << shift;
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
        BlendRows(reinterpret_cast<unsigned char*>(out + static_cast<std::ptrdiff_t>(y) * outStride), top, bottom,
                  rowBytes, static_cast<unsigned>(v.weight));
    }
}
