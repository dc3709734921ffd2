#pragma once
// One Matroska file written through libavformat onto a file descriptor of its owner's
// making: a video track whose packets are the camera's bytes as given (Motion JPEG
// pictures, or H.264 or H.265 packets with the stream's parameter sets as the track's
// codec data), and a text track. Every entry is a cluster of its own, handed to the kernel at once, so a
// process killed outright leaves every entry before the last whole; no room ends the
// file at its last whole entry. Times are milliseconds on one clock for both tracks.
// Not thread-safe: the recorder's writer thread alone uses it.

#include <cstddef>
#include <cstdint>
#include <string>

struct AVFormatContext;
struct AVIOContext;
struct AVStream;
struct AVPacket;

class MatroskaWriter {
public:
    MatroskaWriter() = default;
    virtual ~MatroskaWriter();
    MatroskaWriter(const MatroskaWriter&) = delete;
    MatroskaWriter& operator=(const MatroskaWriter&) = delete;

    // Takes the descriptor (open for writing, empty) and prepares the muxer. 1 or 0.
    int Open(int fd);
    // Writes the header; the picture size is the video track's. 1 or 0.
    int Begin(std::int32_t width, std::int32_t height);
    // The video track's kinds; Begin's is Motion JPEG.
    enum class Video { Mjpeg, H264, H265 };
    // As Begin, for a track of the given kind with its codec data (the parameter sets
    // as the camera described them; none for Motion JPEG).
    int BeginVideo(Video kind, std::int32_t width, std::int32_t height, const unsigned char* codecData,
                   std::size_t codecDataBytes);
    bool Begun() const { return begun; }
    int WritePicture(const unsigned char* jpeg, std::size_t bytes, std::int64_t ms, std::int64_t durationMs);
    // One packet of an H.264 or H.265 track, marked as a key frame or not.
    int WriteVideoPacket(const unsigned char* data, std::size_t bytes, std::int64_t ms, std::int64_t durationMs,
                         bool key);
    int WriteText(const std::string& text, std::int64_t ms, std::int64_t durationMs);
    // Writes the index and the trailer, syncs and closes. 1 or 0 (then as Abandon).
    int Finish();
    // After a failure: cuts the file back to its last whole entry and closes it.
    void Abandon();

    // Why the last call failed, for the user: "no room", "no permission", a short text.
    std::string Reason() const;

private:
    static int WriteBytes(void* opaque, std::uint8_t* bytes, int size);
    static std::int64_t SeekTo(void* opaque, std::int64_t offset, int whence);
    int WritePacket(AVStream* stream, const unsigned char* data, std::size_t size, std::int64_t ms,
                    std::int64_t durationMs, bool key);
    void Release();

    int fd = -1;
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVStream* video = nullptr;
    AVStream* text = nullptr;
    AVPacket* packet = nullptr;
    bool begun = false;
    std::int64_t position = 0;   // where the next byte goes, as the muxer sees the file
    std::int64_t fileEnd = 0;    // the furthest byte written
    std::int64_t wholeUpTo = 0;  // the file's length after the last whole entry
    int systemError = 0;         // the errno of a failed write, seek or close
    int muxError = 0;            // libavformat's own error, when it was not the file's
};
