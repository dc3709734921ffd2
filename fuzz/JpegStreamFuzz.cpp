// The HTTP road's raw JPEG stream cutter, and the sniffer that chooses it, fed any
// stream in any reads. The input is a list of reads, each a 2-byte little-endian count
// (modulo 4097) and then that many bytes, or what is left. The pictures that come out
// must be:
//   - the same as when the whole stream is fed in one read;
//   - each from a start of image (FF D8 FF) to an end of image (FF D9), of at most
//     MaxPictureBytes, with its 2 bytes of room behind it, which the sink writes.
// The sniffer must give the same answer for the stream's first bytes whatever follows.
#include "camera/JpegStreamCutter.h"
#include "camera/StreamSniffer.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Collect : PartSink {
    void PartCut(unsigned char* bytes, std::size_t count) override {
        if (count < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF || bytes[count - 2] != 0xFF ||
            bytes[count - 1] != 0xD9 || count > JpegStreamCutter::MaxPictureBytes) {
            std::fprintf(stderr, "a picture of %zu bytes that is not a whole JPEG\n", count);
            std::abort();
        }
        parts.emplace_back(reinterpret_cast<const char*>(bytes), count);
        bytes[count] = 0xFF;
        bytes[count + 1] = 0xD9;
        bytes[0] = 0;
    }
    std::vector<std::string> parts;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Collect inReads;
    JpegStreamCutter cutter(inReads);
    std::string stream;
    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::size_t count = std::min<std::size_t>((data[at] | (data[at + 1] << 8)) % 4097, size - at - 2);
        at += 2;
        std::vector<unsigned char> read(data + at, data + at + count);
        cutter.Feed(read.data(), read.size());
        stream.append(reinterpret_cast<const char*>(data + at), count);
        at += count;
    }

    Collect whole;
    JpegStreamCutter once(whole);
    once.Feed(reinterpret_cast<const unsigned char*>(stream.data()), stream.size());
    if (inReads.parts != whole.parts || cutter.PicturesCut() != inReads.parts.size())
        std::abort();

    // A decided answer stays decided as more bytes come.
    const auto* bytes = reinterpret_cast<const unsigned char*>(stream.data());
    const StreamKind early = SniffStream(bytes, stream.size() / 2, false);
    const StreamKind late = SniffStream(bytes, stream.size(), false);
    if (early.kind != StreamKind::Undecided && (early.kind != late.kind || early.boundary != late.boundary))
        std::abort();
    if (SniffStream(bytes, stream.size(), true).kind == StreamKind::Undecided)
        std::abort();
    return 0;
}
