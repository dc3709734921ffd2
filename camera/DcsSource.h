#pragma once
// The DCS900 road: connects to the camera, sends its one fixed request, and runs a
// receive thread that cuts one JPEG frame after another out of the answer by two text
// markers (FrameMarkers.h), and hands each to the picture stage, which shows the
// picture's top-left block. It parses no HTTP and reports nothing to the user:
// what the link does goes to the status record alone.
//
// Stop and End wake the receive thread, wait for it, and only then close the socket,
// so no thread ever uses a closed descriptor and a new Start never runs beside an old
// receive thread.

#include "camera/CameraSource.h"
#include "camera/FrameMarkers.h"
#include "platform/Sockets.h"
#include "platform/WorkerThread.h"

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>

class DcsSource : public CameraSource {
public:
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

    explicit DcsSource(const CameraOutlet& outlet) : outlet(outlet) {}
    ~DcsSource() override { End(); }

    // Connects (a dotted address, else a name lookup), starts the receive thread and
    // sends the request. A failed connection still starts the thread, which then
    // assembles nothing until Stop.
    int Start(const char* host, std::int32_t port) override;
    // Clears the flag, pauses 1000 ms, wakes a receive still waiting, waits for the
    // receive thread to finish its turn and end, then closes the socket.
    void Stop() override;
    void End() override;
    bool Busy() const override { return receiveThread.Joinable(); }

private:
    void ReceiveLoop();
    std::int32_t ReceiveChunk();
    void EndReceiveThread();

    const CameraOutlet& outlet;
    // Read by the receive thread before each receive of an assembly and after each turn.
    std::atomic<std::int32_t> running{0};
    sockaddr_in cameraAddress = {};
    // Written only while no receive thread runs (Start before it starts, Stop and End
    // after it ended), so the receive thread reads it without a lock.
    SOCKET cameraSocket = INVALID_SOCKET;
    unsigned char requestBlock[RequestBytes] = {};
    MarkerScratch markerScratch = {};
    std::int32_t receiveCount = 0;
    std::int32_t frameLength = 0;
    unsigned char chunkBuffer[ChunkBytes] = {};
    unsigned char frameArea[FrameAreaBytes] = {};
    WorkerThread receiveThread;
};
