/*
 * Builds the bytes of one camera frame and its faulty variants. Header and Body give the two
 * writes of a frame, while PadToOversize and CutShort alter the JPEG beforehand, so a header built
 * afterwards states the altered length.
 */
#include "sim/CameraFrame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

std::string CameraFrame::Header(std::size_t jpegLength) {
    // One more byte for snprintf's null. Five digits and the cap at 99999 keep the text at exactly
    // 51 characters.
    char text[HeaderLength + 1];
    const int written = std::snprintf(text, sizeof text, "Content-length: %05zu\r\nContent-type: image/jpeg\r\n\r\n",
                                      std::min<std::size_t>(jpegLength, 99999));
    return std::string(text, std::size_t(written));
}

std::vector<std::uint8_t> CameraFrame::Body(const std::vector<std::uint8_t>& jpeg) {
    std::vector<std::uint8_t> body;
    body.reserve(jpeg.size() + Trailer.size());
    body.insert(body.end(), jpeg.begin(), jpeg.end());
    body.insert(body.end(), Trailer.begin(), Trailer.end());
    return body;
}

void CameraFrame::PadToOversize(std::vector<std::uint8_t>* jpeg) {
    const std::size_t framing = HeaderLength + Trailer.size();
    // The segment's marker and length field take 4 bytes of the padding.
    if (jpeg->size() < 2 || jpeg->size() + framing + 4 > OversizeFrameLength)
        return;
    // What remains for the filler: a 20000-byte JPEG with 73 bytes of framing gets 40000 - 73 -
    // 20000 - 4 = 19923.
    const std::size_t payload = OversizeFrameLength - framing - jpeg->size() - 4;
    // A JPEG segment's length counts its own two bytes but not the marker: 19923 gives 19925,
    // stored high byte first as 4D D5. The largest possible value, 39923, still fits 16 bits.
    const std::size_t segmentLength = payload + 2;
    std::vector<std::uint8_t> segment = {0xFF, 0xFE, std::uint8_t(segmentLength >> 8), std::uint8_t(segmentLength)};
    static const char filler[] = "trundel-sim oversize frame padding. ";
    for (std::size_t i = 0; i < payload; ++i)
        segment.push_back(std::uint8_t(filler[i % (sizeof filler - 1)]));
    jpeg->insert(jpeg->begin() + 2, segment.begin(), segment.end());
}

void CameraFrame::CutShort(std::vector<std::uint8_t>* jpeg) { jpeg->resize(jpeg->size() / 2); }

std::vector<std::uint8_t> CameraFrame::Garbage(std::uint32_t seed) {
    // A small xorshift: reproducible noise without seeding any global generator.
    std::uint32_t state = seed * 2654435761u + 1;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    std::vector<std::uint8_t> bytes(1000 + next() % 3001);
    for (auto& byte : bytes)
        byte = std::uint8_t(next());
    // Noise that began with the header text would open a frame; 'C' never starts it.
    if (bytes[0] == 'C')
        bytes[0] = 'c';
    return bytes;
}
