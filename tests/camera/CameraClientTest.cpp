#include "camera/CameraClient.h"
#include "tests/camera/RecordingOutput.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/NamedRows.h"
#include "tests/support/ScriptedCamera.h"
#include "tests/support/SilentNameServerFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A header chunk of `length` bytes; the fill differs from chunk to chunk.
std::string Header(std::size_t length, char fill, const std::string& headerText = "Content-length: 4711\r\n\r\n") {
    // The text is padded or cut to the length: the default text has 24 bytes, so Header(60, 'a')
    // is that text and 36 times 'a'. A length below 24 would cut into the text.
    std::string chunk = headerText;
    chunk.resize(length, fill);
    return chunk.substr(0, length);
}

// A chunk of `length` bytes with "video boundary" ending `tail` bytes before its end.
std::string Boundary(std::size_t length, char fill, std::size_t tail = 4) {
    std::string chunk(length, fill);
    // The words have 14 bytes, so length must be at least tail + 14; below that the unsigned
    // subtraction wraps and replace throws. Boundary(18, 'b') puts the words at byte 0 with four
    // 'b' after them.
    chunk.replace(length - tail - 14, 14, "video boundary");
    return chunk;
}

std::string Data(std::size_t length, char fill) { return std::string(length, fill); }

// What the decoder is given for the frame made of these chunks: all from byte 51.
std::string Picture(const std::vector<std::string>& chunks, const std::vector<int>& frameChunks) {
    std::string frame;
    for (int i : frameChunks)
        frame += chunks[static_cast<std::size_t>(i)];
    // Frames of 50 and 51 bytes both give an empty text, and one of 52 bytes gives its last byte.
    // The decoder is still called for the empty ones, so they count as frames.
    return frame.size() > 51 ? frame.substr(51) : std::string();
}

// A client pointed at a loopback camera, with its frames recorded.
class CameraClientTest : public testing::Test {
protected:
    CameraClientTest() : client(std::make_unique<CameraClient>()) {
        client->SetFrameOutput(&output);
        client->SetHost(u"127.0.0.1");
        client->SetPort(server.Port());
    }

    ScriptedCamera server;
    RecordingOutput output;
    // Declared last, so destroyed first: its thread has ended before the output and the server it
    // uses go away.
    std::unique_ptr<CameraClient> client;
};

TEST_F(CameraClientTest, RequestIsTheTextThenSixtyFourZeroBytes) {
    ASSERT_EQ(client->Start(), 1);
    ASSERT_TRUE(server.WaitScriptDone(0));
    client->Stop();
    // Once the connection is closed nothing more can arrive, so the comparison below sees the
    // whole request and would also catch extra bytes.
    ASSERT_TRUE(server.WaitClientClosed(0));

    // Spelled out here, not taken from the client, so a change to the bytes on the wire shows.
    const std::string text = "GET /VIDEO.CGI HTTP/1.0\r\nUser-Agent: \r\nAuthorization: Basic \r\n\r\n";
    // The lines have 25, 14, 23 and 2 bytes. With the zero bytes after them the request is 128
    // bytes long.
    ASSERT_EQ(text.size(), 64u);
    EXPECT_EQ(server.ClientSent(0), text + std::string(64, '\0'));
}

// One stream and the frames the decoder must be given, as lists of the stream's chunks.
struct CutRow {
    const char* name;
    // Each entry has to reach the client as one receive, because the cutting depends on where a
    // receive begins and ends.
    std::vector<std::string> chunks;
    // One inner list per frame, in order, holding indexes into chunks. An empty outer list means
    // that the row's own chunks give no frame.
    std::vector<std::vector<int>> frames;
};

