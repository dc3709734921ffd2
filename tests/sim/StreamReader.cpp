/*
 * Sends requests to a loopback port and takes the answer apart, either chunk by chunk or as one
 * growing text. TestClient owns the socket and must be connected before it sends or reads.
 * ConsoleCutter judges each chunk by its own first and last bytes, so its result depends on how
 * the stream was split. The two parsers do not: ReceiveWhile appends each chunk to a buffer and
 * calls the parser again, which goes on from a saved position. That position moves only past a
 * complete piece, so an incomplete one is tried again after the next read.
 */
#include "StreamReader.h"

#include "sim/CameraFrame.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

std::string ConsoleRequestBlock() {
    std::string block(ConsoleRequest);
    // Growing the string fills it with zero bytes up to 128; a text longer than that would be cut.
    block.resize(128, '\0');
    return block;
}

TestClient::~TestClient() { Close(); }

int TestClient::Connect(int port) {
    // Lets one client connect again without leaking its earlier socket. If connect fails below,
    // the new descriptor stays in fd until the next Close.
    Close();
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 1 : 0;
}

int TestClient::Send(std::string_view bytes) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error result instead of a SIGPIPE
    // that would end the test program. A partial send counts as a failure; the rest is not
    // retried.
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size()) ? 1 : 0;
}

long TestClient::Receive(Bytes* chunk, std::size_t max, std::chrono::milliseconds timeout) {
    chunk->clear();
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, int(timeout.count())) <= 0)
        return -1;
    // The chunk is sized for the largest read, then cut to what arrived, so its size tells where
    // this one recv ended. ConsoleCutter relies on that.
    chunk->resize(max);
    const ssize_t count = recv(fd, chunk->data(), max, 0);
    chunk->resize(count > 0 ? std::size_t(count) : 0);
    return count < 0 ? -1 : long(count);
}

int TestClient::ReadToEnd(std::string* text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Bytes chunk;
    for (;;) {
        // The time left is worked out anew for each read, so a server that trickles bytes cannot
        // stretch the total wait beyond timeout.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return 0;
        const long count = Receive(&chunk, 65536, left);
        if (count == 0)
            return 1;
        if (count < 0)
            return 0;
        text->append(chunk.begin(), chunk.end());
    }
}

int TestClient::ReadToClose(std::string* text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[65536];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0)
            return 0;
        // recv is called here rather than through Receive, which folds time-outs and errors into
        // one -1; this loop needs errno to tell a reset from other failures.
        const ssize_t count = recv(fd, buffer, sizeof buffer, 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return count == 0 || errno == ECONNRESET ? 1 : 0;
        text->append(buffer, std::size_t(count));
    }
}

void TestClient::Close() {
    if (fd >= 0)
        close(fd);
    // Marks the client as closed, so a second Close, such as the destructor's, does nothing.
    fd = -1;
}

int ConsoleCutter::Feed(const Bytes& chunk, Bytes* frame) {
    // Until a frame opens, chunks that do not start with the header are ignored, the answer's
    // status among them. The opening chunk is not searched for the closing text, so a frame takes
    // at least two chunks.
    if (!open) {
        if (chunk.size() >= 15 && std::memcmp(chunk.data(), "Content-length:", 15) == 0) {
            open = true;
            assembling = chunk;
            openingChunkLength = chunk.size();
        }
        return 0;
    }
    // Reaching the limit exactly is allowed; one byte more drops the frame together with this
    // chunk. Cutting resumes at the next chunk that starts with the header.
    if (assembling.size() + chunk.size() > CameraFrame::ConsoleFrameLimit) {
        ++droppedOversize;
        open = false;
        assembling.clear();
        return 0;
    }
    assembling.insert(assembling.end(), chunk.begin(), chunk.end());
    const std::size_t n = chunk.size();
    // The 14 letters must begin 18 bytes before the chunk's end, which leaves the last 4 bytes
    // unchecked. If the text is split over two chunks it is not seen, and the frame stays open.
    if (n >= 18 && std::memcmp(chunk.data() + n - 18, "video boundary", 14) == 0) {
        *frame = std::move(assembling);
        // A moved-from vector has no specified content, so it is emptied explicitly before the
        // next frame.
        assembling.clear();
        open = false;
        return 1;
    }
    return 0;
}

