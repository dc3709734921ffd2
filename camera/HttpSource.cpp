#include "camera/HttpSource.h"

#include "camera/PictureStage.h"
#include "platform/ConnectFailure.h"
#include "platform/Sockets.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#ifndef TRUNDEL_VERSION
#error "TRUNDEL_VERSION names the program's version for the User-Agent"
#endif

namespace {

using Phase = StreamStatus::Phase;
using Clock = StreamStatus::Clock;

constexpr char UserAgent[] = "trundelgui/" TRUNDEL_VERSION;
// How long the receive thread waits on the connection at a time; Stop wakes it sooner.
constexpr int WaitMs = 1000;
// Start waits this much longer than libcurl's own connect bound before it gives up.
constexpr std::chrono::milliseconds StartSlack{500};

bool CurlReady() {
    // Once, before any handle; libcurl's global set-up is not to be run twice at once.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The status code of an HTTP status line ("HTTP/1.1 200 OK"), or -1.
int StatusCode(std::string_view line) {
    if (line.size() < 12 || !SameText(line.substr(0, 5), "HTTP/"))
        return -1;
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos || space + 4 > line.size())
        return -1;
    int code = 0;
    for (std::size_t i = space + 1; i < space + 4; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return -1;
        code = code * 10 + (line[i] - '0');
    }
    return space + 4 == line.size() || line[space + 4] == ' ' ? code : -1;
}

// A parameter of a Content-Type value (its name in any case), its quotes removed;
// found false when there is none.
std::string_view Parameter(std::string_view value, std::string_view name, bool* found) {
    *found = false;
    std::size_t at = value.find(';');
    while (at != std::string_view::npos) {
        std::string_view rest = value.substr(at + 1);
        const std::size_t next = rest.find(';');
        const std::string_view item = Trim(rest.substr(0, next));
        const std::size_t equals = item.find('=');
        if (equals != std::string_view::npos && SameText(Trim(item.substr(0, equals)), name)) {
            std::string_view text = Trim(item.substr(equals + 1));
            if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
                text = text.substr(1, text.size() - 2);
            *found = true;
            return text;
        }
        at = next == std::string_view::npos ? next : at + 1 + next;
    }
    return {};
}

}  // namespace

// The URL to ask for, with the camera port setting when it names none; false (with
// the status saying why) for one that is not to be asked at all.
bool HttpSource::TakeUrl(const char* url, std::int32_t port) {
    StreamStatus& status = *outlet.status;
    CURLU* parsed = curl_url();
    const CURLUcode parse =
        parsed == nullptr || !CurlReady() ? CURLUE_OUT_OF_MEMORY : curl_url_set(parsed, CURLUPART_URL, url, 0);
    if (parse != CURLUE_OK) {
        // Not a URL that names a host and a port: nothing to connect to.
        curl_url_cleanup(parsed);
        status.Refused(parse == CURLUE_BAD_PORT_NUMBER ? ConnectFailure::PortOutOfRange
                       : parse == CURLUE_NO_HOST       ? ConnectFailure::NoSuchHost
                                                       : ConnectFailure::Other);
        return false;
    }
    // A password would sit in the settings file in the clear: refused, and never sent.
    char* user = nullptr;
    char* password = nullptr;
    const bool credentials = curl_url_get(parsed, CURLUPART_USER, &user, 0) == CURLUE_OK ||
                             curl_url_get(parsed, CURLUPART_PASSWORD, &password, 0) == CURLUE_OK;
    curl_free(user);
    curl_free(password);
    if (credentials) {
        curl_url_cleanup(parsed);
        status.AnswerRefused(Phase::NoPasswordSupport);
        return false;
    }
    char* part = nullptr;
    // The URL's own port, else the camera port setting, which is tried only in 1 to 65535.
    const bool ownPort = curl_url_get(parsed, CURLUPART_PORT, &part, 0) == CURLUE_OK;
    curl_free(part);
    part = nullptr;
    if (!ownPort && !PortInRange(port)) {
        curl_url_cleanup(parsed);
        status.Refused(ConnectFailure::PortOutOfRange);
        return false;
    }
    if (!ownPort)
        curl_url_set(parsed, CURLUPART_PORT, std::to_string(port).c_str(), 0);
    const bool made = curl_url_get(parsed, CURLUPART_URL, &part, 0) == CURLUE_OK;
    requestUrl = made ? part : "";
    curl_free(part);
    curl_url_cleanup(parsed);
    if (!made)
        status.Refused(ConnectFailure::Other);
    return made;
}