// The rows fix these rules. A frame opens with a receive of at least 15 bytes that begins with
// "Content-length:" in exactly these letters; the number after it is ignored. It closes with a
// later receive of at least 18 bytes in which "video boundary" ends exactly four bytes before the
// end, as 14 + 4 = 18. The opening receive never closes its own frame. A frame may hold 30000
// bytes; one byte more, as in 3 x 9000 + 3001, and the whole frame is dropped.
const CutRow cutRows[] = {
    {"StatusLineNeverOpens", {Header(80, 'a', "HTTP/1.0 200 OK\r\nContent-length: 10\r\n"), Boundary(40, 'b')}, {}},
    {"CapitalLNeverOpens", {Header(80, 'a', "Content-Length: 10\r\n"), Boundary(40, 'b')}, {}},
    {"FourteenBytesNeverOpen", {"Content-length", Boundary(40, 'b')}, {}},
    {"FifteenBytesOpen", {"Content-length:", Boundary(60, 'b')}, {{0, 1}}},
    {"SeventeenBytesNeverClose", {Header(60, 'a'), Boundary(17, 'b', 3), Boundary(40, 'c')}, {{0, 1, 2}}},
    {"EighteenBytesClose", {Header(60, 'a'), Boundary(18, 'b'), Boundary(40, 'c')}, {{0, 1}}},
    {"BoundaryFourBeforeEndCloses",
     {Header(60, 'a'), Data(30, 'b'), Boundary(40, 'c'), Boundary(40, 'd')},
     {{0, 1, 2}}},
    {"BoundaryThreeBeforeEndDoesNotClose", {Header(60, 'a'), Boundary(40, 'b', 3), Boundary(40, 'c')}, {{0, 1, 2}}},
    {"BoundaryFiveBeforeEndDoesNotClose", {Header(60, 'a'), Boundary(40, 'b', 5), Boundary(40, 'c')}, {{0, 1, 2}}},
    {"OpeningChunkEndingWithBoundaryStaysOpen",
     {Header(60, 'a') + Boundary(40, 'b'), Data(30, 'c'), Boundary(40, 'd')},
     {{0, 1, 2}}},
    {"HeaderInsideAFrameIsData", {Header(60, 'a'), Header(60, 'b'), Boundary(40, 'c')}, {{0, 1, 2}}},
    {"LengthValueTooSmallIgnored", {Header(200, 'a', "Content-length: 5\r\n\r\n"), Boundary(40, 'b')}, {{0, 1}}},
    {"LengthValueTooLargeIgnored", {Header(200, 'a', "Content-length: 99999\r\n\r\n"), Boundary(40, 'b')}, {{0, 1}}},
    {"FrameOfFiftyBytesGivesNoBytes", {Header(32, 'a'), Boundary(18, 'b')}, {{0, 1}}},
    {"FrameOfFiftyOneBytesGivesNoBytes", {Header(33, 'a'), Boundary(18, 'b')}, {{0, 1}}},
    {"FrameOfFiftyTwoBytesGivesOneByte", {Header(34, 'a'), Boundary(18, 'b')}, {{0, 1}}},
    {"TwoFramesInARow", {Header(60, 'a'), Boundary(40, 'b'), Header(70, 'c'), Boundary(50, 'd')}, {{0, 1}, {2, 3}}},
    {"GarbageDropped", {Data(9000, '\0'), Data(9000, '\xff'), Data(15, 'x'), Boundary(40, 'b')}, {}},
    {"FrameOf30000BytesFits",
     {Header(9000, 'a'), Data(9000, 'b'), Data(9000, 'c'), Boundary(3000, 'd')},
     {{0, 1, 2, 3}}},
    {"FrameOf30001BytesDropped", {Header(9000, 'a'), Data(9000, 'b'), Data(9000, 'c'), Boundary(3001, 'd')}, {}},
    {"FrameOf40000BytesDropped",
     {Header(9000, 'a'), Data(9000, 'b'), Data(9000, 'c'), Data(9000, 'd'), Boundary(4000, 'e')},
     {}},
};

// GoogleTest finds this through the row's namespace and prints the name where it would otherwise
// dump the row's bytes.
void PrintTo(const CutRow& row, std::ostream* out) { *out << row.name; }

class CutTable : public CameraClientTest, public testing::WithParamInterface<CutRow> {};

