#pragma once
// The camera stream's framing: each picture goes out as a 51-byte header text, then
// the JPEG followed by the boundary text. The console opens a frame at a received
// chunk that begins with "Content-length:" and closes it at a chunk whose last 18
// bytes begin with "video boundary", and holds at most 30000 bytes of a frame; these
// helpers build exactly that, and the faulty variants the test modes send.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CameraFrame {
public:
    static constexpr std::size_t HeaderLength = 51;
    static constexpr std::string_view Trailer = "\r\n--video boundary--\r\n";
    // The console's frame area, from the first byte of the header on.
    static constexpr std::size_t ConsoleFrameLimit = 30000;
    static constexpr std::size_t MaxJpegLength = ConsoleFrameLimit - HeaderLength - Trailer.size();
    // The size an oversized frame is padded to, well past the console's area.
    static constexpr std::size_t OversizeFrameLength = 40000;

    // "Content-length: NNNNN\r\nContent-type: image/jpeg\r\n\r\n" with the length in
    // five digits (capped at 99999).
    static std::string Header(std::size_t jpegLength);

    // The JPEG followed by the trailer: the second of a frame's two writes.
    static std::vector<std::uint8_t> Body(const std::vector<std::uint8_t>& jpeg);

    // Grows a JPEG with a comment segment after its start marker, so that it still
    // decodes but header, JPEG and trailer come to OversizeFrameLength bytes.
    static void PadToOversize(std::vector<std::uint8_t>* jpeg);

    // Cuts a JPEG to half its length: the end of the scan and the end marker go.
    static void CutShort(std::vector<std::uint8_t>* jpeg);

    // A chunk of noise, 1000 to 4000 bytes, that neither opens nor closes a frame.
    static std::vector<std::uint8_t> Garbage(std::uint32_t seed);
};
