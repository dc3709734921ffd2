#include "camera/RtspSource.h"

#include "camera/PictureStage.h"
#include "camera/ReconnectSchedule.h"
#include "camera/RgbArea.h"
#include "camera/ScaledBlock.h"
#include "camera/UrlLogin.h"
#include "platform/SessionSecrets.h"
#include "platform/StageTrace.h"
#include "platform/LibrarySocket.h"
#include "platform/Sockets.h"

#include <curl/curl.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <strings.h>

#ifndef TRUNDEL_VERSION
#error "TRUNDEL_VERSION names the program's version for the User-Agent"
#endif

// What libavformat wrote while this thread opened or read a camera: the status code of
// an RTSP answer that refused, and a host name that did not resolve. Its words never
// reach standard error from here: the status line tells the user, and a line of it
// could hold the URL's password.
struct RtspLogCapture {
    int rtspStatus = 0;
    bool unresolved = false;
};

namespace {

using Clock = StreamStatus::Clock;
using Phase = StreamStatus::Phase;

constexpr char UserAgent[] = "trundelgui/" TRUNDEL_VERSION;

thread_local RtspLogCapture* capture = nullptr;

void OnLibraryLog(void* context, int level, const char* format, va_list arguments) {
    if (capture == nullptr) {
        av_log_default_callback(context, level, format, arguments);
        return;
    }
    char line[512];
    std::vsnprintf(line, sizeof line, format, arguments);
    // "method DESCRIBE failed: 404 Not Found"
    const char* failed = std::strstr(line, " failed: ");
    if (std::strncmp(line, "method ", 7) == 0 && failed != nullptr && capture->rtspStatus == 0) {
        const int code = std::atoi(failed + 9);
        if (code >= 100 && code <= 999)
            capture->rtspStatus = code;
    }
    if (std::strstr(line, "Failed to resolve hostname") != nullptr)
        capture->unresolved = true;
}

// For as long as it lives, this thread's library messages go to `log`.
class CaptureScope {
public:
    explicit CaptureScope(RtspLogCapture& log) : previous(capture) { capture = &log; }
    ~CaptureScope() { capture = previous; }
    CaptureScope(const CaptureScope&) = delete;
    CaptureScope& operator=(const CaptureScope&) = delete;

private:
    RtspLogCapture* previous;
};

void InstallLogHook() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(&OnLibraryLog); });
}

std::int64_t Ticks(Clock::time_point at) { return at.time_since_epoch().count(); }

}  // namespace

struct RtspSource::Session {
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* newest = nullptr;
    Conversion converter;
    Conversion blockConverter;
    // The block's pixels of the newest picture.
    std::vector<unsigned char> block;
    // The block's rows as the converter's frame call takes them.
    AVFrame* blockFrame = nullptr;
    // The pictures in RGB; one a snapshot still holds is not written again.
    std::shared_ptr<std::vector<unsigned char>> rgb[3];
    int video = -1;
    // The RTSP connection that carries the packets, when this road found it: its
    // acknowledgements are asked to go at once (platform/LibrarySocket.h).
    int ackSocket = -1;
    // A Motion JPEG stream takes the http road's own decoder and hands its JPEGs on whole.
    bool jpeg = false;
    VideoCodec codec = VideoCodec::H264;
    RtspLogCapture log;
    // H.264 read as the depacketiser gives it (no parser in libavformat): the decoder gets
    // each NAL unit as soon as it is whole, and a parser of our own cuts the packets a
    // recording keeps, as libavformat's would.
    bool assembled = false;
    AVCodecParserContext* parser = nullptr;
    AVCodecContext* parserContext = nullptr;
    AVPacket* unit = nullptr;
    // With TRUNDEL_RTSP_TRACE: when the packets of the picture being made were read, its
    // last unit handed to the decoder, the picture decoded and scaled (steady clock).
    struct Stages {
        bool on = false;
        int packets = 0;
        int bytes = 0;
        int units = 0;
        std::int64_t first = 0, last = 0, fed = 0, decoded = 0, scaled = 0;
        // The largest wait for a packet, and the bytes before it.
        std::int64_t gap = 0;
        int bytesBeforeGap = 0;
        // The time this road spent between reads (the picture's earlier units decoded).
        std::int64_t busy = 0;
        std::int64_t scaling = 0;
    } stages;

    ~Session() {
        av_parser_close(parser);
        avcodec_free_context(&parserContext);
        av_packet_free(&unit);
        sws_freeContext(converter.context);
        sws_freeContext(blockConverter.context);
        av_frame_free(&newest);
        av_frame_free(&blockFrame);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
    }
};

