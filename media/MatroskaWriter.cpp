#include "media/MatroskaWriter.h"

#include "media/MediaFiles.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

namespace {

// The muxer's own buffer before the file; every entry is flushed past it anyway.
constexpr int IoBufferBytes = 64 * 1024;
constexpr AVRational Milliseconds{1, 1000};

}  // namespace

MatroskaWriter::~MatroskaWriter() { Release(); }

void MatroskaWriter::Release() {
    av_packet_free(&packet);
    if (format) {
        // The I/O context is freed separately below, so the format context must not keep a pointer
        // to it.
        format->pb = nullptr;
        avformat_free_context(format);
        format = nullptr;
    }
    if (io) {
        av_freep(&io->buffer);  // the context may have replaced the buffer it was given
        avio_context_free(&io);
    }
    video = nullptr;
    text = nullptr;
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

int MatroskaWriter::WriteBytes(void* opaque, std::uint8_t* bytes, int size) {
    auto* self = static_cast<MatroskaWriter*>(opaque);
    int left = size;
    while (left > 0) {
        // The offset is our own, not the kernel's, so SeekTo needs no system call. A short write
        // goes round again: 40000 of 65536 bytes taken leaves 25536 for the next turn.
        const ssize_t wrote = ::pwrite(self->fd, bytes, static_cast<std::size_t>(left), self->position);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            self->systemError = errno;
            return AVERROR(errno);
        }
        bytes += wrote;
        left -= static_cast<int>(wrote);
        self->position += wrote;
        if (self->position > self->fileEnd)
            self->fileEnd = self->position;
    }
    return size;
}

std::int64_t MatroskaWriter::SeekTo(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<MatroskaWriter*>(opaque);
    // AVSEEK_FORCE is only a flag on top of the real request. AVSEEK_SIZE asks for the length and
    // must leave the position alone.
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: break;
    case SEEK_CUR: offset += self->position; break;
    case SEEK_END: offset += self->fileEnd; break;
    case AVSEEK_SIZE: return self->fileEnd;
    default: return AVERROR(EINVAL);
    }
    if (offset < 0)
        return AVERROR(EINVAL);
    self->position = offset;
    return offset;
}

int MatroskaWriter::Open(int descriptor) {
    // Owned from here on, even if a later step fails: Release closes it. The returns below use the
    // comma operator to store the error and give 0.
    fd = descriptor;
    if (avformat_alloc_output_context2(&format, nullptr, "matroska", nullptr) < 0 || !format)
        return muxError = AVERROR(ENOMEM), 0;
    auto* buffer = static_cast<unsigned char*>(av_malloc(IoBufferBytes));
    if (!buffer)
        return muxError = AVERROR(ENOMEM), 0;
    // The callbacks get this object's address, so it has to stay where it is while the context
    // lives. Once the context exists, the buffer is freed through it; before that, by hand.
    io = avio_alloc_context(buffer, IoBufferBytes, 1, this, nullptr, &MatroskaWriter::WriteBytes,
                            &MatroskaWriter::SeekTo);
    if (!io) {
        av_free(buffer);
        return muxError = AVERROR(ENOMEM), 0;
    }
    // Seekable, so that a proper close goes back to write the length, the duration and
    // the index; a file that never gets there is still read from the front.
    io->seekable = AVIO_SEEKABLE_NORMAL;
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;

    video = avformat_new_stream(format, nullptr);
    text = avformat_new_stream(format, nullptr);
    packet = av_packet_alloc();
    if (!video || !text || !packet)
        return muxError = AVERROR(ENOMEM), 0;
    video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    video->codecpar->codec_id = AV_CODEC_ID_MJPEG;
    video->time_base = Milliseconds;
    av_dict_set(&video->metadata, "title", "camera", 0);
    text->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
    text->codecpar->codec_id = AV_CODEC_ID_SUBRIP;
    text->time_base = Milliseconds;
    av_dict_set(&text->metadata, "title", "wheel commands", 0);
    return 1;
}

int MatroskaWriter::Begin(std::int32_t width, std::int32_t height) {
    return BeginVideo(Video::Mjpeg, width, height, nullptr, 0);
}