namespace {

// Reads into buffer, handing it to parse after every read, while more() holds and until
// the deadline, a failed read or the end of the stream; true at the end of the stream.
template <class More, class Parse>
bool ReceiveWhile(TestClient& client, std::chrono::milliseconds timeout, std::string& buffer, More more, Parse parse) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Bytes chunk;
    // The condition is tested before each read, so nothing more is received once the parser has
    // enough or has found a fault.
    while (more()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        const long received = client.Receive(&chunk, 65536, left);
        if (received <= 0)
            return received == 0;
        buffer.append(chunk.begin(), chunk.end());
        parse();
    }
    return false;
}

// Parses as many whole frames as the buffer holds, from position on.
void ParseFrames(const std::string& buffer, std::size_t* position, ParsedStream* stream, std::size_t count) {
    static constexpr std::string_view Opening = "Content-length: ";
    while (stream->frames.size() < count && !stream->malformed) {
        // The header is searched for, not demanded at position, so stray bytes are measured rather
        // than refused: with position 100 and a header at 107, gapBefore is 7. For the first frame
        // position is 0, so its gap is the length of the preamble.
        const std::size_t start = buffer.find(Opening, *position);
        if (start == std::string::npos || buffer.size() < start + CameraFrame::HeaderLength)
            return;
        ParsedFrame frame;
        frame.gapBefore = start - *position;
        frame.contentLength = std::stoul(buffer.substr(start + Opening.size(), 5));
        // The header is built again from the number just read and compared whole, so a wrong digit
        // layout or line end is caught too.
        if (buffer.compare(start, CameraFrame::HeaderLength, CameraFrame::Header(frame.contentLength)) != 0) {
            stream->malformed = true;
            return;
        }
        const std::size_t jpegStart = start + CameraFrame::HeaderLength;
        const std::size_t end = jpegStart + frame.contentLength + CameraFrame::Trailer.size();
        // The frame is not complete yet. position still points before its header, so the next call
        // parses it from the start.
        if (buffer.size() < end)
            return;
        if (buffer.compare(jpegStart + frame.contentLength, CameraFrame::Trailer.size(), CameraFrame::Trailer) != 0) {
            stream->malformed = true;
            return;
        }
        if (stream->frames.empty())
            stream->preamble = buffer.substr(0, start);
        frame.jpeg.assign(buffer.begin() + long(jpegStart), buffer.begin() + long(jpegStart + frame.contentLength));
        stream->frames.push_back(std::move(frame));
        *position = end;
    }
}

}  // namespace

ParsedStream ReadParsedFrames(TestClient& client, std::size_t count, std::chrono::milliseconds timeout) {
    ParsedStream stream;
    std::string buffer;
    std::size_t position = 0;
    // ended becomes true only if the stream closes before count frames are parsed; once they are,
    // reading stops without looking for the close.
    stream.ended = ReceiveWhile(
        client, timeout, buffer, [&] { return stream.frames.size() < count && !stream.malformed; },
        [&] { ParseFrames(buffer, &position, &stream, count); });
    // Without a frame, everything received is kept as the preamble, so a test can look at an
    // answer that holds no pictures.
    if (stream.frames.empty())
        stream.preamble = buffer;
    return stream;
}

std::string HeaderValue(const std::string& head, const std::string& name) {
    // The search starts after the first line, which is the status line of an answer or the
    // boundary line of a part.
    std::size_t lineStart = head.find('\n');
    while (lineStart != std::string::npos && lineStart + 1 < head.size()) {
        ++lineStart;
        const std::size_t lineEnd = head.find('\n', lineStart);
        std::string line =
            head.substr(lineStart, lineEnd == std::string::npos ? std::string::npos : lineEnd - lineStart);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t colon = line.find(':');
        // Comparing the lengths first keeps the loop below inside both strings and passes over
        // lines without a colon.
        if (colon == name.size()) {
            bool same = true;
            // tolower is undefined for negative values other than EOF, hence the casts to unsigned
            // char.
            for (std::size_t i = 0; i < colon; ++i)
                same = same && std::tolower(static_cast<unsigned char>(line[i])) ==
                                   std::tolower(static_cast<unsigned char>(name[i]));
            if (same) {
                const std::size_t value = line.find_first_not_of(" \t", colon + 1);
                return value == std::string::npos ? std::string() : line.substr(value);
            }
        }
        lineStart = lineEnd;
    }
    return {};
}