RtspSource::RtspSource(const CameraOutlet& outlet) : outlet(outlet) { InstallLogHook(); }

RtspSource::~RtspSource() { End(); }

bool RtspSource::IsRtspUrl(const char* text) { return text != nullptr && strncasecmp(text, "rtsp://", 7) == 0; }

int RtspSource::Interrupted(void* self) {
    const auto* source = static_cast<const RtspSource*>(self);
    return source->ending.load() || Ticks(Clock::now()) > source->deadline.load() ? 1 : 0;
}

// The URL to ask for, with the camera port setting when it names none and the login
// (its password from the URL, else from the session's secrets); false (with the status
// saying why) for one that is not to be asked at all.
bool RtspSource::TakeUrl(const char* url, std::int32_t port) {
    StreamStatus& status = *outlet.status;
    UrlLogin login = SplitLogin(url);
    std::string password = login.password;
    if (login.hasUser && !login.hasPassword && secrets != nullptr) {
        if (std::optional<std::string> kept = secrets->Find(login.address)) {
            password = std::move(*kept);
            WipeSecret(*kept);
        }
    }
    WipeSecret(login.password);
    withPassword = !password.empty();
    CURLU* parsed = curl_url();
    const std::string bare = WithoutLogin(url);
    const CURLUcode parse = parsed == nullptr
                                ? CURLUE_OUT_OF_MEMORY
                                : curl_url_set(parsed, CURLUPART_URL, bare.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (parse != CURLUE_OK) {
        curl_url_cleanup(parsed);
        WipeSecret(password);
        status.Refused(parse == CURLUE_BAD_PORT_NUMBER ? ConnectFailure::PortOutOfRange
                       : parse == CURLUE_NO_HOST       ? ConnectFailure::NoSuchHost
                                                       : ConnectFailure::Other);
        return false;
    }
    char* part = nullptr;
    const bool ownPort = curl_url_get(parsed, CURLUPART_PORT, &part, 0) == CURLUE_OK;
    curl_free(part);
    part = nullptr;
    if (!ownPort && !PortInRange(port)) {
        curl_url_cleanup(parsed);
        WipeSecret(password);
        status.Refused(ConnectFailure::PortOutOfRange);
        return false;
    }
    if (!ownPort)
        curl_url_set(parsed, CURLUPART_PORT, std::to_string(port).c_str(), 0);
    requestPort = -1;
    if (curl_url_get(parsed, CURLUPART_PORT, &part, CURLU_DEFAULT_PORT) == CURLUE_OK)
        requestPort = std::atoi(part);
    curl_free(part);
    part = nullptr;
    // The scheme comes out in small letters, as libavformat knows it.
    const bool made = curl_url_get(parsed, CURLUPART_URL, &part, 0) == CURLUE_OK;
    WipeSecret(requestUrl);
    requestUrl = made ? part : "";
    curl_free(part);
    curl_url_cleanup(parsed);
    if (!made) {
        WipeSecret(password);
        status.Refused(ConnectFailure::Other);
        return false;
    }
    // libavformat answers a challenge with the URL's login as it is written there, and
    // never sends it before the camera asks.
    if (login.hasUser) {
        const std::size_t afterScheme = requestUrl.find("://") + 3;
        requestUrl.insert(afterScheme, login.user + (password.empty() ? "" : ":" + password) + "@");
    }
    WipeSecret(password);
    return true;
}

int RtspSource::OpenWith(bool tcp) {
    AVFormatContext* format = avformat_alloc_context();
    if (format == nullptr)
        return AVERROR(ENOMEM);
    format->interrupt_callback.callback = &RtspSource::Interrupted;
    format->interrupt_callback.opaque = this;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "rtsp_transport", tcp ? "tcp" : "udp", 0);
    // Nothing held back: no input buffering, no probing beyond the stream's description,
    // no wait for packets that UDP might bring out of order.
    av_dict_set(&options, "fflags", "nobuffer", 0);
    av_dict_set(&options, "probesize", "32", 0);
    av_dict_set(&options, "analyzeduration", "0", 0);
    av_dict_set(&options, "max_delay", "0", 0);
    av_dict_set(&options, "user_agent", UserAgent, 0);
    const std::vector<int> before = tcp ? OpenTcpSockets() : std::vector<int>{};
    const int result = avformat_open_input(&format, requestUrl.c_str(), av_find_input_format("rtsp"), &options);
    av_dict_free(&options);
    if (result < 0)
        return result;  // the context is freed already
    session->format = format;
    if (tcp)
        session->ackSocket = NewSocketToPort(before, OpenTcpSockets(), requestPort);
    return 0;
}

