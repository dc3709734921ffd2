// The HTTP road's part cutter fed any stream in any reads. The input's first byte picks
// the boundary (one of a few that cameras use, or the next bytes of the input), the rest
// is a list of reads, each a 2-byte little-endian count (modulo 4097) and then that many
// bytes, or what is left. The parts that come out must be:
//   - the same as when the whole stream is fed in one read (the cutter has no notion
//     of where a read ends);
//   - each a JPEG start (FF D8) of at most MaxPartBytes, with its 2 bytes of room
//     behind it, which the sink writes;
//   - no more than the boundary lines in the stream allow.
#include "camera/PartCutter.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Collect : PartSink {
    void PartCut(unsigned char* bytes, std::size_t count) override {
        if (count < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8 || count > PartCutter::MaxPartBytes) {
            std::fprintf(stderr, "a part of %zu bytes that is not a JPEG start\n", count);
            std::abort();
        }
        parts.emplace_back(reinterpret_cast<const char*>(bytes), count);
        // The room that the decoder may write its end-of-image marker into.
        bytes[count] = 0xFF;
        bytes[count + 1] = 0xD9;
        bytes[0] = 0;
    }
    std::vector<std::string> parts;
};

constexpr std::string_view Boundaries[] = {"frame", "--frame", "ffmpeg", "boundarydonotcross", "BoundaryString"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    std::size_t at = 1;
    std::string boundary;
    const unsigned pick = data[0] % 8;
    if (pick < std::size(Boundaries)) {
        boundary = Boundaries[pick];
    } else {
        const std::size_t length = std::min<std::size_t>(1 + data[0] / 8 % 8, size - at);
        boundary.assign(reinterpret_cast<const char*>(data + at), length);
        at += length;
    }

    Collect inReads;
    PartCutter cutter(inReads);
    const bool usable = cutter.Reset(boundary);
    std::string stream;
    while (at + 2 <= size) {
        const std::size_t count = std::min<std::size_t>((data[at] | (data[at + 1] << 8)) % 4097, size - at - 2);
        at += 2;
        // Each read in a block of its own, so a read past it faults.
        std::vector<unsigned char> read(data + at, data + at + count);
        cutter.Feed(read.data(), read.size());
        stream.append(reinterpret_cast<const char*>(data + at), count);
        at += count;
    }

    Collect whole;
    PartCutter once(whole);
    once.Reset(boundary);
    once.Feed(reinterpret_cast<const unsigned char*>(stream.data()), stream.size());
    if (inReads.parts != whole.parts) {
        std::fprintf(stderr, "%zu parts in reads, %zu in one read\n", inReads.parts.size(), whole.parts.size());
        std::abort();
    }
    if (!usable && !inReads.parts.empty())
        std::abort();
    // Every part follows a line end and a boundary line of at least the boundary's length.
    if (inReads.parts.size() > stream.size() / (boundary.size() + 3) + 1)
        std::abort();
    if (cutter.PartsCut() != inReads.parts.size())
        std::abort();
    return 0;
}
