// The camera's frame cutting fed any sequence of chunks. The input is a list of
// receives, each a 2-byte little-endian count (taken modulo 9002, less one: -1 is a
// failed receive, 0 the end of the stream, up to 9000 bytes) and then that many bytes,
// or what is left. They go through the receive loop's steps, built from the pure
// marker tests and the append (camera/FrameMarkers.h), and the frames that come out
// must be exactly those of a plain model of the rules:
//   - a frame opens at a chunk that begins with "Content-length:";
//   - each later chunk is appended, and the frame closes after a chunk whose 14 bytes
//     at 18 before its end are "video boundary" (the opening chunk is never tested);
//   - a frame that would pass 30000 bytes is dropped whole, and the next chunk is
//     looked at afresh;
//   - a frame still open when the stream ends (the client stopped) is handed on.
// Each chunk sits at the very end of its buffer, the frame area and the scratch are
// exactly their size, and each ends right before a page that may not be touched, so a
// read or write past any of them faults.
#include "camera/FrameMarkers.h"
#include "fuzz/GuardedArea.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::int32_t ChunkBytes = 9000;
constexpr std::int32_t FrameAreaBytes = 30000;

struct Receive {
    std::int32_t count;
    std::string_view bytes;  // empty unless count > 0
};

std::vector<Receive> Receives(const std::uint8_t* data, std::size_t size) {
    std::vector<Receive> receives;
    std::size_t at = 0;
    while (at + 2 <= size) {
        const unsigned raw = data[at] | (data[at + 1] << 8);
        at += 2;
        std::int32_t count = static_cast<std::int32_t>(raw % (ChunkBytes + 2)) - 1;
        std::string_view bytes;
        if (count > 0) {
            const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(count), size - at);
            bytes = std::string_view(reinterpret_cast<const char*>(data + at), take);
            count = static_cast<std::int32_t>(take);
            at += take;
        }
        receives.push_back({count, bytes});
    }
    return receives;
}

// The rules above, over plain strings.
std::vector<std::string> ModelFrames(const std::vector<Receive>& receives) {
    std::vector<std::string> frames;
    std::string frame;
    bool open = false;
    for (const Receive& r : receives) {
        if (!open) {
            if (r.bytes.size() >= 15 && r.bytes.substr(0, 15) == "Content-length:") {
                frame.assign(r.bytes);
                open = true;
            }
            continue;
        }
        if (frame.size() + r.bytes.size() > static_cast<std::size_t>(FrameAreaBytes)) {
            open = false;
            continue;
        }
        frame += r.bytes;
        if (r.bytes.size() >= 18 && r.bytes.substr(r.bytes.size() - 18, 14) == "video boundary") {
            frames.push_back(frame);
            open = false;
        }
    }
    if (open)
        frames.push_back(frame);
    return frames;
}

[[noreturn]] void Fault(const char* what) {
    std::fprintf(stderr, "frame cutting: %s\n", what);
    std::abort();
}

class Loop {
public:
    Loop() : chunkRoom(ChunkBytes), frameRoom(FrameAreaBytes), scratchRoom(sizeof(MarkerScratch)) {}

    std::vector<std::string> Run(const std::vector<Receive>& receives) {
        source = &receives;
        next = 0;
        frames.clear();
        std::memset(scratchRoom.Data(), 0, scratchRoom.Size());
        unsigned char* const frameArea = frameRoom.Data();
        MarkerScratch& scratch = *reinterpret_cast<MarkerScratch*>(scratchRoom.Data());
        // The receive loop's steps, with the end of the input in the place of Stop.
        while (Receive()) {
            std::int32_t frameLength = 0;
            std::memset(frameArea, 0, FrameAreaBytes);
            if (!OpensFrame(chunk, count, scratch))
                continue;
            std::memcpy(frameArea, chunk, static_cast<std::size_t>(count));
            frameLength = count;
            bool dropped = false;
            while (Receive()) {
                const std::int32_t before = frameLength;
                if (!AppendChunk(frameArea, FrameAreaBytes, &frameLength, chunk, count)) {
                    if (frameLength != before)
                        Fault("a refused append moved the frame length");
                    dropped = true;
                    break;
                }
                if (frameLength < 0 || frameLength > FrameAreaBytes)
                    Fault("the frame length left the area");
                if (ClosesFrame(chunk, count, scratch))
                    break;
            }
            if (scratch[sizeof(MarkerScratch) - 1] != 0)
                Fault("the scratch lost its terminating zero");
            if (!dropped)
                frames.emplace_back(reinterpret_cast<const char*>(frameArea), static_cast<std::size_t>(frameLength));
        }
        return frames;
    }

private:
    // The next receive into the chunk buffer, at its very end; false at the end of input.
    bool Receive() {
        if (next == source->size())
            return false;
        const ::Receive& r = (*source)[next++];
        count = r.count;
        chunk = chunkRoom.End() - r.bytes.size();
        if (!r.bytes.empty())
            std::memcpy(chunk, r.bytes.data(), r.bytes.size());
        return true;
    }

    GuardedArea chunkRoom;
    GuardedArea frameRoom;
    GuardedArea scratchRoom;
    const std::vector<::Receive>* source = nullptr;
    std::size_t next = 0;
    unsigned char* chunk = nullptr;
    std::int32_t count = 0;
    std::vector<std::string> frames;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Loop loop;
    const std::vector<Receive> receives = Receives(data, size);
    if (loop.Run(receives) != ModelFrames(receives))
        Fault("the frames cut differ from the rules' frames");
    return 0;
}
