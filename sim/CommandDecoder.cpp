/*
 * Splits each byte with bit masks and stores a result only after every check has passed.
 */
#include "sim/CommandDecoder.h"

namespace {
constexpr std::uint8_t ReservedBit = 0x80;
constexpr std::uint8_t ForwardBit = 0x40;
constexpr std::uint8_t SpeedMask = 0x3F;
}  // namespace

int DecodeWheelCommand(std::uint8_t command, int* speed) {
    // Six bits reach 63, so 61 to 63 are refused below; 0x7C decodes to 60 and 0x3C, without the
    // forward bit, to -60.
    const int magnitude = command & SpeedMask;
    if ((command & ReservedBit) != 0 || magnitude > MaxWheelCommandSpeed)
        return 0;
    *speed = (command & ForwardBit) != 0 ? magnitude : -magnitude;
    return 1;
}

int DecodeWheelMessage(std::uint8_t first, std::uint8_t second, WheelSpeeds* speeds) {
    WheelSpeeds decoded;
    if (!DecodeWheelCommand(first, &decoded.first) || !DecodeWheelCommand(second, &decoded.second))
        return 0;
    *speeds = decoded;
    return 1;
}