// Every stream ends with a good frame, which must come through whatever went before.
TEST_P(CutTable, DecoderGetsExactlyTheseFrames) {
    const CutRow& row = GetParam();
    std::vector<std::string> chunks = row.chunks;
    std::vector<std::vector<int>> frames = row.frames;
    // The index of the first chunk added below. GarbageDropped has four chunks of its own, so its
    // good frame is {4, 5}.
    const int last = static_cast<int>(chunks.size());
    chunks.push_back(Header(90, 'y'));
    chunks.push_back(Boundary(60, 'z'));
    frames.push_back({last, last + 1});
    server.AddScript({chunks});

    ASSERT_EQ(client->Start(), 1);
    ASSERT_TRUE(server.WaitScriptDone(0));
    // Waiting for every picture before Stop matters: stopping earlier could hand on the last frame
    // half-assembled and change its bytes.
    EXPECT_TRUE(output.WaitShown(frames.size()));
    client->Stop();
    // Two chunks merged into one receive, or one split in two, would be cut differently. This
    // tells such a delivery apart from a wrong cut by the client.
    EXPECT_TRUE(server.InStep()) << "a chunk did not arrive as one receive";

    const auto decoded = output.DecodedFrames();
    ASSERT_EQ(decoded.size(), frames.size());
    for (std::size_t f = 0; f < frames.size(); ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(decoded[f].bytes, Picture(chunks, frames[f]));
        // The room the decoder is offered is 320 x 240 x 3 = 230400 bytes, whatever the frame's
        // own size.
        EXPECT_EQ(decoded[f].capacity, 230400u);
    }
    for (const auto& shown : output.ShownFrames()) {
        EXPECT_EQ(shown.width, 320);
        EXPECT_EQ(shown.height, 240);
        EXPECT_EQ(shown.areaBytes, 230400u);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, CutTable, testing::ValuesIn(cutRows), RowName());

TEST_F(CameraClientTest, StopShowsAHalfAssembledFrameOnceAndEndsTheThread) {
    const std::vector<std::string> chunks = {Header(60, 'a'), Data(100, 'b')};
    server.AddScript({chunks});
    server.AddScript({});

    ASSERT_EQ(client->Start(), 1);
    ASSERT_TRUE(server.WaitScriptDone(0));
    // No boundary has come, so the frame is still open and the decoder has been given nothing.
    EXPECT_TRUE(output.DecodedFrames().empty());
    client->Stop();

    const auto decoded = output.DecodedFrames();
    ASSERT_EQ(decoded.size(), 1u);
    // The frame has 60 + 100 bytes; without the first 51 the decoder gets nine 'a' and a hundred
    // 'b'.
    EXPECT_EQ(decoded[0].bytes, Picture(chunks, {0, 1}));
    EXPECT_EQ(output.ShownFrames().size(), 1u);
    EXPECT_TRUE(server.WaitClientClosed(0));

    // The thread has ended: a new Start is taken and connects afresh.
    ASSERT_EQ(client->Start(), 1);
    ASSERT_TRUE(server.WaitScriptDone(1));
    client->Stop();
    // The second connection sent no frame, so the count stays at one: the first run's leftover is
    // not handed on again.
    EXPECT_EQ(output.DecodedFrames().size(), 1u);
}

TEST_F(CameraClientTest, CameraClosingMidFrameLeavesItOpenUntilStop) {
    const std::vector<std::string> first = {Header(60, 'a'), Data(100, 'b')};
    const std::vector<std::string> second = {Header(70, 'c'), Boundary(40, 'd')};
    server.AddScript({first, true});
    server.AddScript({second});

    ASSERT_EQ(client->Start(), 1);
    ASSERT_TRUE(server.WaitScriptDone(0));
    client->Stop();
    ASSERT_EQ(client->Start(), 1);
    // The output counts across both runs: the first picture came from Stop, the second from the
    // new stream.
    ASSERT_TRUE(output.WaitShown(2));
    client->Stop();

    const auto decoded = output.DecodedFrames();
    ASSERT_EQ(decoded.size(), 2u);
    EXPECT_EQ(decoded[0].bytes, Picture(first, {0, 1}));
    // Exactly the second stream's bytes, so nothing of the unfinished frame was carried over into
    // the new run.
    EXPECT_EQ(decoded[1].bytes, Picture(second, {0, 1}));
}

TEST_F(CameraClientTest, ShowsWhateverTheDecoderReports) {
    struct FailingOutput : RecordingOutput {
        // Reports failure and leaves the width and height alone, so the size shown is the one the
        // client itself held.
        int Decode(unsigned char*, std::int32_t*, std::int32_t*, unsigned char*, std::int32_t, std::size_t) override {
            return 0;
        }
    } failing;
    client->SetFrameOutput(&failing);
    server.AddScript({{Header(60, 'a'), Boundary(40, 'b')}});

    ASSERT_EQ(client->Start(), 1);
    ASSERT_TRUE(failing.WaitShown(1));
    // The client belongs to the fixture and outlives `failing`, so its thread has to end before
    // this output goes out of scope.
    client->Stop();
    const auto shown = failing.ShownFrames();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].width, 0) << "nothing decoded yet: the size is still 0 x 0";
    EXPECT_EQ(shown[0].height, 0);
}

