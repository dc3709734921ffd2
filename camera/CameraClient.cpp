#include "camera/CameraClient.h"

#include "camera/CameraRequest.h"
#include "camera/FrameMarkers.h"
#include "camera/JpegSpan.h"
#include "platform/CString.h"
#include "platform/HostLookup.h"
#include "platform/Pause.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <string>

CameraClient::~CameraClient() {
    running = 0;
    EndReceiveThread();
}

void CameraClient::AttachWindow(HWND, HDC dc) { windowDc = dc; }

void CameraClient::SetHost(const char16_t* text) {
    const std::string bytes = text != nullptr ? ToUtf8(text) : std::string();
    std::size_t length = std::min<std::size_t>(bytes.size(), HostBytes);
    // Back off to the start of a character that the limit would cut in two.
    while (length > 0 && length < bytes.size() && (static_cast<unsigned char>(bytes[length]) & 0xC0) == 0x80)
        --length;
    std::memcpy(hostText, bytes.data(), length);
    hostText[length] = '\0';
}

void CameraClient::SetPort(std::int32_t newPort) { port = newPort; }

void CameraClient::SetFrameOutput(FrameOutput* newOutput) { output = newOutput != nullptr ? newOutput : &realOutput; }

void CameraClient::SetPictureListener(PictureListener* listener) { pictureListener = listener; }

int CameraClient::Start() {
    if (receiveThread.Joinable())
        return 0;
    status.Connecting();

    // The lookup and the connection attempt share one bound.
    const auto deadline = std::chrono::steady_clock::now() + ConnectBound;
    cameraAddress = {};
    cameraAddress.sin_family = AF_INET;
    // A port outside 1 to 65535 is tried nowhere: its low 16 bits would name another port.
    ConnectFailure failure = PortInRange(port) ? ConnectFailure::None : ConnectFailure::PortOutOfRange;
    if (failure == ConnectFailure::None && !LookUpHost(hostText, &cameraAddress.sin_addr, deadline)) {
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
    receiveThread.Start(&CameraClient::ReceiveLoop, this);

    std::memcpy(requestBlock, CameraRequestText, sizeof CameraRequestText);
    // Ignored: after a failed connection the send fails unnoticed, and a camera that
    // hung up shows as the end of the stream. No SIGPIPE for a peer that has closed.
    send(cameraSocket, requestBlock, RequestBytes, MSG_NOSIGNAL);
    return connected;
}

void CameraClient::Stop() {
    running = 0;
    Sleep(StopPause);
    EndReceiveThread();
    status.Stopped();
}

void CameraClient::EndReceiveThread() {
    // close() would not wake a receive still waiting; shutdown() makes it return 0.
    if (cameraSocket != INVALID_SOCKET)
        shutdown(cameraSocket, SHUT_RDWR);
    receiveThread.Join();
    closesocket(cameraSocket);
    cameraSocket = INVALID_SOCKET;
}

std::int32_t CameraClient::ReceiveChunk() {
    const auto count = static_cast<std::int32_t>(recv(cameraSocket, chunkBuffer, ChunkBytes, 0));
    if (count <= 0) {
        status.StreamEnded();  // counts only for a stream that was connected
        Sleep(FailedReceivePause);
    }
    return count;
}

void CameraClient::ReceiveLoop() {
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
        const std::int32_t jpegLength = std::max(frameLength - JpegOffset, 0);
        // The result does not change what is shown: after a failed decode the area is shown
        // as it is. Only a decoded picture counts as a new one for the status line.
        const int decoded =
            output->Decode(rgbFrame, &pictureWidth, &pictureHeight, frameArea + JpegOffset, jpegLength, sizeof rgbFrame);
        output->Show(windowDc, rgbFrame, pictureWidth, pictureHeight, sizeof rgbFrame);
        if (decoded == 1) {
            const auto now = StreamStatus::Clock::now();
            status.PictureShown(now);
            if (pictureListener != nullptr)
                TellListener(frameArea + JpegOffset, jpegLength, now);
        }
    }
}

void CameraClient::TellListener(const unsigned char* frame, std::int32_t length, StreamStatus::Clock::time_point now) {
    const ByteSpan jpeg = JpegSpan(frame, static_cast<std::size_t>(length));
    if (jpeg.size == 0)
        return;
    ReceivedPicture picture;
    picture.jpeg = jpeg.data;
    picture.jpegBytes = jpeg.size;
    picture.rgb = rgbFrame;
    picture.width = pictureWidth;
    picture.height = pictureHeight;
    picture.arrived = now;
    pictureListener->PictureReceived(picture);
}
