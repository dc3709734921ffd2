#pragma once
// The JPEG picture inside a camera frame's bytes: from the first start-of-image
// marker (FF D8) to the end of the last end-of-image marker (FF D9) after it. A frame
// carries text around the picture (headers, the boundary line); a saved or recorded
// picture keeps only the camera's JPEG bytes.

#include <cstddef>

struct ByteSpan {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

// An empty span when there is no start-of-image, or no end-of-image after it.
ByteSpan JpegSpan(const unsigned char* bytes, std::size_t count);
