/*
 * Recognises a frame's opening and closing chunks by comparing bytes at fixed places, and joins
 * chunks into one frame under a size limit.
 */
#include "camera/FrameMarkers.h"

#include <cstring>

bool OpensFrame(const unsigned char* chunk, std::int32_t count, MarkerScratch& scratch) {
    if (count < FrameHeaderLength)
        return false;
    // The 16th byte is never written: the scratch always reads as a terminated text.
    std::memcpy(scratch, chunk, FrameHeaderLength);
    return std::memcmp(scratch, FrameHeaderText, FrameHeaderLength) == 0;
}

bool ClosesFrame(const unsigned char* chunk, std::int32_t count, MarkerScratch& scratch) {
    const std::int32_t span = FrameBoundaryLength + FrameBoundaryTail;
    if (count < span)
        return false;
    // With a count of 100 this copies bytes 82 to 95, leaving out the last 4.
    std::memcpy(scratch, chunk + count - span, FrameBoundaryLength);
    return std::memcmp(scratch, FrameBoundaryText, FrameBoundaryLength) == 0;
}

int AppendChunk(unsigned char* frameArea, std::int32_t areaSize, std::int32_t* frameLength, const unsigned char* chunk,
                std::int32_t count) {
    if (count <= 0)
        return 1;
    // Subtracting avoids an overflowing sum: with 90 of 100 bytes used, 10 more fit and 11 are
    // refused.
    if (*frameLength < 0 || count > areaSize - *frameLength)
        return 0;
    std::memcpy(frameArea + *frameLength, chunk, static_cast<std::size_t>(count));
    *frameLength += count;
    return 1;
}
