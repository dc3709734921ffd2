#pragma once
// The HTTP road: any MJPEG camera, or a camera's snapshot address, named by a URL.
// libcurl makes the connection and reads the answer (chunked or not); our callbacks
// check the status line and the headers and feed the body to the part cutter, whose
// JPEG parts go to the picture stage, which shows them scaled into the block.
// A snapshot address (a 200 of image/jpeg) is asked again after each picture, at most
// ten times a second. A 200 of a type that says nothing is judged by its first bytes
// (StreamSniffer): parts, or JPEGs one after another (JpegStreamCutter). Any other
// answer is recorded in the status and not asked again.
//
// A URL's login (UrlLogin) answers the camera's challenge, Digest or Basic as the camera
// asks, never before it asks; a user without a password takes it from the session's
// secrets. A stream that showed pictures and then ends, stalls or is lost is asked
// again on the ReconnectSchedule until pictures come or the source is stopped; a
// refusal (4xx, not a stream, a wrong password) is not.
//
// Start connects on the caller's thread within ConnectBound; the transfer then goes on
// on the receive thread, which waits on the connection and is woken by Stop and End,
// so a camera that sends nothing (or headers that never end) never holds them.

#include "camera/CameraSource.h"
#include "camera/JpegStreamCutter.h"
#include "camera/PartCutter.h"
#include "camera/ReconnectSchedule.h"
#include "platform/ConnectFailure.h"
#include "platform/WorkerThread.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class SessionSecrets;

typedef void CURL;
typedef void CURLM;
struct curl_slist;

class HttpSource : public CameraSource, private PartSink {
public:
    // The status line and headers of an answer may take this much, no more.
    static constexpr std::size_t MaxHeaderBytes = std::size_t{16} << 10;
    // A snapshot address is asked at most once in this time.
    static constexpr std::chrono::milliseconds SnapshotInterval{100};
    // A stream of an unhelpful type must say what it is within this time.
    static constexpr std::chrono::milliseconds SniffTime{2000};

    explicit HttpSource(const CameraOutlet& outlet) : outlet(outlet) {}
    ~HttpSource() override { End(); }

    int Start(const char* url, std::int32_t port) override;
    // Clears the flag, wakes the receive thread and waits for it: within milliseconds.
    void Stop() override { End(); }
    void End() override;
    bool Busy() const override { return receiveThread.Joinable(); }
    // Where a URL's user without a password finds it (nullptr: nowhere). Only while idle.
    void SetSecrets(SessionSecrets* newSecrets) { secrets = newSecrets; }

private:
    enum class Answer { Headers, Multipart, Snapshot, Refused, Sniffing, JpegStream, Challenge };

    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
    static int OnConnected(void* self, char*, char*, int, int);

    bool TakeUrl(const char* url, std::int32_t port);
    bool MakeTransfer();
    ConnectFailure FailureOf(int code) const;
    bool LookUp(std::chrono::steady_clock::time_point deadline, ConnectFailure* failure);
    bool BeginTransfer(ConnectFailure* failure);
    bool Pump(int waitMs);
    std::size_t HeaderLine(const char* data, std::size_t count);
    bool TakeContentType();
    bool Unauthorised();
    void Refuse(StreamStatus::Phase why, int httpStatus = 0);
    void TakeBody(const unsigned char* bytes, std::size_t count);
    void Sniff(bool ended);
    void ReceiveLoop();
    void CheckTimes();
    void AbortTransfer();
    bool WasLost() const;
    bool Reconnect();
    void WaitOrStop(std::chrono::steady_clock::time_point until);
    void EndOfTransfer();
    void WaitBeforeNextSnapshot();
    void PartCut(unsigned char* bytes, std::size_t count) override;
    void PictureArrived(std::chrono::steady_clock::time_point now);
    void Cleanup();

    const CameraOutlet& outlet;
    std::atomic<std::int32_t> running{0};
    std::string requestUrl;
    std::string host;  // as libcurl reads it from the URL, for the lookup
    int hostPort = 0;
    bool login = false;
    std::string user;
    std::string password;
    SessionSecrets* secrets = nullptr;
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* requestHeaders = nullptr;
    curl_slist* resolved = nullptr;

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
    bool contentTypeSeen = false;
    bool challengeOffered = false;  // a WWW-Authenticate of Basic or Digest
    int unauthorised = 0;           // 401s in this transfer
    std::vector<unsigned char> sniffed;
    std::chrono::steady_clock::time_point sniffStarted;
    std::uint64_t picturesThisAnswer = 0;

    // Coming back: pictures shown on this connection, when the last one (or the
    // connection) came, and the tries since the loss.
    bool showedPictures = false;
    bool reconnecting = false;
    bool stalled = false;
    std::chrono::steady_clock::time_point lastPicture;
    ReconnectSchedule schedule;

    PartCutter cutter{*this};
    JpegStreamCutter jpegCutter{*this};
    std::vector<unsigned char> snapshot;
    bool snapshotTooLarge = false;
    WorkerThread receiveThread;
};
