#pragma once
// A JPEG made from a decoded picture, for a snapshot of a camera that sends video rather
// than JPEGs: libjpeg's compressor over the picture's own pixels at its full size, the
// quality a photograph keeps (95), nothing else changed.

#include <cstdint>
#include <vector>

inline constexpr int SnapshotQuality = 95;

// The JPEG of a picture of 3-byte red-green-blue pixels, rows top down; empty for a
// picture of no size or when the compressor fails.
std::vector<unsigned char> EncodeJpeg(const unsigned char* rgb, std::int32_t width, std::int32_t height,
                                      int quality = SnapshotQuality);
