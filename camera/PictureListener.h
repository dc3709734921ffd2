#pragma once
// Who else sees each picture the camera sent, beside the console's block: the picture
// window, snapshots and recordings. The picture stage calls it on the receive thread
// for every picture that was shown, on every camera road, after the block was drawn.
// A listener must return quickly and copy what it keeps; it never changes the picture.
// It gets the camera's bytes, not the block's pixels: whoever shows the picture larger
// decodes it at its own size.

#include "camera/DecodedPicture.h"

#include <chrono>
#include <cstddef>
#include <cstdint>

struct ReceivedPicture {
    // The picture as the camera sent it: from its start-of-image marker to the end of
    // its end-of-image marker, nothing re-encoded. None for a picture that its source
    // decoded and has no JPEG of.
    const unsigned char* jpeg = nullptr;
    std::size_t jpegBytes = 0;
    // The picture's own size, whatever size it was decoded at for the block.
    std::int32_t width = 0;
    std::int32_t height = 0;
    // A picture that its source decoded (its rows and its packet), else nullptr.
    const DecodedPicture* decoded = nullptr;
    // When its last byte arrived.
    std::chrono::steady_clock::time_point arrived;
};

class PictureListener {
public:
    virtual ~PictureListener() = default;
    virtual void PictureReceived(const ReceivedPicture& picture) = 0;
};
