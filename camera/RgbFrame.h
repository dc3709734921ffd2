#pragma once
// The RGB frame area that the camera client owns, the decoder fills and the display
// reads: room for one 320 x 240 colour picture, 3 bytes a pixel.

#include <cstddef>

inline constexpr std::size_t RgbFrameCapacity = 320 * 240 * 3;
