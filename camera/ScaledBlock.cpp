#include "camera/ScaledBlock.h"

#include "camera/DibSurface.h"
#include "platform/PictureFit.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TRUNDEL_X86_KERNELS 1
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

BlockFit FitInBlock(std::int32_t w, std::int32_t h) {
    const PictureRect at = FitPicture(w, h, BlockWidth, BlockHeight);
    return {at.x, at.y, at.width, at.height};
}

namespace {

// The source pixels [first, last) that block pixel i of n covers, of a side of `size`.
struct Span {
    int first, last;
};

Span SpanOf(int i, int n, std::int32_t size) {
    const int first = static_cast<int>(std::int64_t{i} * size / n);
    const int last = static_cast<int>(std::int64_t{i + 1} * size / n);
    return {first, std::max(last, first + 1)};
}

// A division by a count of a block pixel's picture pixels as a multiplication: for
// x < 2^20 and d < 4096, x * (2^40 / d + 1) >> 40 is x / d exactly (the error, below
// x / 2^40, never reaches the 1 / d to the next whole number). A block pixel's rounded
// sum stays far below 2^20 for the counts in the table.
constexpr int InverseShift = 40;
const std::array<std::uint64_t, 4096>& Inverses() {
    static const std::array<std::uint64_t, 4096> table = [] {
        std::array<std::uint64_t, 4096> t{};
        for (std::size_t d = 1; d < t.size(); ++d)
            t[d] = (std::uint64_t{1} << InverseShift) / d + 1;
        return t;
    }();
    return table;
}

// The count rows from rows, stride bytes apart, added up byte by byte over their first
// width bytes into sums.
void AddRowsPlain(const unsigned char* __restrict rows, int count, std::size_t stride, std::size_t width,
                  std::uint32_t* __restrict sums) {
    for (std::size_t k = 0; k < width; ++k)
        sums[k] = rows[k];
    for (int y = 1; y < count; ++y) {
        const unsigned char* __restrict row = rows + static_cast<std::size_t>(y) * stride;
        for (std::size_t k = 0; k < width; ++k)
            sums[k] += row[k];
    }
}

#ifdef TRUNDEL_X86_KERNELS
// As AddRowsPlain over the whole stride, 32 bytes a step: each strip of columns is added
// down all its rows in registers, 16 bits a byte (257 rows of 255 still fit), and only
// then widened and stored, so that the sums are written once a block row, not once a
// picture row. The columns past the last whole strip go the plain way.
__attribute__((target("avx2"))) void AddRowsAvx2(const unsigned char* rows, int count, std::size_t stride,
                                                 std::uint32_t* sums) {
    constexpr int RowsIn16Bits = 257;
    std::size_t k = 0;
    for (; k + 32 <= stride; k += 32) {
        for (int y = 0; y < count;) {
            const int end = std::min(count, y + RowsIn16Bits);
            const bool first = y == 0;
            __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
            for (; y < end; ++y) {
                const unsigned char* p = rows + static_cast<std::size_t>(y) * stride + k;
                low = _mm256_add_epi16(low, _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
                high = _mm256_add_epi16(
                    high, _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16))));
            }
            __m256i words[4] = {_mm256_cvtepu16_epi32(_mm256_castsi256_si128(low)),
                                _mm256_cvtepu16_epi32(_mm256_extracti128_si256(low, 1)),
                                _mm256_cvtepu16_epi32(_mm256_castsi256_si128(high)),
                                _mm256_cvtepu16_epi32(_mm256_extracti128_si256(high, 1))};
            for (int q = 0; q < 4; ++q) {
                __m256i* to = reinterpret_cast<__m256i*>(sums + k + static_cast<std::size_t>(q) * 8);
                if (!first)
                    words[q] = _mm256_add_epi32(words[q], _mm256_loadu_si256(to));
                _mm256_storeu_si256(to, words[q]);
            }
        }
    }
    if (k < stride)
        AddRowsPlain(rows + k, count, stride, stride - k, sums + k);
}
#endif

// Block bytes out[o] = (sums[a[o]] + sums[b[o]] + half) >> shift for o < count.
void PickMeansPlain(const std::uint32_t* __restrict sums, const std::uint32_t* __restrict a,
                    const std::uint32_t* __restrict b, std::size_t count, std::uint32_t half, int shift,
                    unsigned char* __restrict out) {
    for (std::size_t o = 0; o < count; ++o)
        out[o] = static_cast<unsigned char>((sums[a[o]] + sums[b[o]] + half) >> shift);
}