RtspSource::Opened RtspSource::Open(Clock::time_point until) {
    deadline = Ticks(until);
    session = std::make_unique<Session>();
    session->stages.on = StageTracing();
    // Here, not in the session, which a refusal ends while the scope still holds it.
    RtspLogCapture log;
    CaptureScope scope(log);
    int result = OpenWith(true);
    // A camera that refuses RTP over its RTSP connection (461) is asked again for UDP.
    if (result == AVERROR(EPROTONOSUPPORT) && !ending) {
        log = RtspLogCapture{};
        result = OpenWith(false);
    }
    if (result < 0)
        return TellFailure(result, log);
    return PrepareDecoder();
}

RtspSource::Opened RtspSource::TellFailure(int error, const RtspLogCapture& log) {
    session.reset();
    StreamStatus& status = *outlet.status;
    int code = log.rtspStatus;
    if (code == 0) {
        switch (error) {
        case AVERROR_HTTP_BAD_REQUEST: code = 400; break;
        case AVERROR_HTTP_UNAUTHORIZED: code = 401; break;
        case AVERROR_HTTP_FORBIDDEN: code = 403; break;
        case AVERROR_HTTP_NOT_FOUND: code = 404; break;
        default: break;
        }
    }
    if (code == 401) {
        // libavformat answered the challenge once, if it had a password; never again.
        status.AnswerRefused(withPassword ? Phase::WrongPassword : Phase::PasswordNeeded);
        return Opened::Refused;
    }
    if (code >= 300) {
        // A server's own trouble (5xx) may pass; a refusal of the request will not.
        if (code >= 500 && retrying)
            return Opened::TryAgain;
        status.RtspRefused(Phase::RtspStatus, code);
        return code >= 500 ? Opened::TryAgain : Opened::Refused;
    }
    // A try of a lost camera that fails is only the next wait: the status keeps the count.
    if (retrying)
        return Opened::TryAgain;
    ConnectFailure why = ConnectFailure::Other;
    if (log.unresolved)
        why = ConnectFailure::NoSuchHost;
    else if (error == AVERROR_EXIT || error == AVERROR(ETIMEDOUT))
        why = ConnectFailure::TimedOut;
    else if (error == AVERROR(ECONNREFUSED))
        why = ConnectFailure::Refused;
    else if (error == AVERROR(EHOSTUNREACH) || error == AVERROR(ENETUNREACH))
        why = ConnectFailureOf(AVUNERROR(error));
    status.Refused(why);
    return Opened::TryAgain;
}

RtspSource::Opened RtspSource::PrepareDecoder() {
    StreamStatus& status = *outlet.status;
    AVFormatContext* format = session->format;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (session->video < 0 && format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            session->video = static_cast<int>(i);
        else
            format->streams[i]->discard = AVDISCARD_ALL;  // sound and data: not read
    }
    if (session->video < 0) {
        session.reset();
        status.RtspRefused(Phase::NoVideo);
        return Opened::Refused;
    }
    const AVCodecParameters* parameters = format->streams[session->video]->codecpar;
    const AVCodec* codec = nullptr;
    switch (parameters->codec_id) {
    case AV_CODEC_ID_MJPEG: session->jpeg = true; break;
    case AV_CODEC_ID_H264:
        session->codec = VideoCodec::H264;
        codec = avcodec_find_decoder(parameters->codec_id);
        break;
    case AV_CODEC_ID_HEVC:
        session->codec = VideoCodec::H265;
        codec = avcodec_find_decoder(parameters->codec_id);
        break;
    default: break;
    }
    session->packet = av_packet_alloc();
    session->frame = av_frame_alloc();
    session->newest = av_frame_alloc();
    session->blockFrame = av_frame_alloc();
    bool ready = session->jpeg || codec != nullptr;
    if (ready && codec != nullptr) {
        session->decoder = avcodec_alloc_context3(codec);
        ready = session->decoder != nullptr && avcodec_parameters_to_context(session->decoder, parameters) >= 0;
        if (ready) {
            // Each picture out as soon as it is decoded: slice threads only, since frame
            // threads hold back as many pictures as they have threads.
            session->decoder->flags |= AV_CODEC_FLAG_LOW_DELAY;
            session->decoder->thread_type = FF_THREAD_SLICE;
            session->decoder->thread_count = 0;
            // The RTSP reader hands an H.264 picture's slices one by one: the decoder
            // gathers them and gives the picture once its last slice is in.
            if (parameters->codec_id == AV_CODEC_ID_H264)
                session->decoder->flags2 |= AV_CODEC_FLAG2_CHUNKS;
            ready = avcodec_open2(session->decoder, codec, nullptr) >= 0;
        }
    }
    if (!ready) {
        const char* name = avcodec_get_name(parameters->codec_id);
        session.reset();
        status.RtspRefused(Phase::CodecNotSupported, 0, name);
        return Opened::Refused;
    }
    if (parameters->codec_id == AV_CODEC_ID_H264) {
        session->parser = av_parser_init(AV_CODEC_ID_H264);
        session->parserContext = avcodec_alloc_context3(nullptr);
        session->unit = av_packet_alloc();
        session->assembled = session->parser != nullptr && session->parserContext != nullptr &&
                             session->unit != nullptr &&
                             avcodec_parameters_to_context(session->parserContext, parameters) >= 0;
        if (session->assembled)
            format->flags |= AVFMT_FLAG_NOPARSE;
    }
    if (session->packet == nullptr || session->frame == nullptr || session->newest == nullptr ||
        session->blockFrame == nullptr) {
        session.reset();
        status.Refused(ConnectFailure::Other);
        return Opened::Refused;
    }
    return Opened::Yes;
}