int MatroskaWriter::BeginVideo(Video kind, std::int32_t width, std::int32_t height, const unsigned char* codecData,
                               std::size_t codecDataBytes) {
    if (!format || begun || codecDataBytes > (1u << 20))
        return 0;
    video->codecpar->codec_id = kind == Video::H264   ? AV_CODEC_ID_H264
                                : kind == Video::H265 ? AV_CODEC_ID_HEVC
                                                      : AV_CODEC_ID_MJPEG;
    if (codecData != nullptr && codecDataBytes > 0) {
        // The muxer turns parameter sets in start-code form into the track's own record.
        auto* copy = static_cast<std::uint8_t*>(av_mallocz(codecDataBytes + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!copy)
            return muxError = AVERROR(ENOMEM), 0;
        std::memcpy(copy, codecData, codecDataBytes);
        av_freep(&video->codecpar->extradata);
        video->codecpar->extradata = copy;
        video->codecpar->extradata_size = static_cast<int>(codecDataBytes);
    }
    video->codecpar->width = width;
    video->codecpar->height = height;
    const int result = avformat_write_header(format, nullptr);
    if (result < 0) {
        muxError = result;
        return 0;
    }
    avio_flush(io);
    if (io->error < 0)
        return muxError = io->error, 0;
    begun = true;
    wholeUpTo = position;
    return 1;
}

int MatroskaWriter::WritePacket(AVStream* stream, const unsigned char* data, std::size_t size, std::int64_t ms,
                                std::int64_t durationMs, bool key) {
    // The packet's size is an int and libavcodec adds padding behind the data; the limit keeps
    // their sum within range.
    if (!begun || size > static_cast<std::size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE))
        return 0;
    if (av_new_packet(packet, static_cast<int>(size)) < 0)
        return muxError = AVERROR(ENOMEM), 0;
    std::memcpy(packet->data, data, size);
    packet->stream_index = stream->index;
    packet->pts = packet->dts = av_rescale_q(ms, Milliseconds, stream->time_base);
    packet->duration = av_rescale_q(durationMs, Milliseconds, stream->time_base);
    if (key)
        packet->flags |= AV_PKT_FLAG_KEY;
    int result = av_write_frame(format, packet);
    // Done whether or not the write succeeded, so the one packet is blank for the next entry.
    av_packet_unref(packet);
    // Ends the entry's cluster and hands it to the kernel: a kill from here on keeps it.
    if (result >= 0)
        result = av_write_frame(format, nullptr);
    if (result >= 0) {
        // The flush returns nothing; a failure in WriteBytes shows up in the context's error
        // field.
        avio_flush(io);
        result = io->error;
    }
    if (result < 0) {
        muxError = result;
        return 0;
    }
    wholeUpTo = position;
    return 1;
}

int MatroskaWriter::WritePicture(const unsigned char* jpeg, std::size_t bytes, std::int64_t ms,
                                 std::int64_t durationMs) {
    return WritePacket(video, jpeg, bytes, ms, durationMs, true);
}

int MatroskaWriter::WriteVideoPacket(const unsigned char* data, std::size_t bytes, std::int64_t ms,
                                     std::int64_t durationMs, bool key) {
    return WritePacket(video, data, bytes, ms, durationMs, key);
}

int MatroskaWriter::WriteText(const std::string& line, std::int64_t ms, std::int64_t durationMs) {
    return WritePacket(text, reinterpret_cast<const unsigned char*>(line.data()), line.size(), ms, durationMs, false);
}

int MatroskaWriter::Finish() {
    if (!format)
        return 0;
    // The comma runs the flush only after a good trailer, then tests the error that the flush may
    // have left.
    if (av_write_trailer(format) < 0 || (avio_flush(io), io->error < 0)) {
        if (muxError == 0)
            muxError = io->error < 0 ? io->error : AVERROR(EIO);
        Abandon();
        return 0;
    }
    // The kernel has every byte; fsync only makes them outlast a power cut.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        systemError = errno;
        Abandon();
        return 0;
    }
    // Taken out of the object so that Release does not close it: the result of this close has to
    // be checked, as it can report a failed write.
    const int descriptor = fd;
    fd = -1;
    Release();
    if (::close(descriptor) != 0) {
        systemError = errno;
        return 0;
    }
    return 1;
}

// If the last whole entry ended at 5000 and the next one failed after 1200 bytes, fileEnd is 6200
// and the file is cut back to 5000.
void MatroskaWriter::Abandon() {
    // A partial entry after the last whole one would only make readers stumble at the end.
    if (fd >= 0 && begun && fileEnd > wholeUpTo)
        (void)!::ftruncate(fd, wholeUpTo);  // when even that fails, readers stop at the partial entry anyway
    Release();
}

std::string MatroskaWriter::Reason() const {
    // Looked at first, because a failed write also comes back through the muxer as muxError, and
    // the errno is the root of it.
    if (systemError != 0)
        return FileErrorReason(systemError);
    if (muxError == AVERROR(ENOMEM))
        return FileErrorReason(ENOMEM);
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(muxError, text, sizeof text);
    return text[0] ? text : "write error";
}
