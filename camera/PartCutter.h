#pragma once
// Cuts the parts of a multipart/x-mixed-replace body (an MJPEG camera's stream) out of
// the bytes as they arrive, however the reads split them: a small state machine over
// bytes, with no socket and no thread, so the HTTP road, the tests and the fuzzer feed
// it alike. It hands each whole part that holds a JPEG to its sink; what a part holds
// is not decoded here.
//
// A boundary line is the boundary with or without its leading "--" (cameras write
// both), with CRLF or bare LF, padding and a closing "--" allowed. A part with a
// Content-Length is cut by it, and the boundary must follow (empty lines may come
// first); a body that is a whole JPEG by its markers goes to the sink as soon as its
// length is read, any other only once the boundary is found behind it. A part without
// a length ends at the next boundary line. A length that proves
// false drops its part: a boundary line inside the bytes it claimed starts the next
// part there, else the cutter looks for the next boundary line after them. A part that
// is not a JPEG, or larger than MaxPartBytes, is skipped whole.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class PartSink {
public:
    virtual ~PartSink() = default;
    // bytes..bytes+count is the part's body, with room for 2 more bytes behind it; the
    // sink may write over it (the decoder ends short data with a marker written there).
    virtual void PartCut(unsigned char* bytes, std::size_t count) = 0;
};

class PartCutter {
public:
    static constexpr std::size_t MaxPartBytes = std::size_t{8} << 20;
    static constexpr std::size_t MaxPartHeaderBytes = std::size_t{16} << 10;
    static constexpr std::size_t MaxBoundaryBytes = 200;

    explicit PartCutter(PartSink& sink) : sink(sink) {}

    // Starts over for a stream with this boundary (the Content-Type's parameter, its
    // quotes removed). False, and nothing is ever cut, for an empty boundary or one
    // longer than MaxBoundaryBytes.
    bool Reset(std::string_view boundary);
    void Feed(const unsigned char* bytes, std::size_t count);

    // For tests and the stream's fuzz target: parts handed to the sink, and parts dropped
    // (not a JPEG, too large, a false length).
    std::uint64_t PartsCut() const { return partsCut; }
    std::uint64_t PartsDropped() const { return partsDropped; }

private:
    enum class State { Seek, Headers, Body, AfterBody, BodyToBoundary };

    std::size_t Step(const unsigned char* bytes, std::size_t count);
    std::size_t SeekLine(const unsigned char* bytes, std::size_t count);
    std::size_t HeaderLine(const unsigned char* bytes, std::size_t count);
    std::size_t BodyBytes(const unsigned char* bytes, std::size_t count);
    std::size_t AfterBodyBytes(const unsigned char* bytes, std::size_t count);
    std::size_t BodyToBoundaryBytes(const unsigned char* bytes, std::size_t count);

    bool IsBoundaryLine(const unsigned char* line, std::size_t length) const;
    void StartBody();
    void FinishPart(std::size_t bodyBytes);
    void LengthProvedFalse();
    void StartSeek(bool lineTooLong);
    void StartHeaders();

    PartSink& sink;
    bool usable = false;
    std::string boundary;
    std::size_t maxBoundaryLine = 0;
    State state = State::Seek;

    // The line under way in Seek and Headers (and the bytes after a body in AfterBody).
    std::vector<unsigned char> line;
    bool lineTooLong = false;
    std::size_t headerBytes = 0;
    // -1: the part gave no usable Content-Length.
    std::int64_t contentLength = -1;

    std::vector<unsigned char> part;
    std::size_t bodyRemaining = 0;
    // Where the body's line under way began (cutting by the boundary).
    std::size_t lineStart = 0;
    // The body was a whole JPEG and went to the sink as soon as its length was read.
    bool partHandedOut = false;
    // Where the line under way after a body begins in `line`.
    std::size_t afterLineFrom = 0;

    // Bytes to run through the machine again before the rest of the input: what
    // followed a boundary line found inside a body whose length proved false.
    std::vector<unsigned char> pending;
    bool replaying = false;
    bool bodyFromReplay = false;

    std::uint64_t partsCut = 0;
    std::uint64_t partsDropped = 0;
};