int RtspSource::Start(const char* url, std::int32_t port) {
    StreamStatus& status = *outlet.status;
    status.Connecting();
    ending = false;
    if (!TakeUrl(url, port))
        return 0;
    if (Open(Clock::now() + ConnectBound) != Opened::Yes)
        return 0;
    status.Connected(Clock::now());
    receiveThread.Start(&RtspSource::ReceiveLoop, this);
    return 1;
}

void RtspSource::End() {
    {
        std::lock_guard<std::mutex> hold(waitLock);
        ending = true;
    }
    waitWake.notify_all();
    receiveThread.Join();
    CloseSession();
    WipeSecret(requestUrl);
}

void RtspSource::CloseSession() {
    session.reset();
    parsing = false;
    retrying = false;
}

bool RtspSource::WaitUntilRetry(Clock::time_point when) {
    std::unique_lock<std::mutex> hold(waitLock);
    return !waitWake.wait_until(hold, when, [this] { return ending.load(); });
}

void RtspSource::ReceiveLoop() {
    StreamStatus& status = *outlet.status;
    ReconnectSchedule schedule;
    for (;;) {
        if (ReadStream())
            schedule.Restart();
        CloseSession();
        if (ending)
            return;
        // Lost: asked again on the schedule, until it serves or refuses for good.
        Opened opened = Opened::TryAgain;
        retrying = true;
        while (opened == Opened::TryAgain) {
            const auto when = Clock::now() + schedule.Next();
            status.Lost(when);
            if (!WaitUntilRetry(when))
                return;
            opened = Open(Clock::now() + ConnectBound);
            if (ending)
                return;
        }
        retrying = false;
        if (opened == Opened::Refused)
            return;  // the status says why; Stop waits for this thread
        status.Connected(Clock::now());
    }
}

bool RtspSource::ReadStream() {
    CaptureScope scope(session->log);
    if (session->assembled)
        return ReadAssembled();
    AVFormatContext* format = session->format;
    AVPacket* packet = session->packet;
    bool showed = false;
    while (!ending) {
        deadline = Ticks(Clock::now() + ReconnectSchedule::StallLimit);
        if (av_read_frame(format, packet) < 0)
            return showed;  // ended, quiet for the stall limit, or stopped
        AckAtOnce(session->ackSocket);
        if (packet->stream_index != session->video) {
            av_packet_unref(packet);
            continue;
        }
        const auto now = Clock::now();
        outlet.status->FrameCut(now);
        if (session->jpeg) {
            // The depacketiser gives a whole JPEG with room behind it, as the stage needs:
            // shown, kept and recorded as the http road's are.
            if (outlet.stage->TakeJpeg(packet->data, static_cast<std::size_t>(packet->size), PictureStage::Framing::Fit,
                                       now))
                showed = true;
        } else {
            if (Decode(packet, now))
                showed = true;
            TellPacket(packet->data, packet->size, (packet->flags & AV_PKT_FLAG_KEY) != 0, now);
        }
        av_packet_unref(packet);
    }
    return showed;
}

