#pragma once
// The HTTP road: any MJPEG camera, or a camera's snapshot address, named by a URL.
// libcurl makes the connection and reads the answer (chunked or not); our callbacks
// check the status line and the headers and feed the body to the part cutter, whose
// JPEG parts go to the picture stage, which shows them scaled into the block.
// A snapshot address (a 200 of image/jpeg) is asked again after each picture, at most
// ten times a second. Any other answer is recorded in the status and not asked again;
// so is a URL that carries credentials, which is refused before anything is sent.
//
// Start connects on the caller's thread within ConnectBound; the transfer then goes on
// on the receive thread, which waits on the connection and is woken by Stop and End,
// so a camera that sends nothing (or headers that never end) never holds them.

#include "camera/CameraSource.h"
#include "camera/PartCutter.h"
#include "platform/ConnectFailure.h"
#include "platform/WorkerThread.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

typedef void CURL;
typedef void CURLM;
struct curl_slist;

class HttpSource : public CameraSource, private PartSink {
public:
    // The status line and headers of an answer may take this much, no more.
    static constexpr std::size_t MaxHeaderBytes = std::size_t{16} << 10;
    // A snapshot address is asked at most once in this time.
    static constexpr std::chrono::milliseconds SnapshotInterval{100};

    explicit HttpSource(const CameraOutlet& outlet) : outlet(outlet) {}
    ~HttpSource() override { End(); }

    int Start(const char* url, std::int32_t port) override;
    // Clears the flag, wakes the receive thread and waits for it: within milliseconds.
    void Stop() override { End(); }
    void End() override;
    bool Busy() const override { return receiveThread.Joinable(); }

private:
    enum class Answer { Headers, Multipart, Snapshot, Refused };

    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
    static int OnConnected(void* self, char*, char*, int, int);

    bool TakeUrl(const char* url, std::int32_t port);
    bool MakeTransfer();
    ConnectFailure FailureOf(int code) const;
    void BeginTransfer();
    bool Pump(int waitMs);
    std::size_t HeaderLine(const char* data, std::size_t count);
    bool TakeContentType();
    void Refuse(StreamStatus::Phase why, int httpStatus = 0);
    void ReceiveLoop();
    void EndOfTransfer();
    void WaitBeforeNextSnapshot();
    void PartCut(unsigned char* bytes, std::size_t count) override;
    void Cleanup();

    const CameraOutlet& outlet;
    std::atomic<std::int32_t> running{0};
    std::string requestUrl;
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* requestHeaders = nullptr;

    // The transfer under way; used by one thread at a time (Start's, then the receive thread).
    bool connected = false;
    bool everConnected = false;
    bool finished = false;
    int result = 0;
    std::chrono::steady_clock::time_point requestStarted;
    Answer answer = Answer::Headers;
    std::size_t headerBytes = 0;
    bool statusLineSeen = false;
    int statusCode = 0;
    std::string contentType;

    PartCutter cutter{*this};
    std::vector<unsigned char> snapshot;
    bool snapshotTooLarge = false;
    WorkerThread receiveThread;
};
