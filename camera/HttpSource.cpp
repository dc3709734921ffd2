#include "camera/HttpSource.h"

#include "camera/PictureStage.h"
#include "camera/StreamSniffer.h"
#include "camera/UrlLogin.h"
#include "platform/ConnectFailure.h"
#include "platform/HostLookup.h"
#include "platform/SessionSecrets.h"
#include "platform/Sockets.h"

#include <arpa/inet.h>

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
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

// A WWW-Authenticate value that offers this scheme (a challenge's first word, or one
// after a comma when several share the header).
bool OffersScheme(std::string_view value, std::string_view scheme) {
    for (std::size_t at = 0; at <= value.size();) {
        const std::string_view rest = Trim(value.substr(at));
        if (rest.size() >= scheme.size() && SameText(rest.substr(0, scheme.size()), scheme) &&
            (rest.size() == scheme.size() || rest[scheme.size()] == ' '))
            return true;
        const std::size_t comma = value.find(',', at);
        if (comma == std::string_view::npos)
            break;
        at = comma + 1;
    }
    return false;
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
    // The login is never part of the request: libcurl answers a challenge with it.
    const UrlLogin written = SplitLogin(url);
    WipeSecret(password);
    user.clear();
    login = written.hasUser;
    if (login) {
        user = written.user;
        if (written.hasPassword) {
            password = written.password;
        } else {
            const std::optional<std::string> kept =
                secrets != nullptr ? secrets->Find(written.address) : std::optional<std::string>();
            // A user with no password anywhere: nothing to answer a challenge with.
            login = kept.has_value();
            if (kept)
                password = *kept;
        }
        curl_url_set(parsed, CURLUPART_USER, nullptr, 0);
        curl_url_set(parsed, CURLUPART_PASSWORD, nullptr, 0);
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
    host.clear();
    if (curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK)
        host = part;
    curl_free(part);
    part = nullptr;
    if (curl_url_get(parsed, CURLUPART_PORT, &part, 0) == CURLUE_OK)
        hostPort = std::atoi(part);
    curl_free(part);
    part = nullptr;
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
    if (login) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, password.c_str());
        // Two schemes allowed: libcurl then asks first without any and answers the one
        // the camera names, Digest before Basic, so a password never goes unasked and
        // never in the clear to a camera that asks for Digest.
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<unsigned long>(CURLAUTH_DIGEST | CURLAUTH_BASIC));
    }
    return true;
}

// The host's address within the connect bound, handed to libcurl ready: libcurl's own
// lookup would hold the transfer, and its clean-up, for the resolver's whole time-out.
// An IPv6 address in brackets needs no lookup.
bool HttpSource::LookUp(Clock::time_point deadline, ConnectFailure* failure) {
    // A snapshot address asked again uses the address found at the start; a camera
    // asked again after a loss is looked up anew.
    if (resolved != nullptr && !reconnecting)
        return true;
    curl_slist_free_all(resolved);
    resolved = nullptr;
    curl_easy_setopt(easy, CURLOPT_RESOLVE, nullptr);
    if (host.empty() || host.front() == '[')
        return true;
    in_addr address{};
    if (!LookUpHost(host.c_str(), &address, deadline)) {
        *failure = LookupFailureOf(WSAGetLastError());
        return false;
    }
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    resolved = curl_slist_append(nullptr, (host + ":" + std::to_string(hostPort) + ":" + text).c_str());
    if (resolved == nullptr) {
        *failure = ConnectFailure::Other;
        return false;
    }
    curl_easy_setopt(easy, CURLOPT_RESOLVE, resolved);
    return true;
}

bool HttpSource::BeginTransfer(ConnectFailure* failure) {
    connected = false;
    finished = false;
    result = CURLE_OK;
    answer = Answer::Headers;
    headerBytes = 0;
    statusLineSeen = false;
    statusCode = 0;
    contentType.clear();
    contentTypeSeen = false;
    challengeOffered = false;
    unauthorised = 0;
    sniffed.clear();
    picturesThisAnswer = 0;
    snapshot.clear();
    snapshotTooLarge = false;
    stalled = false;
    requestStarted = Clock::now();
    lastPicture = requestStarted;
    const auto deadline = requestStarted + ConnectBound;
    if (!LookUp(deadline, failure))
        return false;
    // What the lookup took comes off libcurl's part of the bound.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(left > 1 ? left : 1));
    curl_multi_add_handle(multi, easy);  // a handle fresh or removed: cannot fail
    return true;
}

