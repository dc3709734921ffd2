#include "StreamReader.h"

#include "sim/CameraFrame.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

std::string ConsoleRequestBlock() {
    std::string block(ConsoleRequest);
    block.resize(128, '\0');
    return block;
}

TestClient::~TestClient() { Close(); }

int TestClient::Connect(int port) {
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
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size()) ? 1 : 0;
}

long TestClient::Receive(Bytes* chunk, std::size_t max, std::chrono::milliseconds timeout) {
    chunk->clear();
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, int(timeout.count())) <= 0)
        return -1;
    chunk->resize(max);
    const ssize_t count = recv(fd, chunk->data(), max, 0);
    chunk->resize(count > 0 ? std::size_t(count) : 0);
    return count < 0 ? -1 : long(count);
}

int TestClient::ReadToEnd(std::string* text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Bytes chunk;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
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

void TestClient::Close() {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

int ConsoleCutter::Feed(const Bytes& chunk, Bytes* frame) {
    if (!open) {
        if (chunk.size() >= 15 && std::memcmp(chunk.data(), "Content-length:", 15) == 0) {
            open = true;
            assembling = chunk;
            openingChunkLength = chunk.size();
        }
        return 0;
    }
    if (assembling.size() + chunk.size() > CameraFrame::ConsoleFrameLimit) {
        ++droppedOversize;
        open = false;
        assembling.clear();
        return 0;
    }
    assembling.insert(assembling.end(), chunk.begin(), chunk.end());
    const std::size_t n = chunk.size();
    if (n >= 18 && std::memcmp(chunk.data() + n - 18, "video boundary", 14) == 0) {
        *frame = std::move(assembling);
        assembling.clear();
        open = false;
        return 1;
    }
    return 0;
}

namespace {

// Parses as many whole frames as the buffer holds, from position on.
void ParseFrames(const std::string& buffer, std::size_t* position, ParsedStream* stream, std::size_t count) {
    static constexpr std::string_view Opening = "Content-length: ";
    while (stream->frames.size() < count && !stream->malformed) {
        const std::size_t start = buffer.find(Opening, *position);
        if (start == std::string::npos || buffer.size() < start + CameraFrame::HeaderLength)
            return;
        ParsedFrame frame;
        frame.gapBefore = start - *position;
        frame.contentLength = std::stoul(buffer.substr(start + Opening.size(), 5));
        if (buffer.compare(start, CameraFrame::HeaderLength, CameraFrame::Header(frame.contentLength)) != 0) {
            stream->malformed = true;
            return;
        }
        const std::size_t jpegStart = start + CameraFrame::HeaderLength;
        const std::size_t end = jpegStart + frame.contentLength + CameraFrame::Trailer.size();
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

}

ParsedStream ReadParsedFrames(TestClient& client, std::size_t count, std::chrono::milliseconds timeout) {
    ParsedStream stream;
    std::string buffer;
    std::size_t position = 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Bytes chunk;
    while (stream.frames.size() < count && !stream.malformed) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        const long received = client.Receive(&chunk, 65536, left);
        if (received <= 0) {
            stream.ended = received == 0;
            break;
        }
        buffer.append(chunk.begin(), chunk.end());
        ParseFrames(buffer, &position, &stream, count);
    }
    if (stream.frames.empty())
        stream.preamble = buffer;
    return stream;
}
