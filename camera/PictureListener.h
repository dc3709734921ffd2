#pragma once
// Who else sees each picture the camera sent, beside the console's block: the picture
// window, snapshots and recordings. The camera client calls it on its receive thread
// for every picture that decoded, on every camera road, after the block was drawn.
// A listener must return quickly and copy what it keeps; it never changes the picture.

#include <chrono>
#include <cstddef>
#include <cstdint>

struct ReceivedPicture {
    // The picture as the camera sent it: from its start-of-image marker to the end of
    // its end-of-image marker, nothing re-encoded.
    const unsigned char* jpeg = nullptr;
    std::size_t jpegBytes = 0;
    // The whole decoded frame, 3 bytes a pixel (red, green, blue), rows top down.
    const unsigned char* rgb = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // When its last byte arrived.
    std::chrono::steady_clock::time_point arrived;
};

class PictureListener {
public:
    virtual ~PictureListener() = default;
    virtual void PictureReceived(const ReceivedPicture& picture) = 0;
};
