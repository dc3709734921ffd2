#include "camera/JpegStreamCutter.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr unsigned char StartOfScan = 0xDA;
constexpr unsigned char EndOfImage = 0xD9;

bool StandsAlone(unsigned char code) { return code == 0x01 || (code >= 0xD0 && code <= 0xD7); }

}  // namespace

void JpegStreamCutter::Reset() {
    state = State::Seek;
    startSeen = 0;
    picture.clear();
    tooLarge = false;
}

void JpegStreamCutter::Feed(const unsigned char* bytes, std::size_t count) {
    std::size_t used = 0;
    while (used < count)
        used += Step(bytes + used, count - used);
}

void JpegStreamCutter::Keep(const unsigned char* bytes, std::size_t count) {
    // The bytes of a picture too large are counted no more: it is dropped at its end.
    if (tooLarge)
        return;
    if (picture.size() + count > MaxPictureBytes) {
        tooLarge = true;
        picture.clear();
        picture.shrink_to_fit();
        return;
    }
    picture.insert(picture.end(), bytes, bytes + count);
}

void JpegStreamCutter::Drop() {
    ++picturesDropped;
    picture.clear();
    tooLarge = false;
    startSeen = 0;
    state = State::Seek;
}

std::size_t JpegStreamCutter::Step(const unsigned char* bytes, std::size_t count) {
    const unsigned char c = bytes[0];
    switch (state) {
    case State::Seek: return SeekBytes(bytes, count);
    case State::MarkerStart:
        if (c != 0xFF) {
            Drop();  // a segment's length that proved false; this byte may start the next picture
            return 0;
        }
        Keep(bytes, 1);
        state = State::MarkerCode;
        return 1;
    case State::MarkerCode:
        Keep(bytes, 1);
        Code(c);
        return 1;
    case State::LengthHigh:
        Keep(bytes, 1);
        segmentLeft = static_cast<std::size_t>(c) << 8;
        state = State::LengthLow;
        return 1;
    case State::LengthLow:
        Keep(bytes, 1);
        segmentLeft |= c;
        if (segmentLeft < 2) {
            Drop();
            return 1;
        }
        segmentLeft -= 2;
        state = segmentLeft > 0 ? State::Segment : segmentCode == StartOfScan ? State::Entropy : State::MarkerStart;
        return 1;
    case State::Segment: {
        const std::size_t taken = std::min(count, segmentLeft);
        Keep(bytes, taken);
        segmentLeft -= taken;
        if (segmentLeft == 0)
            state = segmentCode == StartOfScan ? State::Entropy : State::MarkerStart;
        return taken;
    }
    case State::Entropy: return EntropyBytes(bytes, count);
    case State::EntropyFf:
        Keep(bytes, 1);
        // A stuffed zero, a restart marker or fill keeps the scan going; any other code
        // is the marker that ends it.
        if (c == 0x00 || (c >= 0xD0 && c <= 0xD7))
            state = State::Entropy;
        else if (c != 0xFF)
            Code(c);
        return 1;
    }
    return count;
}

std::size_t JpegStreamCutter::SeekBytes(const unsigned char* bytes, std::size_t count) {
    static constexpr unsigned char start[] = {0xFF, 0xD8, 0xFF};
    if (startSeen == 0) {
        const auto* found = static_cast<const unsigned char*>(std::memchr(bytes, 0xFF, count));
        if (found == nullptr)
            return count;
        startSeen = 1;
        return static_cast<std::size_t>(found - bytes) + 1;
    }
    const unsigned char c = bytes[0];
    if (c == start[startSeen]) {
        if (++startSeen < 3)
            return 1;
        picture.assign(start, start + 3);
        tooLarge = false;
        startSeen = 0;
        state = State::MarkerCode;
        return 1;
    }
    // FF FF: the second may begin the start of image.
    startSeen = c == 0xFF ? 1 : 0;
    return 1;
}

std::size_t JpegStreamCutter::EntropyBytes(const unsigned char* bytes, std::size_t count) {
    const auto* found = static_cast<const unsigned char*>(std::memchr(bytes, 0xFF, count));
    const std::size_t taken = found != nullptr ? static_cast<std::size_t>(found - bytes) + 1 : count;
    Keep(bytes, taken);
    if (found != nullptr)
        state = State::EntropyFf;
    return taken;
}

void JpegStreamCutter::Code(unsigned char code) {
    if (code == 0xFF) {
        state = State::MarkerCode;  // fill before a marker
        return;
    }
    if (code == EndOfImage) {
        if (tooLarge) {
            Drop();
            return;
        }
        const std::size_t bytes = picture.size();
        picture.resize(bytes + 2);  // the sink's room behind the picture
        ++picturesCut;
        sink.PartCut(picture.data(), bytes);
        picture.clear();
        state = State::Seek;
        startSeen = 0;
        return;
    }
    if (code == 0xD8) {
        // A start of image inside a picture: that picture was cut short, this one begins.
        Drop();
        startSeen = 2;
        return;
    }
    if (code == 0x00) {
        Drop();
        return;
    }
    if (StandsAlone(code)) {
        state = State::MarkerStart;
        return;
    }
    segmentCode = code;
    state = State::LengthHigh;
}