#ifdef TRUNDEL_X86_KERNELS
// As PickMeansPlain for colour, a pixel a step: its three sums from each place in one
// load (the fourth lane, the next pixel's, is dropped), and blue-green-red picked out
// of the means with one shuffle. The last pixel goes the plain way, so that nothing is
// written past the block's row.
__attribute__((target("ssse3"))) void PickPixelsSsse3(const std::uint32_t* sums, const std::uint32_t* a,
                                                      const std::uint32_t* b, std::size_t pixels, std::uint32_t half,
                                                      int shift, unsigned char* out) {
    const __m128i add = _mm_set1_epi32(static_cast<int>(half));
    const __m128i by = _mm_cvtsi32_si128(shift);
    const __m128i bgr = _mm_setr_epi8(8, 4, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    std::size_t i = 0;
    for (; i + 1 < pixels; ++i) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + a[i * 3 + 2]));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + b[i * 3 + 2]));
        const __m128i mean = _mm_srl_epi32(_mm_add_epi32(_mm_add_epi32(first, second), add), by);
        const int bytes = _mm_cvtsi128_si32(_mm_shuffle_epi8(mean, bgr));
        std::memcpy(out + i * 3, &bytes, 4);
    }
    PickMeansPlain(sums, a + i * 3, b + i * 3, (pixels - i) * 3, half, shift, out + i * 3);
}