bool RtspSource::Decode(const void* opaque, Clock::time_point arrived) {
    avcodec_send_packet(session->decoder, static_cast<const AVPacket*>(opaque));  // a damaged packet is skipped
    bool decoded = false;
    while (avcodec_receive_frame(session->decoder, session->frame) == 0) {
        // Only the newest of the pictures one packet gave is shown.
        if (decoded)
            outlet.status->PictureSuperseded();
        av_frame_unref(session->newest);
        av_frame_move_ref(session->newest, session->frame);
        decoded = true;
    }
    if (decoded && session->stages.on)
        session->stages.decoded = Ticks(Clock::now());
    return decoded && ShowDecoded(arrived);
}

namespace {

bool StartsWithStartCode(const std::uint8_t* data, int size) {
    return (size >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) ||
           (size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1);
}

// More of the camera's video waits on the RTSP connection: the next interleaved frame
// ('$', its channel, its length) is on the video stream's RTP channel (libavformat asks
// for channels 2i and 2i + 1 for its i-th stream). An RTCP report or an RTSP answer
// that waits says nothing of the picture, and libavformat reads past it to the next
// video packet, which may be a picture interval away.
bool VideoWaiting(int socket, int video) {
    unsigned char head[2] = {};
    const int got = PeekWaiting(socket, head, 2);
    return got > 0 && head[0] == '$' && (got < 2 || head[1] == 2 * video);
}

}  // namespace