TEST_F(CameraClientTest, ShowsOnTheAttachedDrawingContext) {
    const HDC dc = reinterpret_cast<HDC>(&output);  // never drawn on: the output records it only
    client->AttachWindow(nullptr, dc);
    server.AddScript({{Header(60, 'a'), Boundary(40, 'b')}});
    ASSERT_EQ(client->Start(), 1);
    ASSERT_TRUE(output.WaitShown(1));
    client->Stop();
    EXPECT_EQ(output.ShownFrames().at(0).dc, dc);
}

TEST_F(CameraClientTest, RefusedConnectionShowsNothingAndTheNextStartConnects) {
    client->SetPort(RefusingPort());
    EXPECT_EQ(client->Start(), 0);
    // A refused Start still needs its Stop: the client keeps its refused state until then.
    client->Stop();
    EXPECT_TRUE(output.DecodedFrames().empty());
    EXPECT_TRUE(output.ShownFrames().empty());

    server.AddScript({{Header(60, 'a'), Boundary(40, 'b')}});
    client->SetPort(server.Port());
    ASSERT_EQ(client->Start(), 1);
    EXPECT_TRUE(output.WaitShown(1));
    client->Stop();
    EXPECT_EQ(server.Connections(), 1);
}

TEST_F(CameraClientTest, UnansweredConnectionGivesUpWithinSeconds) {
    const UnansweredPort unanswered;
    client->SetPort(unanswered.Port());
    const auto before = Clock::now();
    EXPECT_EQ(client->Start(), 0);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before);
    // The two seconds are slack for a busy machine; the bound itself is ConnectBound.
    EXPECT_LT(took, ConnectBound + std::chrono::seconds(2));
    // Told apart from a refusal.
    EXPECT_EQ(client->Status().Read(StreamStatus::Clock::now()).failure, ConnectFailure::TimedOut);
    client->Stop();
    EXPECT_TRUE(output.ShownFrames().empty());
}

TEST_F(CameraClientTest, SecondStartWhileRunningDoesNothing) {
    ASSERT_EQ(client->Start(), 1);
    // The same 0 as for a failed connection, so the result alone does not tell the two apart. The
    // connection count below shows that no second connection was tried.
    EXPECT_EQ(client->Start(), 0);
    client->Stop();
    EXPECT_TRUE(server.WaitClientClosed(0));
    EXPECT_EQ(server.Connections(), 1);
}

TEST_F(CameraClientTest, HostNameIsLookedUp) {
    client->SetHost(u"localhost");  // from the hosts file; nothing leaves the machine
    ASSERT_EQ(client->Start(), 1);
    ASSERT_TRUE(server.WaitScriptDone(0));
    client->Stop();
    EXPECT_EQ(server.ClientSent(0).size(), 128u);
}