// As PickPixelsSsse3 for a block row of one picture row, straight from its bytes (the
// column sums of one row are its bytes): the mean of two is a rounding average. A
// pixel's 4-byte loads stay inside the row's rowBytes (an enlarged picture's last
// column serves many pixels, and the picture's last row ends its area); the pixels
// from the first that would reach past it go the plain way.
__attribute__((target("ssse3"))) void PickRowPixelsSsse3(const unsigned char* row, std::size_t rowBytes,
                                                         const std::uint32_t* a, const std::uint32_t* b,
                                                         std::size_t pixels, unsigned char* out) {
    const __m128i bgr = _mm_setr_epi8(2, 1, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    // The places only grow along the row: the pixels that reach past it are the last ones.
    std::size_t wide = pixels > 0 ? pixels - 1 : 0;
    while (wide > 0 && b[(wide - 1) * 3 + 2] + 4 > rowBytes)
        --wide;
    std::size_t i = 0;
    for (; i < wide; ++i) {
        int first = 0, second = 0;
        std::memcpy(&first, row + a[i * 3 + 2], 4);
        std::memcpy(&second, row + b[i * 3 + 2], 4);
        const __m128i mean = _mm_avg_epu8(_mm_cvtsi32_si128(first), _mm_cvtsi32_si128(second));
        const int bytes = _mm_cvtsi128_si32(_mm_shuffle_epi8(mean, bgr));
        std::memcpy(out + i * 3, &bytes, 4);
    }
    for (std::size_t o = i * 3; o < pixels * 3; ++o)
        out[o] = static_cast<unsigned char>((row[a[o]] + row[b[o]] + 1u) >> 1);
}
#endif

bool ThisCpuHasAvx2() {
#ifdef TRUNDEL_X86_KERNELS
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

void AddRows(RowSums way, const unsigned char* rows, int count, std::size_t stride, std::uint32_t* sums) {
#ifdef TRUNDEL_X86_KERNELS
    if (way == RowSums::Avx2) {
        AddRowsAvx2(rows, count, stride, sums);
        return;
    }
#endif
    (void)way;
    AddRowsPlain(rows, count, stride, stride, sums);
}

}  // namespace

bool HasRowSums(RowSums way) {
    static const bool avx2 = ThisCpuHasAvx2();
    return way != RowSums::Avx2 || avx2;
}

void ScaleIntoBlock(const unsigned char* frame, std::int32_t w, std::int32_t h, int components, const BlockFit& fit,
                    unsigned char* dib, std::size_t dibStride, RowSums way) {
    if (way == RowSums::ForThisCpu)
        way = HasRowSums(RowSums::Avx2) ? RowSums::Avx2 : RowSums::Plain;
    else if (!HasRowSums(way))
        way = RowSums::Plain;
    std::array<Span, BlockWidth> columns{};
    for (int i = 0; i < fit.width; ++i)
        columns[static_cast<std::size_t>(i)] = SpanOf(i, fit.width, w);
    const std::size_t sourceStride = static_cast<std::size_t>(w) * static_cast<std::size_t>(components);
    // A block pixel covers at most 4096 x 4096 picture pixels of 255: well inside 32 bits.
    // The rows of a block row are added up column by column first, in one straight run
    // over each row, with wide adds; then each block pixel's few columns are added up
    // from those, so that the picture is read once and each block pixel costs a handful
    // of adds: the same sums as pixel by pixel, at a fraction of the work.
    // Every block pixel adds the same number of columns, the widest span's, with the ones
    // past its own span masked off: a loop of one length for the whole call, which the
    // processor predicts, in place of one of two or three lengths by turns, which it
    // does not. The last block pixel's reach past the row lands on zeros.
    int widest = 1;
    for (int i = 0; i < fit.width; ++i)
        widest =
            std::max(widest, columns[static_cast<std::size_t>(i)].last - columns[static_cast<std::size_t>(i)].first);
    std::vector<std::uint32_t> columnSums(sourceStride +
                                          static_cast<std::size_t>(widest) * static_cast<std::size_t>(components));
    const std::array<std::uint64_t, 4096>& inverses = Inverses();

    // A picture less than twice its place across, as a scaled decode gives: each block
    // pixel is one column or two. Its bytes are read from two places of the column sums,
    // a one-column pixel's twice, so every pixel of a block row has the same count
    // (2 x its rows); while that is a power of two the mean is an add and a shift, which
    // is exactly the rounded division.
    std::vector<std::uint32_t> pickA, pickB;
    if (widest <= 2) {
        const std::size_t outBytes = static_cast<std::size_t>(fit.width) * 3;
        pickA.resize(outBytes);
        pickB.resize(outBytes);
        for (int i = 0; i < fit.width; ++i) {
            const Span span = columns[static_cast<std::size_t>(i)];
            const std::size_t at = static_cast<std::size_t>(span.first) * static_cast<std::size_t>(components);
            const std::size_t next = span.last - span.first == 2 ? static_cast<std::size_t>(components) : 0;
            for (int c = 0; c < 3; ++c) {
                // Blue-green-red out of red-green-blue.
                const std::size_t channel = components == 3 ? static_cast<std::size_t>(2 - c) : 0;
                const std::size_t o = static_cast<std::size_t>(i) * 3 + static_cast<std::size_t>(c);
                pickA[o] = static_cast<std::uint32_t>(at + channel);
                pickB[o] = static_cast<std::uint32_t>(at + channel + next);
            }
        }
    }

    for (int j = 0; j < fit.height; ++j) {
        const Span rows = SpanOf(j, fit.height, h);
        const std::uint32_t rowCount = static_cast<std::uint32_t>(rows.last - rows.first);
        // The block's top row is the DIB's last.
        unsigned char* out = dib + static_cast<std::size_t>(BlockHeight - 1 - (fit.y + j)) * dibStride +
                             static_cast<std::size_t>(fit.x) * 3;
#ifdef TRUNDEL_X86_KERNELS
        if (widest <= 2 && rowCount == 1 && way == RowSums::Avx2 && components == 3) {
            PickRowPixelsSsse3(frame + static_cast<std::size_t>(rows.first) * sourceStride, sourceStride, pickA.data(),
                               pickB.data(), static_cast<std::size_t>(fit.width), out);
            continue;
        }
#endif
        AddRows(way, frame + static_cast<std::size_t>(rows.first) * sourceStride, rows.last - rows.first, sourceStride,
                columnSums.data());
        const std::uint32_t* sums = columnSums.data();
        if (widest <= 2 && (rowCount & (rowCount - 1)) == 0) {
            const std::uint32_t half = rowCount;
            const int shift = 1 + std::countr_zero(rowCount);
#ifdef TRUNDEL_X86_KERNELS
            if (way == RowSums::Avx2 && components == 3) {
                PickPixelsSsse3(sums, pickA.data(), pickB.data(), static_cast<std::size_t>(fit.width), half, shift,
                                out);
                continue;
            }
#endif
            PickMeansPlain(sums, pickA.data(), pickB.data(), pickA.size(), half, shift, out);
            continue;
        }
        if (components == 3 && widest <= 2) {
            // A picture less than twice its place across, as a scaled decode gives: each
            // block pixel is one column or two, added without a loop.
            for (int i = 0; i < fit.width; ++i, out += 3) {
                const Span span = columns[static_cast<std::size_t>(i)];
                const std::uint32_t* p = sums + static_cast<std::size_t>(span.first) * 3;
                const std::uint32_t second = span.last - span.first == 2 ? ~0u : 0u;
                const std::uint32_t count = (second != 0 ? 2u : 1u) * rowCount;
                const std::uint64_t inverse = count < inverses.size() ? inverses[count] : 0;
                const std::uint32_t r = p[0] + (p[3] & second), g = p[1] + (p[4] & second), b = p[2] + (p[5] & second);
                if (inverse != 0) {
                    out[0] = static_cast<unsigned char>((std::uint64_t{b + count / 2} * inverse) >> InverseShift);
                    out[1] = static_cast<unsigned char>((std::uint64_t{g + count / 2} * inverse) >> InverseShift);
                    out[2] = static_cast<unsigned char>((std::uint64_t{r + count / 2} * inverse) >> InverseShift);
                } else {
                    out[0] = static_cast<unsigned char>((b + count / 2) / count);
                    out[1] = static_cast<unsigned char>((g + count / 2) / count);
                    out[2] = static_cast<unsigned char>((r + count / 2) / count);
                }
            }
            continue;
        }
        for (int i = 0; i < fit.width; ++i, out += 3) {
            const Span span = columns[static_cast<std::size_t>(i)];
            const std::uint32_t count = static_cast<std::uint32_t>(span.last - span.first) * rowCount;
            const std::uint64_t inverse = count < inverses.size() ? inverses[count] : 0;
            const auto mean = [&](std::uint32_t s) {
                return static_cast<unsigned char>(
                    inverse != 0 ? (std::uint64_t{s + count / 2} * inverse) >> InverseShift : (s + count / 2) / count);
            };
            const std::uint32_t* first =
                sums + static_cast<std::size_t>(span.first) * static_cast<std::size_t>(components);
            const int spanWidth = span.last - span.first;
            if (components == 3) {
                std::uint32_t r = 0, g = 0, b = 0;
                for (int k = 0; k < widest; ++k) {
                    const std::uint32_t mask = k < spanWidth ? ~0u : 0u;
                    const std::uint32_t* p = first + static_cast<std::size_t>(k) * 3;
                    r += p[0] & mask, g += p[1] & mask, b += p[2] & mask;
                }
                out[0] = mean(b);
                out[1] = mean(g);
                out[2] = mean(r);
            } else {
                std::uint32_t v = 0;
                for (int k = 0; k < widest; ++k)
                    v += first[k] & (k < spanWidth ? ~0u : 0u);
                out[0] = out[1] = out[2] = mean(v);
            }
        }
    }
}

void ShowFrameScaled(HDC windowDc, const unsigned char* frame, std::int32_t w, std::int32_t h, int components,
                     std::size_t areaBytes, const BlockFit* fit) {
    if (frame == nullptr || w <= 0 || h <= 0 || (components != 3 && components != 1) ||
        static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) * static_cast<std::uint64_t>(components) >
            areaBytes)
        return;

    DibSurface surface;
    surface.DibCreate(BlockWidth, BlockHeight);
    if (surface.bitmap == nullptr)
        return;
    const std::size_t stride = static_cast<std::size_t>(surface.rowPixels) * 3;
    const COLORREF background = GetBkColor(windowDc);
    const unsigned char bgr[3] = {static_cast<unsigned char>(background >> 16),
                                  static_cast<unsigned char>(background >> 8), static_cast<unsigned char>(background)};
    const BlockFit place = fit != nullptr ? *fit : FitInBlock(w, h);
    // The background only where the picture leaves the block bare: one row of it made
    // once, copied into the bands around the picture (the whole block when the place is
    // not wholly inside it).
    unsigned char bareRow[BlockWidth * 3];
    for (int x = 0; x < BlockWidth; ++x)
        bareRow[x * 3] = bgr[0], bareRow[x * 3 + 1] = bgr[1], bareRow[x * 3 + 2] = bgr[2];
    const bool inside = place.width > 0 && place.height > 0 && place.x >= 0 && place.y >= 0 &&
                        place.x + place.width <= BlockWidth && place.y + place.height <= BlockHeight;
    for (int row = 0; row < BlockHeight; ++row) {
        unsigned char* p = surface.pixels + static_cast<std::size_t>(row) * stride;
        if (!inside || row < place.y || row >= place.y + place.height) {
            std::memcpy(p, bareRow, sizeof bareRow);
            continue;
        }
        std::memcpy(p, bareRow, static_cast<std::size_t>(place.x) * 3);
        const std::size_t right = static_cast<std::size_t>(place.x + place.width) * 3;
        std::memcpy(p + right, bareRow + right, sizeof bareRow - right);
    }
    ScaleIntoBlock(frame, w, h, components, place, surface.pixels, stride);

    HBITMAP bitmap = surface.ReleaseBitmap();
    HDC memoryDc = CreateCompatibleDC(windowDc);
    if (memoryDc != nullptr) {
        HGDIOBJ displaced = SelectObject(memoryDc, bitmap);
        BitBlt(windowDc, 0, 0, BlockWidth, BlockHeight, memoryDc, 0, 0, SRCCOPY);
        SelectObject(memoryDc, displaced);
        DeleteDC(memoryDc);
    }
    DeleteObject(bitmap);
}
