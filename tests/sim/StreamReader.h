#pragma once
// Test clients of the simulator on 127.0.0.1: a socket whose receives are bounded in
// time, a reader that cuts frames out of the camera stream by the console's rules
// (per received chunk), and one that parses the stream byte by byte to check the
// framing exactly (length field, JPEG, trailer, and any bytes between frames).

#include "camera/CameraRequest.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::string_view ConsoleRequest = CameraRequestText;

// The console's 128-byte request block: the text, then zero bytes.
std::string ConsoleRequestBlock();

class TestClient {
public:
    TestClient() = default;
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;
    ~TestClient();

    // Connects to 127.0.0.1:port. Returns 1 or 0.
    int Connect(int port);
    int Send(std::string_view bytes);
    // One recv of at most max bytes, waiting at most timeout. Returns the count, 0 at
    // the end of the stream, -1 on a time-out or an error.
    long Receive(Bytes* chunk, std::size_t max, std::chrono::milliseconds timeout);
    // Reads until the end of the stream (or the deadline). Returns 1 when it ended.
    int ReadToEnd(std::string* text, std::chrono::milliseconds timeout);
    // The same, but a reset ends it too: a server that gives up on a request it has
    // not read whole may close with bytes of it unread.
    int ReadToClose(std::string* text, std::chrono::milliseconds timeout);
    void Close();

private:
    int fd = -1;
};

// Cuts frames as the console does: a frame opens at a chunk whose first 15 bytes are
// "Content-length:" and closes at a later chunk whose bytes n-18..n-5 are "video
// boundary"; a frame that would pass 30000 bytes is dropped.
class ConsoleCutter {
public:
    // Returns 1 and the completed frame when this chunk closed one.
    int Feed(const Bytes& chunk, Bytes* frame);
    std::size_t openingChunkLength = 0;
    long droppedOversize = 0;

private:
    bool open = false;
    Bytes assembling;
};

struct ParsedFrame {
    std::size_t gapBefore = 0;  // bytes since the previous frame's trailer (or the status)
    std::size_t contentLength = 0;
    Bytes jpeg;
};

struct ParsedStream {
    std::string preamble;  // everything before the first frame: the status and headers
    std::vector<ParsedFrame> frames;
    bool ended = false;      // the server closed the stream
    bool malformed = false;  // a header or trailer was not what it must be
};

// Reads until count frames are parsed, the stream ends, or the deadline passes.
ParsedStream ReadParsedFrames(TestClient& client, std::size_t count, std::chrono::milliseconds timeout);

// A multipart/x-mixed-replace answer read as an ordinary MJPEG client reads it: the
// head up to its empty line, the boundary from the Content-Type header (quotes taken
// off), then parts, each "--boundary", its headers, an empty line, Content-Length
// bytes and a line end. Header names are matched in any case.
struct MultipartPart {
    std::string contentType;
    long contentLength = -1;  // -1: the part gave none
    Bytes body;
};

struct MultipartStream {
    std::string statusLine;
    std::string contentType;  // the answer's, whole
    std::string boundary;
    std::vector<MultipartPart> parts;
    bool ended = false;
    bool malformed = false;  // the head or a part was not what it must be
    std::string fault;       // what was wrong, for the failure message
};

MultipartStream ReadMultipart(TestClient& client, std::size_t count, std::chrono::milliseconds timeout);

// The value of a header in an HTTP head, found by its name in any case; empty when
// the head has none.
std::string HeaderValue(const std::string& head, const std::string& name);
