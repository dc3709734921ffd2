/*
 * Searches forward for the start marker, then backward for the end; the result points into the
 * caller's bytes.
 */
#include "camera/JpegSpan.h"

ByteSpan JpegSpan(const unsigned char* bytes, std::size_t count) {
    if (bytes == nullptr || count < 4)
        return {};
    std::size_t start = 0;
    while (start + 1 < count && !(bytes[start] == 0xFF && bytes[start + 1] == 0xD8))
        ++start;
    if (start + 1 >= count)
        return {};
    // end is exclusive; stopping at start + 4 leaves room for both markers.
    for (std::size_t end = count; end >= start + 4; --end) {
        if (bytes[end - 2] == 0xFF && bytes[end - 1] == 0xD9)
            return {bytes + start, end - start};
    }
    return {};
}
