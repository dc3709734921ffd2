#pragma once
// A camera on 127.0.0.1 that delivers its frames as a real link does: each frame's
// 51-byte header in a write of its own, then the picture and the boundary text in
// segments of 1448 bytes (an Ethernet segment's payload with TCP timestamps), each a
// write of its own with TCP_NODELAY and a pause between them as a 100 Mbit/s link
// leaves, so that every segment can arrive, and wake a reader, by itself. Loopback
// alone would hand a reader the whole frame at once. Frames follow at a fixed period;
// connections are served one after another, each from the first frame on.

#include "tests/support/ServingPeer.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// A full segment's payload on an Ethernet link with TCP timestamps.
inline constexpr std::size_t LinkSegmentBytes = 1448;
// What a 100 Mbit/s link takes to carry one such segment with its headers.
inline constexpr std::chrono::microseconds LinkSegmentTime{123};

// Writes the bytes in segments of `segment` bytes, pausing `gap` after each but the
// last. False when the peer hung up or stop() said so between segments.
bool WriteInSegments(int socket, const std::string& bytes, std::size_t segment, std::chrono::microseconds gap,
                     const std::function<bool()>& stop = {});

// The 51 bytes before a picture, announcing `announced` ("Content-length: 16734"):
// the camera's own when it is the picture's length.
std::string CameraHeader(const std::string& announced);

class SegmentedCamera : public ServingPeer {
public:
    struct Stream {
        std::vector<std::string> pictures;  // sent in turn
        int frames = 0;
        std::chrono::microseconds period{40000};
        // The header's length text for a picture of this many bytes; empty: the truth.
        std::function<std::string(std::size_t)> announce;
        std::size_t segment = LinkSegmentBytes;
        std::chrono::microseconds gap = LinkSegmentTime;
    };

    explicit SegmentedCamera(Stream stream);
    SegmentedCamera(const SegmentedCamera&) = delete;
    SegmentedCamera& operator=(const SegmentedCamera&) = delete;
    ~SegmentedCamera();

    // Waits until the current connection's frames have all been written; false at the
    // deadline.
    bool WaitAllSent(std::chrono::milliseconds timeout);

private:
    void Serve(int socket);

    const Stream stream;
    int sent = 0;  // frames of the current connection, under the lock
};
