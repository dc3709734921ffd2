#pragma once
// The RTSP road: a camera that sends H.264, H.265 or Motion JPEG over RTP, named by an
// rtsp:// URL. FFmpeg's libavformat speaks RTSP and takes the RTP apart, libavcodec
// decodes, and each picture goes to the picture stage the moment it is decoded (a
// Motion JPEG picture goes there undecoded, as an http picture does): nothing is
// buffered beyond a packet, nothing waits for a reordered picture the stream does not
// have, nothing is paced by time stamps.
//
// RTP goes over the RTSP connection (TCP) first, and over UDP only when the camera
// refuses TCP. Start connects on the caller's thread within ConnectBound; the receive
// thread then reads, decodes and shows. Every blocking call of libavformat ends through
// its interrupt callback: at Stop and End, at the connect bound, and when no packet came
// for the reconnect schedule's stall limit. A stream that ended or went quiet is asked
// again on the ReconnectSchedule (1, 2, 4, 8, then every 10 s), until pictures come
// back or Stop; a camera that answered that it will not serve (an RTSP status, a
// password refused, no video, a codec not decoded here) is not asked again. The URL's
// login (UrlLogin) answers the camera's challenge, Basic or Digest; a user without a
// password takes it from the session's secrets.

#include "camera/CameraSource.h"
#include "platform/WorkerThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class SessionSecrets;
struct RtspLogCapture;
struct SwsContext;

class RtspSource : public CameraSource {
public:
    // How long the H.264 road waits after a packet before it takes the NAL unit as whole
    // (a picture's packets come back to back), at first and at most.
    static constexpr std::chrono::microseconds QuietFirst{2000};
    static constexpr std::chrono::microseconds QuietMost{16000};
    // Less than any RTP packetiser's full packet (they fill packets to a path's MTU,
    // 1200 bytes and more): a unit in a packet this small is a whole one.
    static constexpr int SmallestFullPacket = 1000;
    // The threads that share the scaling of a picture into the block: three scale a
    // 640 x 480 one into 240 x 180 in some two thirds of one thread's time, for about
    // 130 µs of CPU more a picture (four: little faster, 200 µs more).
    static constexpr int BlockThreads = 3;

    explicit RtspSource(const CameraOutlet& outlet);
    ~RtspSource() override;

    int Start(const char* url, std::int32_t port) override;
    // Ends any blocking call at once, wakes a wait for the next try and waits for the
    // receive thread: within milliseconds.
    void Stop() override { End(); }
    void End() override;
    bool Busy() const override { return receiveThread.Joinable(); }

    // Where a URL's user without a password finds it (nullptr: nowhere). Only while idle.
    void SetSecrets(SessionSecrets* newSecrets) { secrets = newSecrets; }

    // An address that takes this road: it begins with "rtsp://", in any case.
    static bool IsRtspUrl(const char* text);

private:
    struct Session;
    // How an open ended: connected, failed and worth another try, or refused for good.
    enum class Opened { Yes, TryAgain, Refused };

    static int Interrupted(void* self);
    bool TakeUrl(const char* url, std::int32_t port);
    Opened Open(std::chrono::steady_clock::time_point deadline);
    int OpenWith(bool tcp);
    Opened TellFailure(int error, const RtspLogCapture& log);
    Opened PrepareDecoder();
    void ReceiveLoop();
    // Reads and shows until the stream ends, goes quiet or Stop; true when it showed a picture.
    bool ReadStream();
    bool ShowDecoded(std::chrono::steady_clock::time_point arrived);
    // A converter of the frame into 3-byte red-green-blue pixels of its own matrix and
    // range, on `threads` threads; kept from picture to picture.
    struct Conversion {
        SwsContext* context = nullptr;
        int key[7] = {};
    };
    static SwsContext* Converter(Conversion& conversion, const void* frame, int width, int height, int flags,
                                 int threads);
    bool ReadAssembled();
    bool Decode(const void* packet, std::chrono::steady_clock::time_point arrived);
    bool FeedUnit(std::vector<std::uint8_t>& bytes, std::chrono::steady_clock::time_point arrived);
    void ParseForRecording(const void* packet, std::chrono::steady_clock::time_point arrived);
    void TraceStages(bool key);
    void TellPacket(const std::uint8_t* data, int size, bool key, std::chrono::steady_clock::time_point arrived);
    bool WaitUntilRetry(std::chrono::steady_clock::time_point when);
    void CloseSession();

    const CameraOutlet& outlet;
    std::atomic<bool> ending{false};
    // Each blocking call of libavformat ends at this instant (steady clock ticks).
    std::atomic<std::int64_t> deadline{0};
    std::mutex waitLock;
    std::condition_variable waitWake;

    // Only the thread that opens and reads (Start's, then the receive thread's) uses these.
    std::string requestUrl;
    // The port requestUrl names (its scheme's own when it names none).
    int requestPort = -1;
    bool withPassword = false;
    // The H.264 road's parser for recordings runs while the listener keeps packets.
    bool parsing = false;
    // The H.264 road's wait for more of a NAL unit on this link.
    std::chrono::microseconds quiet = QuietFirst;
    // A lost camera is being asked again: a failed try is only the next wait.
    bool retrying = false;
    SessionSecrets* secrets = nullptr;
    std::unique_ptr<Session> session;
    WorkerThread receiveThread;
};
