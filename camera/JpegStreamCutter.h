#pragma once
// Cuts whole JPEG pictures out of a stream of JPEGs written one after another with
// nothing between them (FFmpeg's raw mjpeg output, a snapshot address that says the
// wrong type), however the reads split them. Beside the part cutter, and like it a
// small state machine over bytes with no socket and no thread.
//
// A picture starts at FF D8 FF and is followed marker by marker: segments are skipped
// by their length (so a thumbnail inside an APP1 segment is no end), the entropy-coded
// data after each start-of-scan up to the next marker, and the picture ends at its
// end-of-image (FF D9). A marker where none can be, or a picture larger than
// MaxPartBytes, drops the picture; the cutter then looks for the next start of image.
// What a picture holds is not decoded here.

#include "camera/PartCutter.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class JpegStreamCutter {
public:
    static constexpr std::size_t MaxPictureBytes = PartCutter::MaxPartBytes;

    explicit JpegStreamCutter(PartSink& sink) : sink(sink) {}

    void Reset();
    void Feed(const unsigned char* bytes, std::size_t count);

    // For tests and the fuzz target: pictures handed to the sink, and pictures begun
    // and dropped (a broken marker sequence, too large).
    std::uint64_t PicturesCut() const { return picturesCut; }
    std::uint64_t PicturesDropped() const { return picturesDropped; }

private:
    enum class State { Seek, MarkerStart, MarkerCode, LengthHigh, LengthLow, Segment, Entropy, EntropyFf };

    std::size_t Step(const unsigned char* bytes, std::size_t count);
    std::size_t SeekBytes(const unsigned char* bytes, std::size_t count);
    std::size_t EntropyBytes(const unsigned char* bytes, std::size_t count);
    void Code(unsigned char code);
    void Drop();
    void Keep(const unsigned char* bytes, std::size_t count);

    PartSink& sink;
    State state = State::Seek;
    // How many bytes of FF D8 FF were seen in Seek.
    int startSeen = 0;
    std::vector<unsigned char> picture;
    bool tooLarge = false;
    unsigned char segmentCode = 0;
    std::size_t segmentLeft = 0;

    std::uint64_t picturesCut = 0;
    std::uint64_t picturesDropped = 0;
};
