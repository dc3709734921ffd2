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
    // The dark red where black text would stand out more than white, else the light
    // red, taken towards black (or white) in small steps until it reads as body text
    // must, at 4.5 : 1. The better of black and white gives 4.58 : 1 at the least on any
    // window, so the steps always get there; the red keeps its hue on the way.
    const bool darker = ContrastRatio(0x000000, window) >= ContrastRatio(0xFFFFFF, window);
    std::uint32_t colour = darker ? DarkRed : LightRed;
    for (int step = 0; step < 32 && ContrastRatio(colour, window) < 4.5; ++step) {
        std::uint32_t next = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
            const std::uint32_t c = (colour >> shift) & 0xFF;
            const std::uint32_t moved = darker ? c * 7 / 8 : c + (0xFF - c + 7) / 8;
            next |= moved << shift;
        }
        colour = next;
    }
    return colour;
}