// The H.264 road without a frame's delay. libavformat's RTP depacketiser gives each NAL
// unit of a single-unit or aggregated RTP packet whole, with its start code, and a
// fragmented one (FU-A) as its fragments, only the first with a start code; it does not
// pass on the RTP marker that ends a picture. libavformat's own parser therefore holds
// a picture's last NAL unit until the next picture's first packet comes, a whole picture
// interval later. Here a reader thread reads the packets, joins the fragments, and
// decodes and shows each unit the moment it is known to be whole: when a packet with a
// start code follows it; when its packet is smaller than the packetiser's full ones (a
// unit in a packet of its own is smaller than a fragmented unit's first packet, a unit's
// last fragment smaller than the ones before it: packetisers fill each packet up to
// their size); or, taken by this thread, when no packet came for the quiet time, since
// a camera sends a picture's packets back to back. A fragment that comes after its unit
// was taken as whole means this camera's sizes or this link's gaps said wrong: the
// sizes are no longer trusted, or the quiet time doubles (up to QuietMost), and the
// broken unit is left out.
bool RtspSource::ReadAssembled() {
    // Under waitLock: the assembly, the decoder and the stage, used by the reader thread
    // for each packet it reads and by this thread only to take a unit as whole after the
    // quiet time; and whether the reader has ended.
    bool ended = false;
    std::uint64_t packets = 0;
    Clock::time_point lastPacket;
    std::vector<std::uint8_t> pending;
    Clock::time_point pendingAt;
    int pendingFragments = 0;
    int firstFragmentBytes = 0;
    // What the camera's packetiser does: the largest first packet of a fragmented unit,
    // the largest fragment after it (a full one; the last is smaller), and whether the
    // sizes have told the end of a unit right so far.
    int largestFirst = 0;
    int largestFragment = 0;
    bool sizeRule = true;
    bool takenBySize = false;
    bool showed = false;
    bool skipping = false;
    // Whole units not decoded yet, while more video of the burst they came in waits on
    // the socket: the decoder then takes them at once, its threads on the slices side by
    // side.
    std::vector<std::uint8_t> batch;
    Clock::time_point batchAt;
    const auto finish = [&] {
        batch.insert(batch.end(), pending.begin(), pending.end());
        batchAt = pendingAt;
        pending.clear();
    };

    // One packet, on the reader thread: joined to its unit, and the unit decoded and shown
    // the moment it is known to be whole and nothing more has come in behind it.
    const auto take = [&](AVPacket* packet, Clock::time_point at) {
        outlet.status->FrameCut(at);
        const int size = packet->size;
        bool whole = false;
        if (StartsWithStartCode(packet->data, size)) {
            if (!pending.empty())
                finish();
            takenBySize = false;
            pending.assign(packet->data, packet->data + size);
            pendingFragments = 1;
            firstFragmentBytes = size;
            skipping = false;
            // Smaller than a fragmented unit's first packet (before one came, than any
            // packetiser's full packet): a unit in a packet of its own.
            whole = sizeRule && size < (largestFirst > 0 ? largestFirst : SmallestFullPacket);
        } else if (!pending.empty()) {
            if (pendingFragments++ == 1)
                largestFirst = std::max(largestFirst, firstFragmentBytes);
            pending.insert(pending.end(), packet->data, packet->data + size);
            // Smaller than the fragments before it: the last one.
            whole = sizeRule && largestFragment > 0 && size < largestFragment;
            largestFragment = std::max(largestFragment, size);
        } else if (!skipping) {
            // The rest of a unit that was taken as whole: from now on the sizes are not
            // trusted, or the quiet time is longer.
            skipping = true;
            if (takenBySize)
                sizeRule = false;
            else
                quiet = std::min(quiet * 2, QuietMost);
        }
        pendingAt = at;
        if (whole) {
            finish();
            takenBySize = true;
        }
        if (!batch.empty() && !VideoWaiting(session->ackSocket, session->video))
            showed = FeedUnit(batch, batchAt) || showed;
        // After the picture: the recording is in no hurry.
        ParseForRecording(packet, at);
    };

    AVFormatContext* format = session->format;
    const int video = session->video;
    std::thread reader([&] {
        CaptureScope readerScope(session->log);
        AVPacket* packet = av_packet_alloc();
        for (;;) {
            const auto asked = Clock::now();
            deadline = Ticks(asked + ReconnectSchedule::StallLimit);
            if (session->stages.on && session->stages.packets > 0)
                session->stages.busy += Ticks(asked) - session->stages.last;
            const int result = packet != nullptr ? av_read_frame(format, packet) : AVERROR(ENOMEM);
            const auto now = Clock::now();
            AckAtOnce(session->ackSocket);
            if (result >= 0 && packet->stream_index != video) {
                av_packet_unref(packet);
                continue;
            }
            std::unique_lock<std::mutex> hold(waitLock);
            if (result < 0) {
                ended = true;
                hold.unlock();
                waitWake.notify_all();
                av_packet_free(&packet);
                return;  // ended, quiet for the stall limit, or stopped
            }
            ++packets;
            lastPacket = now;
            if (session->stages.on) {
                Session::Stages& stages = session->stages;
                if (stages.packets++ == 0)
                    stages.first = Ticks(now);
                else if (Ticks(now) - stages.last > stages.gap)
                    stages.gap = Ticks(now) - stages.last, stages.bytesBeforeGap = stages.bytes;
                stages.last = Ticks(now);
                stages.bytes += packet->size;
            }
            const bool wasWaiting = !pending.empty() || !batch.empty();
            take(packet, now);
            const bool waiting = !pending.empty() || !batch.empty();
            hold.unlock();
            av_packet_unref(packet);
            // The quiet time's wait starts; one under way finds at its end that a packet
            // came meanwhile and waits again, unwoken by each packet.
            if (waiting && !wasWaiting)
                waitWake.notify_all();
        }
    });

    // This thread: a unit that no packet has followed for the quiet time is whole.
    {
        std::unique_lock<std::mutex> hold(waitLock);
        while (!ending && !ended) {
            if (pending.empty() && batch.empty()) {
                waitWake.wait(hold, [&] { return ending.load() || ended || !pending.empty() || !batch.empty(); });
                continue;
            }
            const std::uint64_t seen = packets;
            const auto due = lastPacket + quiet;
            if (waitWake.wait_until(hold, due, [&] {
                    return ending.load() || ended || packets != seen || (pending.empty() && batch.empty());
                }))
                continue;
            if (!pending.empty()) {
                finish();
                takenBySize = false;
            }
            showed = FeedUnit(batch, batchAt) || showed;
        }
    }
    // The reader ends at once when stopped (the interrupt), else it has ended already.
    reader.join();
    return showed;
}

bool RtspSource::FeedUnit(std::vector<std::uint8_t>& bytes, Clock::time_point arrived) {
    AVPacket* unit = session->unit;
    bool showed = false;
    if (av_new_packet(unit, static_cast<int>(bytes.size())) == 0) {
        std::memcpy(unit->data, bytes.data(), bytes.size());
        if (session->stages.on) {
            session->stages.fed = Ticks(Clock::now());
            ++session->stages.units;
        }
        showed = Decode(unit, arrived);
        av_packet_unref(unit);
    }
    bytes.clear();
    return showed;
}

