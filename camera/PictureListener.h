#pragma once
// Who else sees each picture the camera sent, beside the console's block: the picture
// window, snapshots and recordings. The picture stage calls it on the receive thread
// for every picture that was shown, on every camera road, after the block was drawn.
// A listener must return quickly and copy what it keeps; it never changes the picture.
// A road whose camera sends video rather than JPEGs (RTSP's H.264 and H.265) hands its
// decoded pictures without JPEG bytes, and each of the camera's packets beside them.
// It gets the camera's bytes; the block's pixels only where the block's decode read
// the whole picture at full size for it (WantsRows), else whoever shows the picture
// larger decodes it at its own size.

#include "camera/DecodedPicture.h"

#include <chrono>
#include <cstddef>
#include <cstdint>

struct ReceivedPicture {
    // The picture as the camera sent it: from its start-of-image marker to the end of
    // its end-of-image marker, nothing re-encoded. None for a picture that its source
    // decoded and has no JPEG of.
    const unsigned char* jpeg = nullptr;
    std::size_t jpegBytes = 0;
    // The picture's own size, whatever size it was decoded at for the block.
    std::int32_t width = 0;
    std::int32_t height = 0;
    // The whole picture at its own size, as the block's decode converted it: width x
    // height pixels of 3 bytes (red, green, blue), rows top down without gaps, valid
    // during the call only. Only while the listener WantsRows, and only on a road whose
    // block decode reads every pixel at full size (the fixed frame area's); else nullptr.
    const unsigned char* rgb = nullptr;
    // A picture that its source decoded (its rows and its packet), else nullptr.
    const DecodedPicture* decoded = nullptr;
    // When its last byte arrived.
    std::chrono::steady_clock::time_point arrived;
};

// The codecs of a video road's packets.
enum class VideoCodec { H264, H265 };

// One of a video camera's packets as it came (an access unit: H.264 or H.265 in Annex B
// form, as FFmpeg's RTP depacketisers give it), nothing re-encoded.
struct ReceivedPacket {
    VideoCodec codec = VideoCodec::H264;
    const unsigned char* data = nullptr;
    std::size_t bytes = 0;
    // A key frame: a recording can start here.
    bool key = false;
    // The stream's parameter sets (the decoder's configuration) as the camera described them.
    const unsigned char* codecData = nullptr;
    std::size_t codecDataBytes = 0;
    // The picture size, as far as it is known (0 before the first picture decoded).
    std::int32_t width = 0;
    std::int32_t height = 0;
    // When it arrived.
    std::chrono::steady_clock::time_point arrived;
};

class PictureListener {
public:
    virtual ~PictureListener() = default;
    virtual void PictureReceived(const ReceivedPicture& picture) = 0;
    // Called after the packet's own picture (if any) went to PictureReceived, while
    // WantsPackets (asked before each packet: the road cuts packets only for a listener
    // that keeps them).
    virtual void PacketReceived(const ReceivedPacket&) {}
    virtual bool WantsPackets() const { return true; }
    // Asked before each picture's decode: the whole picture's rows are wanted (rgb), so a
    // road that reads every pixel anyway converts them all, once, for the block and the
    // listener both.
    virtual bool WantsRows() const { return false; }
};