bool HttpSource::MakeTransfer() {
    multi = curl_multi_init();
    easy = curl_easy_init();
    requestHeaders = curl_slist_append(nullptr, "Connection: close");
    if (multi == nullptr || easy == nullptr || requestHeaders == nullptr) {
        Cleanup();
        outlet.status->Refused(ConnectFailure::Other);
        return false;
    }
    // The results of these setopts are ignored: each option exists in this libcurl
    // (7.85 and later) and takes the value given.
    curl_easy_setopt(easy, CURLOPT_URL, requestUrl.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
    // Never through a proxy that the environment names: the camera is on this network.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ConnectBound.count()));
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, UserAgent);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, requestHeaders);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpSource::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpSource::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &HttpSource::OnConnected);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 64L * 1024);
    return true;
}

void HttpSource::BeginTransfer() {
    connected = false;
    finished = false;
    result = CURLE_OK;
    answer = Answer::Headers;
    headerBytes = 0;
    statusLineSeen = false;
    statusCode = 0;
    contentType.clear();
    snapshot.clear();
    snapshotTooLarge = false;
    requestStarted = Clock::now();
    curl_multi_add_handle(multi, easy);  // a handle fresh or removed: cannot fail
}

int HttpSource::Start(const char* url, std::int32_t port) {
    StreamStatus& status = *outlet.status;
    status.Connecting();
    everConnected = false;
    if (!TakeUrl(url, port) || !MakeTransfer())
        return 0;
    BeginTransfer();
    const auto deadline = Clock::now() + ConnectBound + StartSlack;
    while (!connected && !finished && Clock::now() < deadline)
        Pump(20);
    if (!connected) {
        status.Refused(finished ? FailureOf(result) : ConnectFailure::TimedOut);
        Cleanup();
        return 0;
    }
    running = 1;
    receiveThread.Start(&HttpSource::ReceiveLoop, this);
    return 1;
}

void HttpSource::End() {
    running = 0;
    if (multi != nullptr)
        curl_multi_wakeup(multi);  // safe from any thread: ends the receive thread's wait
    receiveThread.Join();
    Cleanup();
}

void HttpSource::Cleanup() {
    if (multi != nullptr && easy != nullptr)
        curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
    curl_slist_free_all(requestHeaders);
    easy = nullptr;
    multi = nullptr;
    requestHeaders = nullptr;
}

// One turn of the transfer: moves what can be moved, then waits on the connection for
// at most waitMs (or a wake). True once the transfer has ended, its code in `result`.
bool HttpSource::Pump(int waitMs) {
    int active = 0;
    curl_multi_perform(multi, &active);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE) {
            finished = true;
            result = message->data.result;
        }
    }
    if (!finished)
        curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
    return finished;
}

// How a transfer that never connected failed, in the words of the robot link's.
ConnectFailure HttpSource::FailureOf(int code) const {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST: return ConnectFailure::NoSuchHost;
    case CURLE_OPERATION_TIMEDOUT: return ConnectFailure::TimedOut;
    case CURLE_COULDNT_CONNECT: {
        long error = 0;
        // libcurl keeps the connect's own error: refused, or no route.
        curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &error);
        return error == 0 ? ConnectFailure::Refused : ConnectFailureOf(static_cast<int>(error));
    }
    default: return ConnectFailure::Other;
    }
}

int HttpSource::OnConnected(void* self, char*, char*, int, int) {
    auto* source = static_cast<HttpSource*>(self);
    source->connected = true;
    // A snapshot address asked again keeps the rate and the stall time of the first.
    if (!source->everConnected)
        source->outlet.status->Connected(Clock::now());
    source->everConnected = true;
    return CURL_PREREQFUNC_OK;
}

std::size_t HttpSource::OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<HttpSource*>(self)->HeaderLine(data, size * count);
}

void HttpSource::Refuse(Phase why, int httpStatus) {
    answer = Answer::Refused;
    outlet.status->AnswerRefused(why, httpStatus);
}

