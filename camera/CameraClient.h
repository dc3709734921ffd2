#pragma once
// The camera stream client: brings the camera's live picture onto the console window.
// It speaks three dialects, each a source of its own behind CameraSource: a camera
// address that begins with "http://" is a URL and takes the HTTP road (HttpSource: any
// MJPEG or snapshot camera); one that begins with "rtsp://" takes the RTSP road
// (RtspSource: H.264, H.265 or Motion JPEG over RTP); any other text is a host and
// takes the DCS900 road (DcsSource: one fixed request, frames cut by two text markers).
// All hand their pictures to one picture stage, which shows them. Camera failures reach
// the user only through Status(), which the console's status line reads when it likes.
//
// Threads: the console calls every public operation on its own thread; the started
// source runs its own receive thread, which Stop and the destructor end and wait for.

#include "camera/CameraOutlet.h"
#include "camera/DcsSource.h"
#include "camera/FrameOutput.h"
#include "camera/HttpSource.h"
#include "camera/PictureListener.h"
#include "camera/RtspSource.h"
#include "camera/PictureStage.h"
#include "camera/StreamStatus.h"
#include "platform/Gdi.h"

#include <chrono>
#include <cstdint>

class CameraClient {
public:
    // A host text is cut to this many bytes; a URL is kept whole up to UrlBytes.
    static constexpr std::int32_t HostBytes = 30;
    static constexpr std::int32_t UrlBytes = 2048;
    static constexpr std::int32_t RequestBytes = DcsSource::RequestBytes;
    static constexpr std::int32_t ChunkBytes = DcsSource::ChunkBytes;
    static constexpr std::int32_t FrameAreaBytes = DcsSource::FrameAreaBytes;
    static constexpr std::int32_t JpegOffset = DcsSource::JpegOffset;
    static constexpr std::chrono::milliseconds StopPause = DcsSource::StopPause;
    static constexpr std::chrono::milliseconds FailedReceivePause = DcsSource::FailedReceivePause;

    CameraClient();
    CameraClient(const CameraClient&) = delete;
    CameraClient& operator=(const CameraClient&) = delete;
    // Ends a receive thread that still runs (without Stop's pause), then closes.
    virtual ~CameraClient();

    // Keeps the window's drawing context for the receive thread; the window itself
    // is not needed. Called once, before the first Start.
    void AttachWindow(HWND window, HDC dc);
    // The camera address as UTF-8 text: a URL ("http://" or "rtsp://", any case; blanks around it
    // left out) of at most 2048 bytes, else a host of at most 30 bytes; cut before a
    // character that would not fit whole. A longer URL is kept cut (HostText) and
    // refused by Start as too long. Takes effect at the next Start.
    void SetHost(const char16_t* text);
    // For the next Start; a port outside 1 to 65535 fails that Start without a try.
    void SetPort(std::int32_t newPort);

    // Starts the road that the address names: connects within ConnectBound and starts
    // the receive thread. Returns 1 when connected; 0 when not (its reason in Status()),
    // and 0 without doing anything while a receive thread from an earlier Start remains.
    int Start();
    // Ends the started road within its bound (the DCS900 road: a 1000 ms pause, then
    // the wake) and waits for its receive thread.
    void Stop();

    // For tests and the camera bench: the receive thread's picture goes here instead of
    // to the real decoder and display; nullptr restores them. Only while idle.
    void SetFrameOutput(FrameOutput* output);
    // Each shown picture is also handed to this listener (nullptr: none). Only while idle.
    void SetPictureListener(PictureListener* listener);
    // Where a URL with a user and no password finds the password. Only while idle.
    void SetSecrets(SessionSecrets* secrets);

    // The console's thread, while the status says no camera feeds pictures: the block's
    // last picture is marked as old until the next one.
    void MarkPictureOld() { stage.MarkOld(); }
    // For tests (CameraPictureTest): the mark is drawn now.
    bool PictureMarkedOld() const { return stage.MarkedOld(); }

    // For tests: the address as the next Start uses it.
    const char* HostText() const { return hostText; }
    // An address that takes the HTTP road: it begins with "http://", in any case.
    static bool IsUrl(const char* text);
    // An address that takes the RTSP road: it begins with "rtsp://", in any case.
    static bool IsRtspUrl(const char* text) { return RtspSource::IsRtspUrl(text); }
    const StreamStatus& Status() const { return status; }

private:
    char hostText[UrlBytes + 1] = {};
    bool urlTooLong = false;
    std::int32_t port = 0;

    FrameOutput realOutput;
    StreamStatus status;
    CameraOutlet outlet;
    PictureStage stage{outlet};
    DcsSource dcs{outlet};
    HttpSource http{outlet};
    RtspSource rtsp{outlet};
    // The road of the last Start; the DCS900 road before the first.
    CameraSource* started = &dcs;
};
