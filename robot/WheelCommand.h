#pragma once
// One wheel side's command byte: bit 7 always 0, bit 6 forward, bits 0-5 the speed (0-60).

#include <cstdint>

using WheelCommand = std::uint8_t;

inline constexpr WheelCommand ForwardBit = 0x40;
