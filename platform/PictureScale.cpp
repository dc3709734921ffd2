#include "platform/PictureScale.h"

#include "platform/PixelRows.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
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

#if defined(__SSE2__)
// Four output pixels from their left and right sources, in 16 bits: a * left + b * right
// + 128 is at most 65408. left and right hold each pixel's weight once a byte.
inline __m128i Blend4(__m128i a, __m128i b, const std::uint16_t* left, const std::uint16_t* right) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi16(128);
    const auto blend = [&](__m128i aHalf, __m128i bHalf, const std::uint16_t* l, const std::uint16_t* r) {
        const __m128i sum =
            _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(aHalf, _mm_loadu_si128(reinterpret_cast<const __m128i*>(l))),
                                        _mm_mullo_epi16(bHalf, _mm_loadu_si128(reinterpret_cast<const __m128i*>(r)))),
                          half);
        return _mm_srli_epi16(sum, 8);
    };
    return _mm_packus_epi16(blend(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), left, right),
                            blend(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), left + 8, right + 8));
}

// The four pixels' sources read one by one.
inline void Pick4(const std::uint32_t* source, const Tap* t, __m128i* a, __m128i* b) {
    *a = _mm_setr_epi32(static_cast<int>(source[t[0].first]), static_cast<int>(source[t[1].first]),
                        static_cast<int>(source[t[2].first]), static_cast<int>(source[t[3].first]));
    *b = _mm_setr_epi32(static_cast<int>(source[t[0].next]), static_cast<int>(source[t[1].next]),
                        static_cast<int>(source[t[2].next]), static_cast<int>(source[t[3].next]));
}
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TRUNDEL_SCALE_SHUFFLES 1
// Four output pixels of an enlargement whose sources lie within five neighbours from
// `from`: picked out of two loads by byte shuffles, in place of eight single reads.
struct Group {
    int from = 0;
    bool near = false;
    unsigned char pickA[16] = {};
    unsigned char pickB[16] = {};
};

std::vector<Group> GroupsOf(const std::vector<Tap>& taps, int source) {
    std::vector<Group> groups(taps.size() / 4);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        Group& group = groups[g];
        const Tap* t = &taps[g * 4];
        group.from = t[0].first;
        // The second load reads pixels from + 1 to from + 4.
        group.near = group.from + 4 <= source - 1;
        for (int j = 0; j < 4 && group.near; ++j) {
            const int a = t[j].first - group.from;
            const int b = t[j].next - group.from - 1;
            group.near = a >= 0 && a <= 3 && t[j].next == t[j].first + 1 && b >= 0 && b <= 3;
            for (int k = 0; k < 4; ++k) {
                group.pickA[j * 4 + k] = static_cast<unsigned char>(a * 4 + k);
                group.pickB[j * 4 + k] = static_cast<unsigned char>(b * 4 + k);
            }
        }
    }
    return groups;
}

__attribute__((target("ssse3"))) void AcrossInGroups(const std::uint32_t* source, unsigned char* into, const Tap* taps,
                                                     const Group* groups, std::size_t count, const std::uint16_t* lefts,
                                                     const std::uint16_t* rights) {
    for (std::size_t g = 0; g < count; ++g) {
        const Group& group = groups[g];
        __m128i a;
        __m128i b;
        if (group.near) {
            const std::uint32_t* at = source + group.from;
            a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(group.pickA)));
            b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(group.pickB)));
        } else {
            Pick4(source, taps + g * 4, &a, &b);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(into + g * 16), Blend4(a, b, lefts + g * 16, rights + g * 16));
    }
}

bool ThisCpuShuffles() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
}
#endif

// A picture enlarged exactly twice each way: the bilinear scale's own taps fall a
// quarter and three quarters between pixels, so each output byte is (near + 3 x own + 2)
// / 4 of its neighbours, first across, then down; the same bytes as the general path,
// a few shifts and adds a byte. The rows across are widened with a pixel of their edge
// at each end, so that the edges repeat as the general taps make them.
inline unsigned char Quarter(unsigned near, unsigned own) {
    return static_cast<unsigned char>((near + 3 * own + 2) >> 2);
}

