#pragma once
// The camera stream client: connects to the network camera, sends its one fixed
// request, and runs a receive thread that cuts one JPEG frame after another out of
// the answer by two text markers (FrameMarkers.h), has each decoded into the RGB
// frame area and shown on the console window. It parses no HTTP and reports nothing:
// a camera that fails simply leaves the picture as it was. What the link is doing
// (refused, pictures shown, the end of the stream) is recorded in Status() for the
// console's status line, which reads it when it likes.
//
// Threads: the console calls every public operation on its own thread; the receive
// thread runs ReceiveLoop. Stop and the destructor wake the receive thread, wait for
// it, and only then close the socket, so no thread ever uses a closed descriptor and
// a new Start never runs beside an old receive thread.

#include "camera/FrameMarkers.h"
#include "camera/FrameOutput.h"
#include "camera/PictureListener.h"
#include "camera/RgbFrame.h"
#include "camera/StreamStatus.h"
#include "platform/Gdi.h"
#include "platform/WorkerThread.h"
#include "platform/Sockets.h"

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>

class CameraClient {
public:
    static constexpr std::int32_t HostBytes = 30;
    static constexpr std::int32_t RequestBytes = 128;
    static constexpr std::int32_t ChunkBytes = 9000;
    static constexpr std::int32_t FrameAreaBytes = 30000;
    // The picture starts this many bytes after the first byte of the header text.
    static constexpr std::int32_t JpegOffset = 51;
    // Stop lets the receive thread finish its turn with what arrives meanwhile.
    static constexpr std::chrono::milliseconds StopPause{1000};
    // After a failed receive or the end of the stream, so that a dead connection
    // costs no CPU while it waits for Stop.
    static constexpr std::chrono::milliseconds FailedReceivePause{20};

    CameraClient() = default;
    CameraClient(const CameraClient&) = delete;
    CameraClient& operator=(const CameraClient&) = delete;
    // Ends a receive thread that still runs (without Stop's pause), then closes.
    virtual ~CameraClient();

    // Keeps the window's drawing context for the receive thread; the window itself
    // is not needed. Called once, before the first Start.
    void AttachWindow(HWND window, HDC dc);
    // The host as UTF-8 text of at most 30 bytes, cut before a character that would
    // not fit whole. Takes effect at the next Start.
    void SetHost(const char16_t* text);
    // For the next Start; a port outside 1 to 65535 fails that Start without a try.
    void SetPort(std::int32_t newPort);

    // Connects (a dotted address, else a name lookup), starts the receive thread and
    // sends the request. A failed connection (its reason in Status()) still starts the
    // thread, which then assembles nothing until Stop. Returns 1 when connected; 0 when not, and 0
    // without doing anything while a receive thread from an earlier Start remains.
    int Start();
    // Clears the flag, pauses 1000 ms, wakes a receive still waiting, waits for the
    // receive thread to finish its turn and end, then closes the socket.
    void Stop();

    // The receive thread's picture goes here instead of to the real decoder and
    // display; nullptr restores them. Only while idle.
    void SetFrameOutput(FrameOutput* output);
    // Each decoded picture is also handed to this listener (nullptr: none). Only while idle.
    void SetPictureListener(PictureListener* listener);

    const char* HostText() const { return hostText; }
    const StreamStatus& Status() const { return status; }

private:
    void ReceiveLoop();
    std::int32_t ReceiveChunk();
    void EndReceiveThread();
    void TellListener(const unsigned char* frame, std::int32_t length, StreamStatus::Clock::time_point now);

    // Read by the receive thread before each receive of an assembly and after each turn.
    std::atomic<std::int32_t> running{0};
    HDC windowDc = nullptr;
    std::int32_t pictureWidth = 0;
    std::int32_t pictureHeight = 0;
    char hostText[HostBytes + 1] = {};
    std::int32_t port = 0;
    sockaddr_in cameraAddress = {};
    // Written only while no receive thread runs (Start before it starts, Stop and the
    // destructor after it ended), so the receive thread reads it without a lock.
    SOCKET cameraSocket = INVALID_SOCKET;
    unsigned char requestBlock[RequestBytes] = {};
    MarkerScratch markerScratch = {};
    std::int32_t receiveCount = 0;
    std::int32_t frameLength = 0;
    unsigned char chunkBuffer[ChunkBytes] = {};
    unsigned char frameArea[FrameAreaBytes] = {};
    unsigned char rgbFrame[RgbFrameCapacity] = {};

    PictureListener* pictureListener = nullptr;
    FrameOutput* output = &realOutput;
    FrameOutput realOutput;
    StreamStatus status;
    WorkerThread receiveThread;
};
