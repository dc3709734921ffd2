#pragma once
// What the camera link is doing, for the console's status line. The camera client
// records each event as it happens (on the console's thread for Start and Stop, on the
// receive thread for pictures and the end of the stream); the console reads it when it
// redraws the line. A small locked record: each side holds the lock for a few
// instructions, so the receive thread never waits for the window.
//
// It keeps no more than the times of the last MaxTimesKept pictures, in a fixed ring;
// nothing is allocated per picture. Times are given by the caller, so tests feed them.

#include "platform/ConnectFailure.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

class StreamStatus {
public:
    using Clock = std::chrono::steady_clock;
    // Off: never started, or stopped. Refused: the connection failed (the reading's
    // failure says how). Streaming: connected, reading. Ended: the camera closed the stream.
    // The HTTP road's answers that it does not read: HttpStatus, a status other than 200
    // (Reading::httpStatus holds it); NotMjpeg, a 200 of another content type;
    // BadAnswer, headers too long or unreadable; NoPasswordSupport, credentials in the
    // URL, refused before any connection.
    // Lost: a URL camera that showed pictures and then ended, stalled or went away, to be
    // asked again (Reading::retryIn from now; zero while the try is under way).
    // PasswordNeeded: a 401 and no password to answer it; WrongPassword: a 401 after the
    // password was sent. AddressTooLong: a URL over the 2048 bytes kept, never asked.
    // The RTSP road's: RtspStatus, an RTSP answer other than 200 (Reading::rtspStatus);
    // NoVideo, a stream without a video track; CodecNotSupported, a video track of a
    // codec the road does not decode (Reading::codec names it). It says PasswordNeeded,
    // WrongPassword and Lost as the HTTP road does.
    enum class Phase {
        Off,
        Connecting,
        Refused,
        Streaming,
        Ended,
        HttpStatus,
        NotMjpeg,
        BadAnswer,
        NoPasswordSupport,
        Lost,
        PasswordNeeded,
        WrongPassword,
        AddressTooLong,
        RtspStatus,
        NoVideo,
        CodecNotSupported,
    };

    // The rate is the pictures shown in the last RateWindow, per second; a stream with
    // no picture for StallLimit is stalled.
    static constexpr std::chrono::milliseconds RateWindow{2000};
    static constexpr std::chrono::milliseconds StallLimit{2000};
    // Bytes that arrive for this long with no frame cut from them are a stream of a
    // kind that the road does not read.
    static constexpr std::chrono::milliseconds UnrecognisedAfter{2000};
    // Enough for 500 pictures a second over the window, far beyond any camera's rate.
    static constexpr std::size_t MaxTimesKept = 1024;

    // Why pictures were cut from the stream but not shown: the decoder gave up on them,
    // they were larger than the frame area, no memory was left for them, or their colours
    // are of a kind the block cannot show.
    enum class NotShownWhy { Undecodable, TooLarge, NoMemory, ColourSpace };

    struct Reading {
        Phase phase = Phase::Off;
        double picturesPerSecond = 0.0;
        bool stalled = false;
        ConnectFailure failure = ConnectFailure::Refused;  // while Refused
        bool unrecognised = false;
        int httpStatus = 0;  // while HttpStatus
        // Streaming, pictures cut within the last StallLimit and none of them shown for
        // StallLimit; notShownWhy says why the last one was not.
        bool notShown = false;
        NotShownWhy notShownWhy = NotShownWhy::Undecodable;
        std::string answerType = {};           // while NotMjpeg: the answer's content type, "none" for none
        std::chrono::milliseconds retryIn{0};  // while Lost
        int rtspStatus = 0;                    // while RtspStatus
        // While CodecNotSupported: the codec's short name ("mpeg4"), cut to fit.
        std::array<char, 32> codec{};
        // Decoded pictures of this connection that a newer one replaced before they
        // could be shown.
        std::uint64_t superseded = 0;
    };

    // Whether a reading is of a camera whose pictures reach the block: streaming and
    // shown of late. Anything else (off, ended, stalled, failed, a state added later)
    // leaves the block with a picture that is no longer fed.
    static bool FeedsPictures(const Reading& reading);

    void Connecting();
    void Connected(Clock::time_point now);
    void Refused(ConnectFailure why = ConnectFailure::Refused);
    void PictureShown(Clock::time_point now);
    // A picture was cut but could not be shown; it does not count for the rate.
    void PictureNotShown(NotShownWhy why, Clock::time_point now);
    // The camera closed the stream; counts only while streaming.
    void StreamEnded();
    void Stopped();
    // Bytes came from the camera; a frame was cut from them (decoded or not).
    void BytesArrived(Clock::time_point now);
    void FrameCut(Clock::time_point now);
    // The HTTP road will not read the answer: why (one of the HTTP road's phases), and
    // the status code for HttpStatus.
    void AnswerRefused(Phase why, int httpStatus = 0);
    // A 200 that is no stream the road reads, with the type it gave (printable ASCII of
    // at most MaxAnswerTypeBytes kept).
    void NotMjpeg(std::string_view type);
    static constexpr std::size_t MaxAnswerTypeBytes = 64;
    // The stream was lost; the next try comes at retryAt.
    void Lost(Clock::time_point retryAt);

    // The RTSP road's refusals: the answer's status code for RtspStatus, the codec's
    // name for CodecNotSupported.
    void RtspRefused(Phase why, int rtspStatus = 0, const char* codec = nullptr);
    // A decoded picture that a newer one replaced before it was shown.
    void PictureSuperseded();

    Reading Read(Clock::time_point now) const;

private:
    mutable std::mutex lock;
    Phase phase = Phase::Off;
    ConnectFailure failure = ConnectFailure::Refused;
    // When the last picture was shown, or the connection made before the first.
    Clock::time_point since;
    std::array<Clock::time_point, MaxTimesKept> pictures{};
    std::size_t pictureCount = 0;  // all pictures of this connection; the ring keeps the last ones
    int httpStatus = 0;
    // The last picture of this connection that could not be shown, and why.
    bool anyNotShown = false;
    Clock::time_point lastNotShown;
    NotShownWhy notShownWhy = NotShownWhy::Undecodable;
    std::string answerType;
    Clock::time_point retryAt;
    int rtspStatus = 0;
    std::array<char, 32> codec{};
    std::uint64_t superseded = 0;
    // The first and the last byte that arrived since the last frame cut (or the connection).
    bool uncutBytes = false;
    Clock::time_point firstUncutByte;
    Clock::time_point lastUncutByte;
};