int HttpSource::Start(const char* url, std::int32_t port) {
    StreamStatus& status = *outlet.status;
    status.Connecting();
    everConnected = false;
    showedPictures = false;
    reconnecting = false;
    schedule.Restart();
    if (!TakeUrl(url, port) || !MakeTransfer())
        return 0;
    ConnectFailure failure = ConnectFailure::Other;
    if (!BeginTransfer(&failure)) {
        status.Refused(failure);
        Cleanup();
        return 0;
    }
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
    curl_slist_free_all(resolved);
    easy = nullptr;
    multi = nullptr;
    requestHeaders = nullptr;
    resolved = nullptr;
    WipeSecret(password);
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
        contentTypeSeen = false;
        challengeOffered = false;
        return count;
    }
    if (!line.empty()) {
        const std::size_t colon = line.find(':');
        const std::string_view name = colon != std::string_view::npos ? Trim(line.substr(0, colon)) : line;
        const std::string_view value = colon != std::string_view::npos ? Trim(line.substr(colon + 1)) : "";
        if (SameText(name, "content-type")) {
            contentType.assign(value);
            contentTypeSeen = true;
        } else if (SameText(name, "www-authenticate")) {
            challengeOffered = challengeOffered || OffersScheme(value, "basic") || OffersScheme(value, "digest");
        }
        return count;
    }
    // The end of an answer's headers. An interim answer (1xx) has the real one behind it.
    if (statusCode >= 100 && statusCode < 200) {
        statusLineSeen = false;
        return count;
    }
    if (statusCode == 401)
        return Unauthorised() ? count : 0;
    if (statusCode != 200) {
        Refuse(Phase::HttpStatus, statusCode);
        return 0;
    }
    return TakeContentType() ? count : 0;
}

// A 401: the first one, with a login and a scheme libcurl answers, is libcurl's to
// answer (the camera is asked a second time, with the password); any other is the end.
bool HttpSource::Unauthorised() {
    ++unauthorised;
    if (login && unauthorised == 1 && challengeOffered) {
        answer = Answer::Challenge;
        statusLineSeen = false;  // the answer to the second request follows
        headerBytes = 0;
        return true;
    }
    if (!login)
        Refuse(Phase::PasswordNeeded);
    else if (unauthorised > 1)
        Refuse(Phase::WrongPassword);
    else
        Refuse(Phase::HttpStatus, 401);  // a scheme that no password of ours answers
    return false;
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
    // Anything else is judged by its first bytes.
    answer = Answer::Sniffing;
    sniffStarted = Clock::now();
    return true;
}

void HttpSource::Sniff(bool ended) {
    const StreamKind kind = SniffStream(sniffed.data(), sniffed.size(), ended);
    if (kind.kind == StreamKind::Undecided)
        return;
    std::vector<unsigned char> bytes;
    bytes.swap(sniffed);
    if (kind.kind == StreamKind::Multipart && cutter.Reset(kind.boundary)) {
        answer = Answer::Multipart;
        cutter.Feed(bytes.data(), bytes.size());
    } else if (kind.kind == StreamKind::Jpeg) {
        answer = Answer::JpegStream;
        jpegCutter.Reset();
        jpegCutter.Feed(bytes.data(), bytes.size());
    } else {
        answer = Answer::Refused;
        outlet.status->NotMjpeg(contentTypeSeen && !contentType.empty() ? std::string_view(contentType) : "none");
    }
}

std::size_t HttpSource::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto* source = static_cast<HttpSource*>(self);
    const std::size_t bytes = size * count;
    source->TakeBody(reinterpret_cast<const unsigned char*>(data), bytes);
    // A stream judged not to be one ends here.
    return source->answer == Answer::Refused ? 0 : bytes;
}

void HttpSource::TakeBody(const unsigned char* body, std::size_t bytes) {
    switch (answer) {
    case Answer::Multipart:
        outlet.status->BytesArrived(Clock::now());
        cutter.Feed(body, bytes);
        break;
    case Answer::JpegStream:
        outlet.status->BytesArrived(Clock::now());
        jpegCutter.Feed(body, bytes);
        break;
    case Answer::Snapshot:
        outlet.status->BytesArrived(Clock::now());
        if (snapshotTooLarge)
            break;
        if (snapshot.size() + bytes > PartCutter::MaxPartBytes)
            snapshotTooLarge = true;  // skipped whole
        else
            snapshot.insert(snapshot.end(), body, body + bytes);
        break;
    case Answer::Sniffing: {
        outlet.status->BytesArrived(Clock::now());
        const std::size_t room = SniffBytes - std::min(SniffBytes, sniffed.size());
        const std::size_t kept = std::min(room, bytes);
        sniffed.insert(sniffed.end(), body, body + kept);
        Sniff(false);
        // What came after the bytes judged goes to the cutter chosen.
        if (kept < bytes && answer != Answer::Refused)
            TakeBody(body + kept, bytes - kept);
        break;
    }
    case Answer::Headers:
    case Answer::Refused:
    case Answer::Challenge: break;  // a 401's page, which libcurl asks past
    }
}

void HttpSource::PartCut(unsigned char* bytes, std::size_t count) {
    const auto now = Clock::now();
    PictureArrived(now);
    outlet.status->FrameCut(now);
    outlet.stage->TakeJpeg(bytes, count, PictureStage::Framing::Fit, now);
}

