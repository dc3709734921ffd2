#include "platform/PixelRows.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TRUNDEL_X86_KERNELS 1
#include <immintrin.h>
#endif

namespace {

// Not for converting in place: the first store overwrites from[k] before it is read, so 1 2 3
// would become 3 2 3. bytes must be a multiple of 3.
void RgbRowToBgrPlain(unsigned char* to, const unsigned char* from, std::size_t bytes) {
    for (std::size_t k = 0; k < bytes; k += 3) {
        to[k] = from[k + 2];
        to[k + 1] = from[k + 1];
        to[k + 2] = from[k];
    }
}

// Blue comes first in the source: bytes 0x10 0x20 0x30 give 0xFF302010.
void BgrRowToArgbPlain(std::uint32_t* to, const unsigned char* from, int count) {
    for (int k = 0; k < count; ++k, from += 3)
        to[k] = 0xFF000000u | std::uint32_t{from[2]} << 16 | std::uint32_t{from[1]} << 8 | from[0];
}

void RgbRowToArgbPlain(std::uint32_t* to, const unsigned char* from, int count) {
    for (int k = 0; k < count; ++k, from += 3)
        to[k] = 0xFF000000u | std::uint32_t{from[0]} << 16 | std::uint32_t{from[1]} << 8 | from[2];
}

// The rows' bytes weighed (256 - lower) : lower, rounded, in 16 bits (255 x 256 + 128
// fits), a loop the compiler runs many bytes a step.
void BlendRowsPlain(unsigned char* to, const unsigned char* top, const unsigned char* bottom, std::size_t bytes,
                    unsigned lower) {
    const auto down = static_cast<std::uint16_t>(lower);
    const auto up = static_cast<std::uint16_t>(256 - lower);
    for (std::size_t i = 0; i < bytes; ++i)
        to[i] = static_cast<unsigned char>(
            static_cast<std::uint16_t>(static_cast<std::uint16_t>(top[i] * up + bottom[i] * down) + 128) >> 8);
}

#ifdef TRUNDEL_X86_KERNELS
// 5 pixels a step: 16 bytes in and out, the 16th rewritten by the next step, and none
// read or written past the row.
__attribute__((target("ssse3"))) void RgbRowToBgrSsse3(unsigned char* to, const unsigned char* from,
                                                       std::size_t bytes) {
    const __m128i swap = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    std::size_t k = 0;
    for (; k + 16 <= bytes; k += 15) {
        const __m128i rgb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k), _mm_shuffle_epi8(rgb, swap));
    }
    RgbRowToBgrPlain(to + k, from + k, bytes - k);
}

// 8 pixels a step. Each half reads 16 bytes for its 4 pixels' 12: the last read ends 28
// bytes on, so 10 pixels must remain, and no step reads beyond the row's own pixels.
__attribute__((target("avx2"))) void BgrRowToArgbAvx2(std::uint32_t* to, const unsigned char* from, int count) {
    // The shuffle works in each 16-byte half by itself, so both halves list the same indexes. An
    // index of -1 gives a zero byte, which alpha then fills.
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4, 5,
                                            -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    int k = 0;
    // With 20 pixels the steps start at 0 and 8, the second reading up to byte 52 of 60; the last
    // 4 pixels are done plainly.
    for (; k + 10 <= count; k += 8) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k * 3));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k * 3 + 12));
        const __m256i bgr = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + k),
                            _mm256_or_si256(_mm256_shuffle_epi8(bgr, spread), alpha));
    }
    BgrRowToArgbPlain(to + k, from + k * 3, count - k);
}

// As BgrRowToArgbAvx2, with red and blue trading places in the spread.
__attribute__((target("avx2"))) void RgbRowToArgbAvx2(std::uint32_t* to, const unsigned char* from, int count) {
    const __m256i spread = _mm256_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1, 2, 1, 0, -1, 5, 4, 3,
                                            -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    int k = 0;
    for (; k + 10 <= count; k += 8) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k * 3));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k * 3 + 12));
        const __m256i rgb = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + k),
                            _mm256_or_si256(_mm256_shuffle_epi8(rgb, spread), alpha));
    }
    RgbRowToArgbPlain(to + k, from + k * 3, count - k);
}

// The same loop, 32 bytes a step.
__attribute__((target("avx2"))) void BlendRowsAvx2(unsigned char* to, const unsigned char* top,
                                                   const unsigned char* bottom, std::size_t bytes, unsigned lower) {
    const auto down = static_cast<std::uint16_t>(lower);
    const auto up = static_cast<std::uint16_t>(256 - lower);
    for (std::size_t i = 0; i < bytes; ++i)
        to[i] = static_cast<unsigned char>(
            static_cast<std::uint16_t>(static_cast<std::uint16_t>(top[i] * up + bottom[i] * down) + 128) >> 8);
}
#endif

enum class CpuFeature { Ssse3, Avx2 };

bool ThisCpuHas(CpuFeature feature) {
#ifdef TRUNDEL_X86_KERNELS
    __builtin_cpu_init();
    // The builtin takes only a string literal, hence a case for each feature.
    switch (feature) {
    case CpuFeature::Ssse3: return __builtin_cpu_supports("ssse3");
    case CpuFeature::Avx2: return __builtin_cpu_supports("avx2");
    }
#endif
    (void)feature;
    return false;
}

// The kernel for this processor: fast where it has the feature, else plain.
template <class Kernel>
Kernel ForThisCpu(CpuFeature feature, Kernel fast, Kernel plain) {
    return fast != nullptr && ThisCpuHas(feature) ? fast : plain;
}

#ifdef TRUNDEL_X86_KERNELS
constexpr auto RgbRowToBgrFast = RgbRowToBgrSsse3;
constexpr auto BgrRowToArgbFast = BgrRowToArgbAvx2;
constexpr auto RgbRowToArgbFast = RgbRowToArgbAvx2;
constexpr auto BlendRowsFast = BlendRowsAvx2;
#else
constexpr decltype(&RgbRowToBgrPlain) RgbRowToBgrFast = nullptr;
constexpr decltype(&BgrRowToArgbPlain) BgrRowToArgbFast = nullptr;
constexpr decltype(&RgbRowToArgbPlain) RgbRowToArgbFast = nullptr;
constexpr decltype(&BlendRowsPlain) BlendRowsFast = nullptr;
#endif

}  // namespace

void RgbRowToBgr(unsigned char* to, const unsigned char* from, std::size_t bytes) {
    // A static local is initialised once, even when several threads make the first call together.
    static const auto kernel = ForThisCpu(CpuFeature::Ssse3, RgbRowToBgrFast, RgbRowToBgrPlain);
    kernel(to, from, bytes);
}

void BgrRowToArgb(std::uint32_t* to, const unsigned char* from, int count) {
    static const auto kernel = ForThisCpu(CpuFeature::Avx2, BgrRowToArgbFast, BgrRowToArgbPlain);
    kernel(to, from, count);
}

void RgbRowToArgb(std::uint32_t* to, const unsigned char* from, int count) {
    static const auto kernel = ForThisCpu(CpuFeature::Avx2, RgbRowToArgbFast, RgbRowToArgbPlain);
    kernel(to, from, count);
}

void BlendRows(unsigned char* to, const unsigned char* top, const unsigned char* bottom, std::size_t bytes,
               unsigned lower) {
    static const auto kernel = ForThisCpu(CpuFeature::Avx2, BlendRowsFast, BlendRowsPlain);
    kernel(to, top, bottom, bytes, lower);
}