namespace {

// The boundary parameter of a multipart content type, without quotes; empty when none.
std::string BoundaryOf(const std::string& contentType) {
    // The lower-case copy serves only to find the parameter. The value is cut from the original
    // text, because a boundary is case-sensitive.
    std::string lower = contentType;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t at = lower.find("boundary=");
    if (at == std::string::npos)
        return {};
    // 9 is the length of "boundary=". From boundary="frame"; x=1 this takes "frame"; x=1, the next
    // line cuts it at the semicolon, and the quotes come off last, leaving frame.
    std::string value = contentType.substr(at + 9);
    value = value.substr(0, value.find(';'));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return value;
}

// Parses the head and as many whole parts as the buffer holds, from position on.
void ParseMultipart(const std::string& buffer, std::size_t* position, MultipartStream* stream, std::size_t count) {
    const auto fail = [stream](std::string why) {
        stream->malformed = true;
        stream->fault = std::move(why);
    };
    // An empty status line means that the head has not been parsed yet; this block runs on each
    // call until the head is whole.
    if (stream->statusLine.empty()) {
        const std::size_t headEnd = buffer.find("\r\n\r\n");
        if (headEnd == std::string::npos)
            return;
        const std::string head = buffer.substr(0, headEnd + 2);
        stream->statusLine = head.substr(0, head.find("\r\n"));
        stream->contentType = HeaderValue(head, "Content-Type");
        stream->boundary = BoundaryOf(stream->contentType);
        *position = headEnd + 4;
        if (stream->contentType.rfind("multipart/x-mixed-replace", 0) != 0 || stream->boundary.empty())
            return fail("not a multipart answer: " + stream->contentType);
    }
    while (stream->parts.size() < count && !stream->malformed) {
        const std::string opening = "--" + stream->boundary + "\r\n";
        if (buffer.size() < *position + opening.size())
            return;
        // Here a part must start exactly at position: unlike ParseFrames, this parser takes stray
        // bytes between parts as a fault.
        if (buffer.compare(*position, opening.size(), opening) != 0)
            return fail("no boundary where a part must start");
        // Starting 2 bytes back, at the boundary line's own line end, also finds the empty line of
        // a part without headers. Such a part then fails for its missing length instead of
        // borrowing a later empty line.
        const std::size_t headersEnd = buffer.find("\r\n\r\n", *position + opening.size() - 2);
        if (headersEnd == std::string::npos)
            return;
        // The headers as a head of their own: a first line (the boundary), then fields.
        const std::string headers = buffer.substr(*position, headersEnd + 2 - *position);
        MultipartPart part;
        part.contentType = HeaderValue(headers, "Content-Type");
        const std::string length = HeaderValue(headers, "Content-Length");
        // stol alone would accept -5 or 12x, so anything but digits is refused first.
        if (length.empty() || length.find_first_not_of("0123456789") != std::string::npos)
            return fail("a part without a usable Content-Length: \"" + length + "\"");
        part.contentLength = std::stol(length);
        const std::size_t bodyStart = headersEnd + 4;
        // The 2 is the line end after the body: a body of 100 bytes starting at 300 gives an end
        // of 402, with the line end at 400 and 401.
        const std::size_t end = bodyStart + std::size_t(part.contentLength) + 2;
        if (buffer.size() < end)
            return;
        if (buffer.compare(end - 2, 2, "\r\n") != 0)
            return fail("a part's body does not end at its Content-Length");
        part.body.assign(buffer.begin() + long(bodyStart), buffer.begin() + long(end - 2));
        stream->parts.push_back(std::move(part));
        *position = end;
    }
}

}  // namespace

MultipartStream ReadMultipart(TestClient& client, std::size_t count, std::chrono::milliseconds timeout) {
    MultipartStream stream;
    std::string buffer;
    std::size_t position = 0;
    stream.ended = ReceiveWhile(
        client, timeout, buffer, [&] { return stream.parts.size() < count && !stream.malformed; },
        [&] { ParseMultipart(buffer, &position, &stream, count); });
    return stream;
}
