#include "camera/DcsSource.h"

#include "camera/CameraRequest.h"
#include "camera/PictureStage.h"
#include "platform/ConnectFailure.h"
#include "platform/HostLookup.h"
#include "platform/Pause.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

int DcsSource::Start(const char* host, std::int32_t port) {
    StreamStatus& status = *outlet.status;
    status.Connecting();

    // The lookup and the connection attempt share one bound.
    const auto deadline = std::chrono::steady_clock::now() + ConnectBound;
    cameraAddress = {};
    cameraAddress.sin_family = AF_INET;
    // A port outside 1 to 65535 is tried nowhere: its low 16 bits would name another port.
    ConnectFailure failure = PortInRange(port) ? ConnectFailure::None : ConnectFailure::PortOutOfRange;
    if (failure == ConnectFailure::None &&
        !LookUpHost(host, &cameraAddress.sin_addr, deadline, SystemResolver, DottedText::UpToBlank)) {
        failure = LookupFailureOf(WSAGetLastError());
        cameraAddress.sin_addr.s_addr = INADDR_NONE;  // the attempt to it fails below
        WSASetLastError(WSAEINVAL);
    }
    cameraAddress.sin_port = htons(static_cast<std::uint16_t>(port & 0xFFFF));

    cameraSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int connected = 0;
    if (cameraSocket == INVALID_SOCKET && failure == ConnectFailure::None)
        failure = ConnectFailure::Other;
    if (cameraSocket != INVALID_SOCKET && failure != ConnectFailure::PortOutOfRange) {
        connected = ConnectWithin(cameraSocket, reinterpret_cast<const sockaddr*>(&cameraAddress), sizeof cameraAddress,
                                  deadline) == 0;
        if (!connected && failure == ConnectFailure::None)
            failure = ConnectFailureOf(WSAGetLastError());
    }
    if (!connected) {
        if (cameraSocket != INVALID_SOCKET)
            closesocket(cameraSocket);
        cameraSocket = INVALID_SOCKET;
    }
    if (connected)
        status.Connected(StreamStatus::Clock::now());
    else
        status.Refused(failure);

    running = 1;
    receiveThread.Start(&DcsSource::ReceiveLoop, this);

    std::memcpy(requestBlock, CameraRequestText, sizeof CameraRequestText);
    // Ignored: after a failed connection the send fails unnoticed, and a camera that
    // hung up shows as the end of the stream. No SIGPIPE for a peer that has closed.
    send(cameraSocket, requestBlock, RequestBytes, MSG_NOSIGNAL);
    return connected;
}

void DcsSource::Stop() {
    running = 0;
    Sleep(StopPause);
    EndReceiveThread();
}

void DcsSource::End() {
    running = 0;
    EndReceiveThread();
}

void DcsSource::EndReceiveThread() {
    // close() would not wake a receive still waiting; shutdown() makes it return 0.
    if (cameraSocket != INVALID_SOCKET)
        shutdown(cameraSocket, SHUT_RDWR);
    receiveThread.Join();
    if (cameraSocket != INVALID_SOCKET)
        closesocket(cameraSocket);
    cameraSocket = INVALID_SOCKET;
}

std::int32_t DcsSource::ReceiveChunk() {
    const auto count = static_cast<std::int32_t>(recv(cameraSocket, chunkBuffer, ChunkBytes, 0));
    if (count <= 0) {
        outlet.status->StreamEnded();  // counts only for a stream that was connected
        Sleep(FailedReceivePause);
    } else {
        outlet.status->BytesArrived(StreamStatus::Clock::now());
    }
    return count;
}

void DcsSource::ReceiveLoop() {
    while (running) {
        frameLength = 0;
        receiveCount = ReceiveChunk();
        std::memset(frameArea, 0, sizeof frameArea);
        if (!OpensFrame(chunkBuffer, receiveCount, markerScratch))
            continue;

        // The opening chunk is never tested for the boundary: a frame spans two chunks at least.
        std::memcpy(frameArea, chunkBuffer, static_cast<std::size_t>(receiveCount));
        frameLength = receiveCount;
        bool dropped = false;
        while (running) {
            receiveCount = ReceiveChunk();
            if (!AppendChunk(frameArea, FrameAreaBytes, &frameLength, chunkBuffer, receiveCount)) {
                // Too long for the frame area: drop it whole and look for the next header.
                dropped = true;
                break;
            }
            if (ClosesFrame(chunkBuffer, receiveCount, markerScratch))
                break;
        }
        if (dropped)
            continue;

        // A frame found half assembled at Stop is decoded and shown all the same.
        const auto cut = StreamStatus::Clock::now();
        outlet.status->FrameCut(cut);
        const std::int32_t jpegLength = std::max(frameLength - JpegOffset, 0);
        outlet.stage->TakeJpeg(frameArea + JpegOffset, static_cast<std::size_t>(jpegLength),
                               PictureStage::Framing::TopLeft, cut);
    }
}