// A name server on loopback that never answers: Start gives the caller back within the
// connect bound, as after a refused connection. The child makes its own client: a
// process with threads (the fixture's camera) must not fork one that starts more.
TEST(CameraClientLookup, SilentNameServerCountsInsideTheConnectBound) {
    ChildProcess child([] {
        SilentNameServer nameServer;
        // Enter gives a text when the private name server cannot be set up; the child then reports
        // a code of its own, which the parent turns into a skip.
        if (!nameServer.Enter().empty())
            return NoPrivateNameServer;
        RecordingOutput output;
        CameraClient client;
        client.SetFrameOutput(&output);
        client.SetHost(u"trundel-camera.test");
        client.SetPort(80);
        const auto start = Clock::now();
        const int started = client.Start();
        const auto took = Clock::now() - start;
        client.Stop();
        if (started != 0 || !output.ShownFrames().empty())
            return 1;
        // The lower limit shows that the wait really ran to the bound, the upper one that lookup
        // and connecting share it and do not each take their own. Exit code 1 means a connection
        // or a picture, 2 a wrong time or a name server that was not asked.
        return took >= ConnectBound && took < ConnectBound + std::chrono::milliseconds(500) && nameServer.Asked() ? 0
                                                                                                                  : 2;
    });
    const auto outcome = child.Wait(std::chrono::seconds(20));
    if (outcome.exited && outcome.code == NoPrivateNameServer)
        GTEST_SKIP() << "no private mount namespace or name server port here";
    EXPECT_TRUE(outcome.exited && outcome.code == 0) << "code " << outcome.code << ", signal " << outcome.signal;
}

// The same on the HTTP road: the name's lookup counts inside its connect bound too.
TEST(CameraClientLookup, SilentNameServerCountsInsideTheHttpConnectBound) {
    ChildProcess child([] {
        SilentNameServer nameServer;
        if (!nameServer.Enter().empty())
            return NoPrivateNameServer;
        RecordingOutput output;
        CameraClient client;
        client.SetFrameOutput(&output);
        client.SetHost(u"http://trundel-camera.test:8080/stream");
        const auto start = Clock::now();
        const int started = client.Start();
        const auto took = Clock::now() - start;
        const auto reading = client.Status().Read(Clock::now());
        client.Stop();
        if (started != 0 || reading.phase != StreamStatus::Phase::Refused ||
            reading.failure != ConnectFailure::TimedOut)
            return 1;
        return took < ConnectBound + std::chrono::milliseconds(500) && nameServer.Asked() ? 0 : 2;
    });
    const auto outcome = child.Wait(std::chrono::seconds(30));
    if (outcome.exited && outcome.code == NoPrivateNameServer)
        GTEST_SKIP() << "no private mount namespace or name server port here";
    EXPECT_TRUE(outcome.exited && outcome.code == 0) << "code " << outcome.code << ", signal " << outcome.signal;
}

TEST_F(CameraClientTest, DestructionEndsARunningReceiveThread) {
    server.AddScript({{Header(60, 'a')}});
    ASSERT_EQ(client->Start(), 1);
    ASSERT_TRUE(server.WaitScriptDone(0));

    std::atomic<bool> destroyed{false};
    // Destroyed on a second thread, so that this one can watch the camera's side of the connection
    // close meanwhile.
    std::thread ending([&] {
        client.reset();
        destroyed = true;
    });
    EXPECT_TRUE(server.WaitClientClosed(0));
    ending.join();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(output.ShownFrames().size(), 1u) << "the half-assembled frame is shown once as the thread ends";
}

struct PortRow {
    const char* name;
    // The port set, from the server's port; for most rows, one whose low 16 bits reach it.
    std::int32_t (*port)(std::uint32_t serverPort);
};

void PrintTo(const PortRow& row, std::ostream* out) { *out << row.name; }

class PortTable : public CameraClientTest, public testing::WithParamInterface<PortRow> {};

