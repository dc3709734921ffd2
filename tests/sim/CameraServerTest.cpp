/*
 * Runs the camera server on a real connection and reads its stream in two ways: with
 * ReadParsedFrames, which takes the stream apart into preamble, gaps and frames, and with
 * ConsoleCutter, which cuts frames out of received chunks as the console does. A test starts the
 * camera, sends a request and then reads; a FaultPlan has to be filled in before the start, as it
 * is handed to StartCamera. Tests of faults count frames from 0, so with a period of 2 the damaged
 * ones are at indexes 1 and 3.
 */
#include "sim/CameraServer.h"

#include "sim/CameraFrame.h"

#include "SimCameraFixture.h"
#include "StreamReader.h"
#include "TestJpeg.h"
#include "tests/support/NamedRows.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstring>

namespace {

using namespace std::chrono_literals;

using CameraServerTest = SimCameraFixture;

// The length is tested first, so that the comparison never starts before the buffer.
bool EndsWithTrailer(const Bytes& bytes) {
    const auto& trailer = CameraFrame::Trailer;
    return bytes.size() >= trailer.size() &&
           std::memcmp(bytes.data() + bytes.size() - trailer.size(), trailer.data(), trailer.size()) == 0;
}

bool HasEndMarker(const Bytes& jpeg) {
    return jpeg.size() >= 2 && jpeg[jpeg.size() - 2] == 0xFF && jpeg.back() == 0xD9;
}

// Reads chunks of at most 9000 bytes, as the console does, until count frames are cut.
std::vector<Bytes> CutLikeTheConsole(TestClient& client, std::size_t count, ConsoleCutter* cutter,
                                     std::string* firstChunk, long* exactHeaderChunks) {
    // Returns fewer than count frames when the stream ends, a receive times out or the five
    // seconds are over, so callers must check the size.
    std::vector<Bytes> frames;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    Bytes chunk, frame;
    while (frames.size() < count && std::chrono::steady_clock::now() < deadline) {
        if (client.Receive(&chunk, 9000, 1000ms) <= 0)
            break;
        // Only the first chunk is kept; it holds the start of the HTTP answer.
        if (firstChunk->empty())
            firstChunk->assign(chunk.begin(), chunk.end());
        if (cutter->Feed(chunk, &frame)) {
            // Counts the frames whose first chunk was exactly the 51-byte header, which shows that
            // the header arrived apart from the JPEG.
            if (cutter->openingChunkLength == CameraFrame::HeaderLength)
                ++*exactHeaderChunks;
            frames.push_back(frame);
        }
    }
    return frames;
}

void ExpectConsoleCanShow(const Bytes& frame) {
    // Fatal, because the reads below at the start of the frame and from byte 51 on need at least
    // this many bytes.
    ASSERT_GT(frame.size(), CameraFrame::HeaderLength + CameraFrame::Trailer.size());
    EXPECT_LE(frame.size(), CameraFrame::ConsoleFrameLimit);
    EXPECT_EQ(std::memcmp(frame.data(), "Content-length: ", 16), 0);
    EXPECT_TRUE(EndsWithTrailer(frame));
    // The console hands the decoder everything from byte 51 to the end of the frame.
    DecodedPicture picture;
    // The range still includes the 22 bytes of the trailer, so the decoder has to accept data
    // after the end of the picture.
    ASSERT_EQ(DecodeTestJpeg(frame.data() + 51, frame.size() - 51, &picture), 1);
    EXPECT_EQ(picture.width, 320);
    EXPECT_EQ(picture.height, 240);
}

TEST_F(CameraServerTest, TheConsolesChunkRulesCutEveryFrame) {
    StartCamera();
    TestClient client;
    Request(client);
    ConsoleCutter cutter;
    std::string firstChunk;
    long exactHeaderChunks = 0;
    const std::vector<Bytes> frames = CutLikeTheConsole(client, 5, &cutter, &firstChunk, &exactHeaderChunks);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(firstChunk.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << firstChunk;
    ASSERT_EQ(frames.size(), 5u);
    for (const Bytes& frame : frames)
        ExpectConsoleCanShow(frame);
    // The header goes out as a write of its own, so it normally arrives alone.
    EXPECT_GE(exactHeaderChunks, 1);
    EXPECT_EQ(cutter.droppedOversize, 0);
}

TEST_F(CameraServerTest, FramingIsExactByteForByte) {
    StartCamera();
    TestClient client;
    Request(client);
    const ParsedStream stream = ReadParsedFrames(client, 4, 5000ms);
    ASSERT_FALSE(stream.malformed);
    ASSERT_EQ(stream.frames.size(), 4u);
    EXPECT_EQ(stream.preamble.rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
    // The leading line break makes sure that the name starts a header line and is not found inside
    // another one.
    EXPECT_NE(stream.preamble.find("\r\nContent-Type: multipart/x-mixed-replace"), std::string::npos);
    EXPECT_EQ(stream.preamble.substr(stream.preamble.size() - 4), "\r\n\r\n");
    for (std::size_t i = 0; i < stream.frames.size(); ++i) {
        SCOPED_TRACE(i);
        const ParsedFrame& frame = stream.frames[i];
        // The gap is checked from the second frame on; the first one comes after the HTTP
        // preamble.
        if (i > 0) {
            EXPECT_EQ(frame.gapBefore, 0u);
        }
        EXPECT_EQ(frame.jpeg[0], 0xFF);
        EXPECT_EQ(frame.jpeg[1], 0xD8);
        EXPECT_TRUE(HasEndMarker(frame.jpeg));
        DecodedPicture picture;
        EXPECT_EQ(DecodeTestJpeg(frame.jpeg, &picture), 1);
        EXPECT_EQ(picture.warnings, 0);
    }
}

TEST_F(CameraServerTest, FramesFollowTheFrameRate) {
    // Empty braces give a plan without faults; 20 frames a second make an interval of 50 ms.
    StartCamera({}, 20.0);
    TestClient client;
    Request(client);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(ReadParsedFrames(client, 5, 5000ms).frames.size(), 5u);
    // Five frames at 20 a second span four intervals at least.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 190ms);
}

struct RequestRow {
    const char* name;
    std::string text;
    // GoogleTest calls this to print a parameter, so a failure shows the row's name and not its
    // raw bytes.
    friend void PrintTo(const RequestRow& row, std::ostream* out) { *out << row.name; }
};

class RequestForms : public CameraServerTest, public testing::WithParamInterface<RequestRow> {};

// The answer starts with HTTP/1.0 for every row, even for the request that asks with HTTP/1.1.
// Lines that end in a bare newline are accepted as well.
TEST_P(RequestForms, AreAnsweredWithTheStream) {
    StartCamera();
    TestClient client;
    Request(client, GetParam().text);
    const ParsedStream stream = ReadParsedFrames(client, 1, 5000ms);
    ASSERT_EQ(stream.frames.size(), 1u) << stream.preamble;
    EXPECT_EQ(stream.preamble.rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RequestForms,
    testing::Values(RequestRow{"ConsoleBlock", ConsoleRequestBlock()},
                    RequestRow{"TextOnly", std::string(ConsoleRequest)},
                    RequestRow{"BareNewlines", "GET /VIDEO.CGI HTTP/1.0\n\n"},
                    RequestRow{"OtherHeaders", "GET /VIDEO.CGI HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n\r\n"}),
    RowName());

struct RefusedRow {
    const char* name;
    const char* request;
    const char* status;
    friend void PrintTo(const RefusedRow& row, std::ostream* out) { *out << row.name; }
};

class RefusedRequests : public CameraServerTest, public testing::WithParamInterface<RefusedRow> {};

// The answer is read to its end within five seconds, so a refused client must not be left waiting
// on an open connection. The missing Content-length header shows that no frame followed the error.
TEST_P(RefusedRequests, GetAnErrorAndNoFrames) {
    StartCamera();
    TestClient client;
    Request(client, GetParam().request);
    std::string answer;
    ASSERT_EQ(client.ReadToEnd(&answer, 5000ms), 1);
    EXPECT_EQ(answer.rfind(GetParam().status, 0), 0u) << answer;
    EXPECT_EQ(answer.find("Content-length:"), std::string::npos);
}

// The path is matched with its case, so /video.cgi is not found. A wrong method on the right path
// gets 404 too, and only text that is not an HTTP request gets 400.
INSTANTIATE_TEST_SUITE_P(
    Rows, RefusedRequests,
    testing::Values(RefusedRow{"Root", "GET / HTTP/1.0\r\n\r\n", "HTTP/1.0 404 Not Found\r\n"},
                    RefusedRow{"OtherPath", "GET /image.jpg HTTP/1.0\r\n\r\n", "HTTP/1.0 404 Not Found\r\n"},
                    RefusedRow{"LowerCasePath", "GET /video.cgi HTTP/1.0\r\n\r\n", "HTTP/1.0 404 Not Found\r\n"},
                    RefusedRow{"OtherMethod", "POST /VIDEO.CGI HTTP/1.0\r\n\r\n", "HTTP/1.0 404 Not Found\r\n"},
                    RefusedRow{"NotHttp", "hello there\r\n\r\n", "HTTP/1.0 400 Bad Request\r\n"}),
    RowName());

TEST_F(CameraServerTest, TwoClientsAreServedAtOnce) {
    StartCamera();
    TestClient first, second;
    Request(first);
    // Both requests are sent before either stream is read, so the second client asks while the
    // first is still connected.
    Request(second);
    const ParsedStream a = ReadParsedFrames(first, 3, 5000ms);
    const ParsedStream b = ReadParsedFrames(second, 3, 5000ms);
    EXPECT_EQ(a.frames.size(), 3u);
    EXPECT_EQ(b.frames.size(), 3u);
    EXPECT_EQ(server->ClientsServed(), 2);
}

TEST_F(CameraServerTest, ThePictureFollowsTheRobot) {
    StartCamera();
    TestClient before;
    Request(before);
    const ParsedStream still = ReadParsedFrames(before, 2, 5000ms);
    ASSERT_EQ(still.frames.size(), 2u);
    // A robot standing still is seen the same way twice.
    EXPECT_EQ(still.frames[0].jpeg, still.frames[1].jpeg);

    // The position is taken before the command, so that the check after the drive has something to
    // compare with.
    const double x = robot.PoseAt(robot.Now()).x;
    robot.Command({60, 60}, robot.Now());
    // One command drives it for half a second; then it stands still again.
    ASSERT_TRUE(
        WaitUntil(std::chrono::steady_clock::now() + 3000ms, [&] { return robot.SpeedsAt(robot.Now()).first == 0; }));
    // Zero speed alone would also be seen if the robot had never moved; the change in x rules that
    // out.
    EXPECT_GT(robot.PoseAt(robot.Now()).x, x + 0.1);

    // A new connection is used because the first one may still hold frames that were sent before
    // the robot moved.
    TestClient after;
    Request(after);
    const ParsedStream moved = ReadParsedFrames(after, 1, 5000ms);
    ASSERT_EQ(moved.frames.size(), 1u);
    EXPECT_NE(moved.frames[0].jpeg, still.frames[0].jpeg);
}

TEST_F(CameraServerTest, StopEndsAStreamingClient) {
    StartCamera();
    TestClient client;
    Request(client);
    // Reading one frame first makes sure that Stop meets a client in the middle of a stream and
    // not one that is still waiting for an answer.
    ASSERT_EQ(ReadParsedFrames(client, 1, 5000ms).frames.size(), 1u);
    server->Stop();
    std::string rest;
    EXPECT_EQ(client.ReadToEnd(&rest, 3000ms), 1);
}

TEST_F(CameraServerTest, DropAfterClosesTheStreamAfterThatManyFrames) {
    FaultPlan faults;
    faults.dropAfter = 3;
    StartCamera(faults);
    TestClient client;
    Request(client);
    // Asks for more frames than the plan allows, so the reading ends because the server closes and
    // not because enough frames have come.
    const ParsedStream stream = ReadParsedFrames(client, 10, 5000ms);
    EXPECT_FALSE(stream.malformed);
    EXPECT_EQ(stream.frames.size(), 3u);
    EXPECT_TRUE(stream.ended);
}

TEST_F(CameraServerTest, GarbageComesBeforeEveryNthFrame) {
    FaultPlan faults;
    faults.garbageEvery = 2;
    StartCamera(faults);
    TestClient client;
    Request(client);
    const ParsedStream stream = ReadParsedFrames(client, 4, 5000ms);
    ASSERT_FALSE(stream.malformed);
    ASSERT_EQ(stream.frames.size(), 4u);
    // The third frame is not a multiple of 2, so it must follow the one before without a gap.
    EXPECT_EQ(stream.frames[2].gapBefore, 0u);
    for (std::size_t i : {1u, 3u}) {
        SCOPED_TRACE(i);
        // The same bounds that the garbage itself keeps, 1000 to 4000 bytes, which shows that one
        // whole block was sent and nothing else.
        EXPECT_GE(stream.frames[i].gapBefore, 1000u);
        EXPECT_LE(stream.frames[i].gapBefore, 4000u);
    }
}

TEST_F(CameraServerTest, OversizeFramesPassTheConsoleArea) {
    FaultPlan faults;
    faults.oversizeEvery = 2;
    StartCamera(faults);
    TestClient client;
    Request(client);
    const ParsedStream stream = ReadParsedFrames(client, 4, 5000ms);
    ASSERT_FALSE(stream.malformed);
    ASSERT_EQ(stream.frames.size(), 4u);
    // Header and trailer add 51 + 22 = 73 bytes to each JPEG, and the limits apply to the sum.
    const std::size_t framing = CameraFrame::HeaderLength + CameraFrame::Trailer.size();
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const std::size_t length = framing + stream.frames[i].jpeg.size();
        if (i % 2 == 1) {
            EXPECT_EQ(length, CameraFrame::OversizeFrameLength);
        } else {
            EXPECT_LE(length, CameraFrame::ConsoleFrameLimit);
        }
        // Oversize frames must decode like the others; they are too long for the console but not
        // damaged.
        DecodedPicture picture;
        EXPECT_EQ(DecodeTestJpeg(stream.frames[i].jpeg, &picture), 1);
    }
}

TEST_F(CameraServerTest, TruncatedFramesLoseTheSecondHalfOfTheirJpeg) {
    FaultPlan faults;
    faults.truncateEvery = 2;
    StartCamera(faults);
    TestClient client;
    Request(client);
    const ParsedStream stream = ReadParsedFrames(client, 4, 5000ms);
    ASSERT_FALSE(stream.malformed);
    ASSERT_EQ(stream.frames.size(), 4u);
    // The robot stands still, so every whole picture has the same length.
    const std::size_t whole = stream.frames[0].jpeg.size();
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const ParsedFrame& frame = stream.frames[i];
        // The header gives the length after the cut, so the framing stays correct and the reader
        // finds the next frame. Only the picture is broken.
        EXPECT_EQ(frame.contentLength, frame.jpeg.size());
        EXPECT_EQ(frame.jpeg.size(), i % 2 == 1 ? whole / 2 : whole);
        EXPECT_EQ(HasEndMarker(frame.jpeg), i % 2 == 0);
    }
}

// Garbage comes before each frame, and every third frame is too large. To collect four good frames
// the cutter has to take 1, 2, 4 and 5, so it must get past frame 3 and find the next header
// again.
TEST_F(CameraServerTest, TheConsoleStillCutsGoodFramesAmongFaults) {
    FaultPlan faults;
    faults.garbageEvery = 1;
    faults.oversizeEvery = 3;
    StartCamera(faults);
    TestClient client;
    Request(client);
    ConsoleCutter cutter;
    std::string firstChunk;
    long exactHeaderChunks = 0;
    const std::vector<Bytes> frames = CutLikeTheConsole(client, 4, &cutter, &firstChunk, &exactHeaderChunks);
    ASSERT_EQ(frames.size(), 4u);
    for (const Bytes& frame : frames)
        ExpectConsoleCanShow(frame);
    // Frames 3 and 6 were too large; the console drops them and waits for the next header.
    EXPECT_GE(cutter.droppedOversize, 1);
}

}  // namespace