// libcurl hands the status line and each header line whole; returning less than the
// line's length ends the transfer.
std::size_t HttpSource::HeaderLine(const char* data, std::size_t count) {
    headerBytes += count;
    if (headerBytes > MaxHeaderBytes) {
        Refuse(Phase::BadAnswer);
        return 0;
    }
    const std::string_view line = Trim(std::string_view(data, count));
    if (!statusLineSeen) {
        statusCode = StatusCode(line);
        if (statusCode < 0) {
            Refuse(Phase::BadAnswer);
            return 0;
        }
        statusLineSeen = true;
        contentType.clear();
        return count;
    }
    if (!line.empty()) {
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && SameText(Trim(line.substr(0, colon)), "content-type"))
            contentType.assign(Trim(line.substr(colon + 1)));
        return count;
    }
    // The end of an answer's headers. An interim answer (1xx) has the real one behind it.
    if (statusCode >= 100 && statusCode < 200) {
        statusLineSeen = false;
        return count;
    }
    if (statusCode != 200) {
        Refuse(Phase::HttpStatus, statusCode);
        return 0;
    }
    return TakeContentType() ? count : 0;
}

bool HttpSource::TakeContentType() {
    const std::string_view value = contentType;
    const std::string_view type = Trim(value.substr(0, value.find(';')));
    if (SameText(type, "multipart/x-mixed-replace")) {
        bool found = false;
        const std::string_view boundary = Parameter(value, "boundary", &found);
        if (!found || !cutter.Reset(boundary)) {
            Refuse(Phase::BadAnswer);
            return false;
        }
        answer = Answer::Multipart;
        return true;
    }
    if (SameText(type, "image/jpeg") || SameText(type, "image/jpg")) {
        answer = Answer::Snapshot;
        return true;
    }
    Refuse(Phase::NotMjpeg);
    return false;
}

std::size_t HttpSource::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto* source = static_cast<HttpSource*>(self);
    const std::size_t bytes = size * count;
    source->outlet.status->BytesArrived(Clock::now());
    const auto* body = reinterpret_cast<const unsigned char*>(data);
    if (source->answer == Answer::Multipart) {
        source->cutter.Feed(body, bytes);
    } else if (source->answer == Answer::Snapshot && !source->snapshotTooLarge) {
        if (source->snapshot.size() + bytes > PartCutter::MaxPartBytes)
            source->snapshotTooLarge = true;  // skipped whole
        else
            source->snapshot.insert(source->snapshot.end(), body, body + bytes);
    }
    return bytes;
}

void HttpSource::PartCut(unsigned char* bytes, std::size_t count) {
    const auto now = Clock::now();
    outlet.status->FrameCut(now);
    outlet.stage->TakeJpeg(bytes, count, PictureStage::Framing::Fit, now);
}

void HttpSource::ReceiveLoop() {
    while (running) {
        if (!finished) {
            Pump(WaitMs);
            continue;
        }
        if (answer != Answer::Snapshot || result != CURLE_OK) {
            EndOfTransfer();
            return;  // nothing is asked again; Stop waits for this thread
        }
        const bool jpeg = !snapshotTooLarge && snapshot.size() >= 2 && snapshot[0] == 0xFF && snapshot[1] == 0xD8;
        if (jpeg) {
            const std::size_t count = snapshot.size();
            snapshot.resize(count + 2);  // the decoder's room behind the data
            PartCut(snapshot.data(), count);
        }
        WaitBeforeNextSnapshot();
        if (!running)
            return;
        curl_multi_remove_handle(multi, easy);
        BeginTransfer();
    }
}

void HttpSource::WaitBeforeNextSnapshot() {
    const auto next = requestStarted + SnapshotInterval;
    // Stop's wake ends the wait at once; the multi handle waits with no transfer too.
    for (auto now = Clock::now(); running && now < next; now = Clock::now()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(left), nullptr);
    }
}

void HttpSource::EndOfTransfer() {
    StreamStatus& status = *outlet.status;
    if (answer == Answer::Refused)
        return;  // already told why
    if (!connected) {
        status.Refused(FailureOf(result));  // a snapshot address that no longer answers
    } else if (answer == Answer::Headers) {
        // Closed, or something other than HTTP, before the headers ended.
        status.AnswerRefused(Phase::BadAnswer);
    } else {
        status.StreamEnded();
    }
}