// A port outside 1 to 65535 is tried nowhere, not at its low 16 bits.
TEST_P(PortTable, PortsOutOfRangeReachNothing) {
    // The sums are made unsigned, where wrapping is defined. With the server at 40000, Plus65536
    // gives 105536 and Negative gives -25536; both have 40000 in their low 16 bits, so a port cut
    // to 16 bits would reach the server and be counted below.
    client->SetPort(GetParam().port(static_cast<std::uint32_t>(server.Port())));
    EXPECT_EQ(client->Start(), 0);
    const StreamStatus::Reading reading = client->Status().Read(StreamStatus::Clock::now());
    // An out-of-range port shares the phase of a refused connection; the failure value alone names
    // the reason.
    EXPECT_EQ(reading.phase, StreamStatus::Phase::Refused);
    EXPECT_EQ(reading.failure, ConnectFailure::PortOutOfRange);
    client->Stop();
    EXPECT_EQ(server.Connections(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, PortTable,
    testing::Values(PortRow{"Plus65536", [](std::uint32_t p) { return static_cast<std::int32_t>(p + 0x10000u); }},
                    PortRow{"HighestPositive",
                            [](std::uint32_t p) { return static_cast<std::int32_t>(p + 0x7FFF0000u); }},
                    PortRow{"Negative", [](std::uint32_t p) { return static_cast<std::int32_t>(p + 0xFFFF0000u); }},
                    PortRow{"Zero", [](std::uint32_t) { return 0; }}),
    RowName());

struct HostRow {
    const char* name;
    std::u16string text;
    std::string hostText;
};

// The limit counts UTF-8 bytes, not characters, and a character that would cross it is left out
// whole. 28 letters and digits with a two-byte character make 30 and fit; 29 with the same
// character would make 31, so 29 remain. The last row gives its length of 11 explicitly, since the
// literal alone would end at its null.
const HostRow hostRows[] = {
    {"Dotted", u"192.168.0.20", "192.168.0.20"},
    {"Empty", u"", ""},
    {"ThirtyBytes", u"abcdefghijklmnopqrstuvwxyz0123", "abcdefghijklmnopqrstuvwxyz0123"},
    {"FortyCharactersKeepThirty", u"abcdefghijklmnopqrstuvwxyz0123456789ABCD", "abcdefghijklmnopqrstuvwxyz0123"},
    {"TwoByteCharacterFits", u"abcdefghijklmnopqrstuvwxyz01\u00e9", "abcdefghijklmnopqrstuvwxyz01\xc3\xa9"},
    {"TwoByteCharacterNotCut", u"abcdefghijklmnopqrstuvwxyz012\u00e9", "abcdefghijklmnopqrstuvwxyz012"},
    {"ThreeByteCharacterNotCut", u"abcdefghijklmnopqrstuvwxyz01\u20ac", "abcdefghijklmnopqrstuvwxyz01"},
    {"SurrogatePairNotCut", u"abcdefghijklmnopqrstuvwxyz0\U0001F600", "abcdefghijklmnopqrstuvwxyz0"},
    {"EndsAtTheFirstNull", std::u16string(u"camera\0host", 11), "camera"},
};

void PrintTo(const HostRow& row, std::ostream* out) { *out << row.name; }

class HostTable : public testing::TestWithParam<HostRow> {};

TEST_P(HostTable, HostTextIsAtMostThirtyBytesOfWholeCharacters) {
    CameraClient client;
    // A longer host is set first, so that anything left of it after the second call would show,
    // above all in the Empty row.
    client.SetHost(u"previous host");
    client.SetHost(GetParam().text.c_str());
    EXPECT_EQ(std::string(client.HostText()), GetParam().hostText);
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostTable, testing::ValuesIn(hostRows), RowName());

TEST(CameraClientHost, NullTextIsEmpty) {
    CameraClient client;
    client.SetHost(u"camera");
    // A null pointer clears the host set before it; it neither crashes nor keeps the old text.
    client.SetHost(nullptr);
    EXPECT_STREQ(client.HostText(), "");
}

}  // namespace