// A picture came: the stream is alive, and one that was lost is back.
void HttpSource::PictureArrived(Clock::time_point now) {
    lastPicture = now;
    showedPictures = true;
    ++picturesThisAnswer;
    if (reconnecting) {
        reconnecting = false;
        schedule.Restart();
        outlet.status->Connected(now);
    }
}

void HttpSource::ReceiveLoop() {
    while (running) {
        if (!finished) {
            Pump(WaitMs);
            CheckTimes();
            continue;
        }
        if (answer == Answer::Sniffing)
            Sniff(true);  // the answer ended before its bytes said what it is
        // A snapshot address, or one answer of a single JPEG whatever its type says.
        const bool snapshotLike = result == CURLE_OK && (answer == Answer::Snapshot ||
                                                         (answer == Answer::JpegStream && picturesThisAnswer == 1));
        if (!snapshotLike) {
            if (WasLost()) {
                if (Reconnect())
                    continue;
                return;
            }
            EndOfTransfer();
            return;  // nothing is asked again; Stop waits for this thread
        }
        if (answer == Answer::Snapshot) {
            const bool jpeg = !snapshotTooLarge && snapshot.size() >= 2 && snapshot[0] == 0xFF && snapshot[1] == 0xD8;
            if (jpeg) {
                const std::size_t count = snapshot.size();
                snapshot.resize(count + 2);  // the decoder's room behind the data
                PartCut(snapshot.data(), count);
            }
        }
        WaitBeforeNextSnapshot();
        if (!running)
            return;
        curl_multi_remove_handle(multi, easy);
        ConnectFailure failure = ConnectFailure::Other;
        if (!BeginTransfer(&failure)) {
            // A snapshot address whose name no longer resolves.
            if (showedPictures && Reconnect())
                continue;
            outlet.status->Refused(failure);
            return;
        }
    }
}

// The limits of a transfer under way: a type that says nothing must show its kind in
// SniffTime; a stream that showed pictures (or is being asked again) must show one in
// the stall limit, or it is lost.
void HttpSource::CheckTimes() {
    if (finished)
        return;
    const auto now = Clock::now();
    if (answer == Answer::Sniffing && now - sniffStarted >= SniffTime) {
        Sniff(true);
        if (answer == Answer::Refused)
            AbortTransfer();
        return;
    }
    const bool watched = showedPictures || reconnecting;
    if (watched && connected && now - lastPicture >= ReconnectSchedule::StallLimit) {
        stalled = true;
        AbortTransfer();
    }
}

void HttpSource::AbortTransfer() {
    curl_multi_remove_handle(multi, easy);
    finished = true;
    result = CURLE_OPERATION_TIMEDOUT;
}

// The transfer ended in a way that a camera coming back mends: the stream of a camera
// that showed pictures ended, stalled or broke; or, while asking again, the camera was
// not there yet or not ready (no connection, a 5xx, a stall). A refusal is never retried.
bool HttpSource::WasLost() const {
    if (!showedPictures && !reconnecting)
        return false;
    if (stalled || !connected)
        return true;
    switch (answer) {
    case Answer::Multipart:
    case Answer::JpegStream:
    case Answer::Snapshot:
    case Answer::Headers: return true;
    case Answer::Refused: return reconnecting && statusCode >= 500;
    case Answer::Sniffing:
    case Answer::Challenge: return false;
    }
    return false;
}

// Waits for the next try (the status counting down), then starts it. False when the
// source was stopped meanwhile.
bool HttpSource::Reconnect() {
    showedPictures = false;
    reconnecting = true;
    for (;;) {
        const auto at = Clock::now() + schedule.Next();
        outlet.status->Lost(at);
        curl_multi_remove_handle(multi, easy);
        WaitOrStop(at);
        if (!running)
            return false;
        outlet.status->Lost(Clock::now());  // trying now
        ConnectFailure failure = ConnectFailure::Other;
        if (BeginTransfer(&failure))
            return true;
    }
}

void HttpSource::WaitOrStop(Clock::time_point until) {
    // Stop's wake ends the wait at once; the multi handle waits with no transfer too.
    for (auto now = Clock::now(); running && now < until; now = Clock::now()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(left), nullptr);
    }
}

void HttpSource::WaitBeforeNextSnapshot() { WaitOrStop(requestStarted + SnapshotInterval); }

void HttpSource::EndOfTransfer() {
    StreamStatus& status = *outlet.status;
    if (answer == Answer::Refused)
        return;  // already told why
    if (!connected) {
        status.Refused(FailureOf(result));  // a snapshot address that no longer answers
    } else if (answer == Answer::Headers) {
        // Closed, or something other than HTTP, before the headers ended.
        status.AnswerRefused(Phase::BadAnswer);
    } else if (answer == Answer::Challenge) {
        // libcurl did not answer the challenge after all.
        status.AnswerRefused(Phase::HttpStatus, 401);
    } else {
        status.StreamEnded();
    }
}