// The packets a recording keeps: libavformat's own cut of the stream, made here by the
// same parser, so that they are the packets any FFmpeg reader of the camera keeps.
void RtspSource::ParseForRecording(const void* opaque, Clock::time_point arrived) {
    if (outlet.listener == nullptr || !outlet.listener->WantsPackets()) {
        parsing = false;
        return;
    }
    if (!parsing) {
        // A parser that starts afresh: nothing of the stream before the gap is left in it.
        av_parser_close(session->parser);
        session->parser = av_parser_init(AV_CODEC_ID_H264);
        if (session->parser == nullptr)
            return;
        parsing = true;
    }
    const auto* packet = static_cast<const AVPacket*>(opaque);
    const std::uint8_t* data = packet->data;
    int left = packet->size;
    while (left > 0) {
        std::uint8_t* out = nullptr;
        int outBytes = 0;
        const int used = av_parser_parse2(session->parser, session->parserContext, &out, &outBytes, data, left,
                                          packet->pts, packet->dts, packet->pos);
        if (used <= 0 && outBytes <= 0)
            break;
        data += std::max(used, 0);
        left -= std::max(used, 0);
        if (outBytes > 0) {
            const AVCodecParserContext* parser = session->parser;
            const bool key =
                parser->key_frame == 1 || (parser->key_frame == -1 && parser->pict_type == AV_PICTURE_TYPE_I);
            TellPacket(out, outBytes, key, arrived);
        }
    }
}

