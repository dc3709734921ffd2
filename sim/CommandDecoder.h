#pragma once
// Turns the robot's 2-byte messages into signed wheel speeds. Each byte drives one
// side: bit 7 must be 0, bit 6 means forward, bits 0-5 are the speed (0-60). The
// decoder knows nothing of time or motion; the robot model applies what it returns.

#include <cstdint>

// Signed speeds of the two sides, -60..60; positive is forward. The first byte of a
// message drives the left side, the second the right side.
struct WheelSpeeds {
    int first = 0;
    int second = 0;
};

inline constexpr int MaxWheelCommandSpeed = 60;

// Returns 1 and the signed speed for a valid byte; 0 (speed untouched) for a byte
// with bit 7 set or a speed above 60.
int DecodeWheelCommand(std::uint8_t command, int* speed);

// Returns 1 and both speeds when both bytes are valid. A message with an invalid byte
// returns 0 and leaves speeds untouched: half a message is not applied.
int DecodeWheelMessage(std::uint8_t first, std::uint8_t second, WheelSpeeds* speeds);