#if defined(__SSE2__)
// 16 bytes of (near + 3 x own + 2) / 4, by two rounding averages: the second rounds up
// one too many exactly where near and own differ in their last bit and so do the first
// average and own.
inline __m128i Quarter16(__m128i near, __m128i own) {
    const __m128i half = _mm_avg_epu8(near, own);
    const __m128i over =
        _mm_and_si128(_mm_and_si128(_mm_xor_si128(near, own), _mm_xor_si128(half, own)), _mm_set1_epi8(1));
    return _mm_sub_epi8(_mm_avg_epu8(half, own), over);
}
#endif

#if defined(TRUNDEL_SCALE_SHUFFLES)
__attribute__((target("avx2"))) inline __m256i Quarter32(__m256i near, __m256i own) {
    const __m256i half = _mm256_avg_epu8(near, own);
    const __m256i over = _mm256_and_si256(_mm256_and_si256(_mm256_xor_si256(near, own), _mm256_xor_si256(half, own)),
                                          _mm256_set1_epi8(1));
    return _mm256_sub_epi8(_mm256_avg_epu8(half, own), over);
}

// As DoubleAcross and QuarterRows below, 8 pixels a step; returns the pixels done.
__attribute__((target("avx2"))) int DoubleAcrossAvx2(std::uint32_t* out, const std::uint32_t* source, int count) {
    int k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m256i own = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + k));
        const __m256i even = Quarter32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + k - 1)), own);
        const __m256i odd = Quarter32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + k + 1)), own);
        const __m256i low = _mm256_unpacklo_epi32(even, odd);
        const __m256i high = _mm256_unpackhi_epi32(even, odd);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * k), _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * k + 8), _mm256_permute2x128_si256(low, high, 0x31));
    }
    return k;
}

__attribute__((target("avx2"))) int QuarterRowsAvx2(std::uint32_t* out, const std::uint32_t* near,
                                                    const std::uint32_t* own, int count) {
    int k = 0;
    for (; k + 8 <= count; k += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                            Quarter32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(near + k)),
                                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(own + k))));
    return k;
}

bool ThisCpuHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#endif

// count pixels of source (with source[-1] and source[count] readable) to 2 x count.
void DoubleAcross(std::uint32_t* out, const std::uint32_t* source, int count) {
    int k = 0;
#if defined(TRUNDEL_SCALE_SHUFFLES)
    static const bool avx2 = ThisCpuHasAvx2();
    if (avx2)
        k = DoubleAcrossAvx2(out, source, count);
#endif
#if defined(__SSE2__)
    for (; k + 4 <= count; k += 4) {
        const __m128i own = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + k));
        const __m128i even = Quarter16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + k - 1)), own);
        const __m128i odd = Quarter16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + k + 1)), own);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * k), _mm_unpacklo_epi32(even, odd));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * k + 4), _mm_unpackhi_epi32(even, odd));
    }
#endif
    for (; k < count; ++k) {
        std::uint32_t even = 0;
        std::uint32_t odd = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const unsigned own = (source[k] >> shift) & 0xFF;
            even |= std::uint32_t{Quarter((source[k - 1] >> shift) & 0xFF, own)} << shift;
            odd |= std::uint32_t{Quarter((source[k + 1] >> shift) & 0xFF, own)} << shift;
        }
        out[2 * k] = even;
        out[2 * k + 1] = odd;
    }
}

// A row of count pixels, (near + 3 x own + 2) / 4 byte by byte.
void QuarterRows(std::uint32_t* out, const std::uint32_t* near, const std::uint32_t* own, int count) {
    int k = 0;
#if defined(TRUNDEL_SCALE_SHUFFLES)
    static const bool avx2 = ThisCpuHasAvx2();
    if (avx2)
        k = QuarterRowsAvx2(out, near, own, count);
#endif
#if defined(__SSE2__)
    for (; k + 4 <= count; k += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                         Quarter16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(near + k)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(own + k))));
