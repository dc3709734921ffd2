#pragma once
// A picture that a camera source decoded itself (a video road), as it hands it to the
// picture stage: its rows in one of two layouts, of any size, and what snapshots and
// recordings keep of it. The rows are the source's and are read during the call only.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct DecodedPicture {
    enum class Format { Rgb24, Yuv420 };
    Format format = Format::Rgb24;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Rgb24: planes[0], 3 bytes a pixel (red, green, blue). Yuv420: Y', Cb, Cr planes,
    // the chroma ones (width + 1) / 2 x (height + 1) / 2 (BT.601). Strides in bytes;
    // rows top down.
    const unsigned char* planes[3] = {nullptr, nullptr, nullptr};
    std::int32_t strides[3] = {0, 0, 0};
    // Yuv420 in 16 to 235 (video range) rather than 0 to 255.
    bool videoRange = true;
    // For snapshots and recordings, passed on to the listener as they are: the picture
    // as a JPEG when the source has one, and the source's own packet (nullptr: none).
    const unsigned char* jpeg = nullptr;
    std::size_t jpegBytes = 0;
    const void* packet = nullptr;
    std::chrono::steady_clock::time_point arrived;
    // Set by a source whose planes outlive the call: whoever holds a copy of it keeps
    // them (a snapshot of the newest picture, taken later); nullptr: read them during
    // the call only.
    std::shared_ptr<const void> owner;
};

// The picture's rows as 3-byte red-green-blue pixels, every `step`-th pixel across and
// down averaged over its step x step square (step 1: the whole picture): into rgb, which
// is resized to (width / step) x (height / step) pixels (at least 1 x 1). False for a
// picture of no size or without its planes.
bool DecodedToRgb(const DecodedPicture& picture, int step, std::vector<unsigned char>& rgb, std::int32_t* width,
                  std::int32_t* height);