// A converter into RGB of the frame's own matrix (BT.601 or BT.709) and range.
SwsContext* RtspSource::Converter(Conversion& conversion, const void* opaque, int width, int height, int flags,
                                  int threads) {
    const auto* frame = static_cast<const AVFrame*>(opaque);
    const auto format = static_cast<AVPixelFormat>(frame->format);
    const bool fullRange = frame->color_range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P ||
                           format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P;
    const int matrix = frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
    // Made again only when the picture's size, layout or colours change, and given its
    // colours then only: libswscale rebuilds its tables at each setting.
    const int key[7] = {frame->width, frame->height, format, width, height, matrix, fullRange ? 1 : 0};
    if (conversion.context != nullptr && std::equal(key, key + 7, conversion.key))
        return conversion.context;
    sws_freeContext(conversion.context);
    conversion.context = sws_alloc_context();
    if (conversion.context == nullptr)
        return nullptr;
    SwsContext* context = conversion.context;
    av_opt_set_int(context, "srcw", frame->width, 0);
    av_opt_set_int(context, "srch", frame->height, 0);
    av_opt_set_int(context, "src_format", format, 0);
    av_opt_set_int(context, "dstw", width, 0);
    av_opt_set_int(context, "dsth", height, 0);
    av_opt_set_int(context, "dst_format", AV_PIX_FMT_RGB24, 0);
    av_opt_set_int(context, "sws_flags", flags, 0);
    av_opt_set_int(context, "threads", threads, 0);
    if (sws_init_context(context, nullptr, nullptr) < 0) {
        sws_freeContext(context);
        conversion.context = nullptr;
        return nullptr;
    }
    sws_setColorspaceDetails(conversion.context, sws_getCoefficients(matrix), fullRange ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    std::copy(key, key + 7, conversion.key);
    return conversion.context;
}

// The block's pixels are made here in one pass (libswscale's area average straight from
// the decoder's planes to the picture's place in the block, its vector code), so the
// stage only draws them; the whole picture goes with them, for the picture window and
// a snapshot: the decoder's own 4:2:0 planes, held by a reference, or RGB of any other
// layout.
bool RtspSource::ShowDecoded(Clock::time_point arrived) {
    const AVFrame* frame = session->newest;
    const auto format = static_cast<AVPixelFormat>(frame->format);
    const std::size_t bytes = static_cast<std::size_t>(frame->width) * static_cast<std::size_t>(frame->height) * 3;
    const BlockFit fit = FitInBlock(frame->width, frame->height);
    if (frame->width <= 0 || frame->height <= 0 || bytes > RgbArea::MaxBytes || fit.width <= 0) {
        outlet.stage->NotShown(StreamStatus::NotShownWhy::TooLarge, arrived);
        return false;
    }
    SwsContext* blockConverter =
        Converter(session->blockConverter, frame, fit.width, fit.height, SWS_AREA, BlockThreads);
    if (blockConverter == nullptr) {
        outlet.stage->NotShown(StreamStatus::NotShownWhy::ColourSpace, arrived);
        return false;
    }
    session->block.resize(static_cast<std::size_t>(fit.width) * static_cast<std::size_t>(fit.height) * 3);
    if (session->stages.on)
        session->stages.scaling = Ticks(Clock::now());
    // The frame call, which shares the rows among the converter's threads, writes into a
    // buffer of its own unless it is given one: the block's, never let go from here.
    AVFrame* into = session->blockFrame;
    av_frame_unref(into);
    into->buf[0] = av_buffer_create(
        session->block.data(), session->block.size(), [](void*, std::uint8_t*) {}, nullptr, 0);
    into->data[0] = session->block.data();
    into->linesize[0] = fit.width * 3;
    into->width = fit.width;
    into->height = fit.height;
    into->format = AV_PIX_FMT_RGB24;
    if (into->buf[0] == nullptr || sws_scale_frame(blockConverter, into, frame) < 0) {
        av_frame_unref(into);
        outlet.stage->NotShown(StreamStatus::NotShownWhy::ColourSpace, arrived);
        return false;
    }
    av_frame_unref(into);
    if (session->stages.on)
        session->stages.scaled = Ticks(Clock::now());
    DecodedPicture picture;
    picture.width = frame->width;
    picture.height = frame->height;
    picture.arrived = arrived;
    picture.blockRgb = session->block.data();
    picture.blockWidth = fit.width;
    picture.blockHeight = fit.height;
    if (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P) {
        picture.format = DecodedPicture::Format::Yuv420;
        for (int i = 0; i < 3; ++i) {
            picture.planes[i] = frame->data[i];
            picture.strides[i] = frame->linesize[i];
        }
        picture.videoRange = format == AV_PIX_FMT_YUV420P && frame->color_range != AVCOL_RANGE_JPEG;
        AVFrame* kept = av_frame_clone(frame);
        if (kept != nullptr)
            picture.owner = std::shared_ptr<const void>(kept, [](const void* held) {
                AVFrame* release = static_cast<AVFrame*>(const_cast<void*>(held));
                av_frame_free(&release);
            });
        const bool shown = outlet.stage->TakeDecoded(picture);
        TraceStages(frame->key_frame != 0);
        return shown;
    }
    // Any other layout (4:2:2, 4:4:4, more bits) becomes RGB here, into a buffer no
    // snapshot holds any more, else a new one.
    SwsContext* converter = Converter(session->converter, frame, frame->width, frame->height, SWS_BILINEAR, 1);
    if (converter == nullptr) {
        outlet.stage->NotShown(StreamStatus::NotShownWhy::ColourSpace, arrived);
        return false;
    }
    std::shared_ptr<std::vector<unsigned char>>* free = nullptr;
    for (auto& buffer : session->rgb)
        if (buffer == nullptr || buffer.use_count() == 1) {
            free = &buffer;
            break;
        }
    if (free == nullptr)
        free = &session->rgb[0];
    if (*free == nullptr || free->use_count() != 1)
        *free = std::make_shared<std::vector<unsigned char>>();
    std::vector<unsigned char>& rgb = **free;
    rgb.resize(bytes);
    std::uint8_t* rows[1] = {rgb.data()};
    const int strides[1] = {frame->width * 3};
    sws_scale(converter, frame->data, frame->linesize, 0, frame->height, rows, strides);
    picture.format = DecodedPicture::Format::Rgb24;
    picture.planes[0] = rgb.data();
    picture.strides[0] = strides[0];
    picture.owner = *free;
    return outlet.stage->TakeDecoded(picture);
}

void RtspSource::TraceStages(bool key) {
    Session::Stages& stages = session->stages;
    if (!stages.on)
        return;
    char line[256];
    const int length = std::snprintf(
        line, sizeof line, "picture %d %d %d %d %lld %lld %lld %lld %lld %lld %lld %d %lld %lld\n", key ? 1 : 0,
        stages.packets, stages.bytes, stages.units, static_cast<long long>(stages.first),
        static_cast<long long>(stages.last), static_cast<long long>(stages.fed), static_cast<long long>(stages.decoded),
        static_cast<long long>(stages.scaled), static_cast<long long>(Ticks(Clock::now())),
        static_cast<long long>(stages.gap), stages.bytesBeforeGap, static_cast<long long>(stages.busy),
        static_cast<long long>(stages.scaling));
    TraceStageLine(line, std::min(length, static_cast<int>(sizeof line) - 1));
    stages = Session::Stages{};
    stages.on = true;
}

void RtspSource::TellPacket(const std::uint8_t* data, int size, bool key, Clock::time_point arrived) {
    if (outlet.listener == nullptr || size <= 0 || !outlet.listener->WantsPackets())
        return;
    const AVCodecParameters* parameters = session->format->streams[session->video]->codecpar;
    ReceivedPacket received;
    received.codec = session->codec;
    received.data = data;
    received.bytes = static_cast<std::size_t>(size);
    received.key = key;
    received.codecData = parameters->extradata;
    received.codecDataBytes = static_cast<std::size_t>(parameters->extradata_size);
    received.width = session->decoder->width;
    received.height = session->decoder->height;
    received.arrived = arrived;
    outlet.listener->PacketReceived(received);
}