#endif
    for (; k < count; ++k) {
        std::uint32_t pixel = 0;
        for (int shift = 0; shift < 32; shift += 8)
            pixel |= std::uint32_t{Quarter((near[k] >> shift) & 0xFF, (own[k] >> shift) & 0xFF)} << shift;
        out[k] = pixel;
    }
}

void DoublePicture(const unsigned char* rgb, int width, int height, std::uint32_t* out, std::ptrdiff_t outStride) {
    // One widened source row with its two edge pixels, then three rows across, in a ring;
    // kept from picture to picture by the thread that scales.
    thread_local std::vector<std::uint32_t> scratch;
    const std::size_t wideCount = static_cast<std::size_t>(width) + 2;
    const std::size_t across = static_cast<std::size_t>(width) * 2;
    scratch.resize(wideCount + 3 * across);
    std::uint32_t* wide = scratch.data();
    std::uint32_t* ring[3];
    for (std::size_t i = 0; i < 3; ++i)
        ring[i] = wide + wideCount + i * across;
    const auto rowAcross = [&](int sourceRow) {
        std::uint32_t* into = ring[sourceRow % 3];
        RgbRowToArgb(wide + 1, rgb + static_cast<std::size_t>(sourceRow) * static_cast<std::size_t>(width) * 3, width);
        wide[0] = wide[1];
        wide[width + 1] = wide[width];
        DoubleAcross(into, wide + 1, width);
        return into;
    };
    const std::uint32_t* above = rowAcross(0);
    const std::uint32_t* here = above;
    const int outWidth = width * 2;
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* below = y + 1 < height ? rowAcross(y + 1) : here;
        QuarterRows(out + static_cast<std::ptrdiff_t>(2 * y) * outStride, above, here, outWidth);
        QuarterRows(out + static_cast<std::ptrdiff_t>(2 * y + 1) * outStride, below, here, outWidth);
        above = here;
        here = below;
    }
}

}  // namespace

void ScalePicture(const unsigned char* rgb, int width, int height, std::uint32_t* out, int outWidth, int outHeight,
                  std::vector<unsigned char>& scratch, std::ptrdiff_t outStride) {
    if (outStride <= 0)
        outStride = outWidth;
    if (width <= 0 || height <= 0 || outWidth <= 0 || outHeight <= 0)
        return;
    if (outWidth == 2 * width && outHeight == 2 * height) {
        DoublePicture(rgb, width, height, out, outStride);
        return;
    }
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
#if defined(TRUNDEL_SCALE_SHUFFLES)
    static const bool shuffles = ThisCpuShuffles();
    const std::vector<Group> groups = shuffles ? GroupsOf(across, width) : std::vector<Group>();
#endif
    const auto scaleAcross = [&](int sourceRow, std::vector<unsigned char>& into) {
        RgbRowToArgb(wide.data(), rgb + static_cast<std::size_t>(sourceRow) * width * 3, width);
        const std::uint32_t* source = wide.data();
        int x = 0;
#if defined(TRUNDEL_SCALE_SHUFFLES)
        if (shuffles) {
            AcrossInGroups(source, into.data(), across.data(), groups.data(), groups.size(), lefts.data(),
                           rights.data());
            x = static_cast<int>(groups.size()) * 4;
        }
#endif
#if defined(__SSE2__)
        for (; x + 4 <= outWidth; x += 4) {
            __m128i a;
            __m128i b;
            Pick4(source, &across[static_cast<std::size_t>(x)], &a, &b);
            const std::size_t at = static_cast<std::size_t>(x) * 4;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&into[at]), Blend4(a, b, &lefts[at], &rights[at]));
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
