#include "platform/TextRun.h"

#include <algorithm>
#include <cmath>

namespace {

double Linear(std::uint32_t channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(std::uint32_t rgb) {
    return 0.2126 * Linear((rgb >> 16) & 0xFF) + 0.7152 * Linear((rgb >> 8) & 0xFF) + 0.0722 * Linear(rgb & 0xFF);
}

// The error reds of a well-known design system's light and dark schemes.
constexpr std::uint32_t DarkRed = 0xB3261E;
constexpr std::uint32_t LightRed = 0xF2B8B5;

}  // namespace

double ContrastRatio(std::uint32_t first, std::uint32_t second) {
    const double a = Luminance(first);
    const double b = Luminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

std::uint32_t AlertColourOn(std::uint32_t window) {
    // Whichever red stands out more from this window; on a mid grey where neither
    // reaches 4.5 : 1, black or white text would, so the stronger red still reads.
    return ContrastRatio(DarkRed, window) >= ContrastRatio(LightRed, window) ? DarkRed : LightRed;
}
