#pragma once
// The two text markers that cut camera frames out of the stream, and the appending of
// a chunk to a frame, over plain bytes. No socket, no thread and no state of their
// own: the receive loop calls them, and tests and fuzzing feed them chunks directly.

#include <cstdint>

// Opens a frame when it begins a chunk; only the first letter is a capital.
inline constexpr char FrameHeaderText[] = "Content-length:";
inline constexpr std::int32_t FrameHeaderLength = 15;
// Closes a frame when it ends 4 bytes before the end of a chunk.
inline constexpr char FrameBoundaryText[] = "video boundary";
inline constexpr std::int32_t FrameBoundaryLength = 14;
inline constexpr std::int32_t FrameBoundaryTail = 4;

// The scratch that holds the bytes under a marker test, read as zero-terminated text.
using MarkerScratch = unsigned char[16];

// Header test: copies the chunk's first 15 bytes into scratch and compares them with
// "Content-length:". A chunk of fewer than 15 bytes, or a failed receive (count of 0
// or less), fails without touching the scratch.
bool OpensFrame(const unsigned char* chunk, std::int32_t count, MarkerScratch& scratch);

// Boundary test: copies the 14 bytes at count - 18 to count - 5 over the start of the
// scratch and compares them with "video boundary". A chunk of fewer than 18 bytes fails.
bool ClosesFrame(const unsigned char* chunk, std::int32_t count, MarkerScratch& scratch);

// Appends the chunk at *frameLength and advances it. Returns 0, appending nothing,
// when the frame would run past areaSize bytes; 1 otherwise (a count of 0 or less
// adds nothing).
int AppendChunk(unsigned char* frameArea, std::int32_t areaSize, std::int32_t* frameLength, const unsigned char* chunk,
                std::int32_t count);
