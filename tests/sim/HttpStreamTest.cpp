// The camera's answers to ordinary MJPEG clients: the multipart stream and the snapshot,
// read by our own reader and by FFmpeg, the common player's library, on loopback.
#include "sim/CameraServer.h"

#include "SimCameraFixture.h"
#include "StreamReader.h"
#include "TestJpeg.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/NamedRows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Adds a reference picture and URLs to the camera fixture. Both read server->Port() or connect to
// it, so a test calls StartCamera first.
class SimHttpStream : public SimCameraFixture {
protected:
    // The picture of the console's stream: the robot stands still, so every client
    // of either kind gets these same bytes.
    Bytes ConsolePicture() {
        // This uses a connection of its own, which counts among the clients served. If no frame
        // arrives within five seconds the result is empty, and callers assert against that before
        // they compare, so that two empty pictures never pass as equal.
        TestClient client;
        Request(client, ConsoleRequestBlock());
        const ParsedStream stream = ReadParsedFrames(client, 1, 5000ms);
        return stream.frames.empty() ? Bytes() : stream.frames[0].jpeg;
    }
    std::string Url(const char* path) const { return "http://127.0.0.1:" + std::to_string(server->Port()) + path; }
};

// The empty line at the end completes the request; without it the camera would still be waiting
// for more headers.
constexpr std::string_view StreamRequest = "GET /stream HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: test\r\n\r\n";

// A failed ASSERT in here leaves only this helper, not the calling test, so callers must not count
// on the picture having been decoded afterwards.
void ExpectThePicture(const Bytes& jpeg) {
    DecodedPicture picture;
    ASSERT_EQ(DecodeTestJpeg(jpeg, &picture), 1);
    EXPECT_EQ(picture.width, 320);
    EXPECT_EQ(picture.height, 240);
    EXPECT_EQ(picture.warnings, 0);
}

TEST_F(SimHttpStream, TheStreamIsAStandardMultipartAnswerOfTheSamePictures) {
    StartCamera();
    const Bytes picture = ConsolePicture();
    ASSERT_FALSE(picture.empty());
    TestClient client;
    Request(client, StreamRequest);
    const MultipartStream stream = ReadMultipart(client, 4, 5000ms);
    ASSERT_FALSE(stream.malformed) << stream.fault;
    EXPECT_EQ(stream.statusLine, "HTTP/1.0 200 OK");
    EXPECT_EQ(stream.contentType, "multipart/x-mixed-replace; boundary=trundelsimframe");
    ASSERT_EQ(stream.parts.size(), 4u);
    for (const MultipartPart& part : stream.parts) {
        EXPECT_EQ(part.contentType, "image/jpeg");
        // The reader keeps the declared length apart from the body, so a header that disagrees
        // with the bytes sent is caught here.
        EXPECT_EQ(part.contentLength, long(part.body.size()));
        EXPECT_EQ(part.body, picture);
    }
    ExpectThePicture(stream.parts[0].body);
    // ConsolePicture made the first connection and the stream is the second, so a further client
    // in this test would change the number.
    EXPECT_EQ(server->ClientsServed(), 2);
}

TEST_F(SimHttpStream, TheStreamFollowsTheFrameRate) {
    StartCamera({}, 20.0);
    TestClient client;
    Request(client, StreamRequest);
    // The clock starts after the request has gone out, so the first part may already be on its
    // way. At 20 frames a second an interval is 50 ms and four make 200 ms; the limit of 190 ms
    // leaves 10 ms for that head start.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(ReadMultipart(client, 5, 5000ms).parts.size(), 5u);
    // Five parts at 20 a second span four intervals at least.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 190ms);
}

TEST_F(SimHttpStream, TheSnapshotIsOnePictureWithItsLengthThenTheEnd) {
    StartCamera();
    const Bytes picture = ConsolePicture();
    ASSERT_FALSE(picture.empty());
    TestClient client;
    Request(client, "GET /snapshot.jpg HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    std::string answer;
    // The answer is read until the connection closes, so a camera that keeps it open after the
    // picture fails here and not in the comparison below.
    ASSERT_EQ(client.ReadToEnd(&answer, 5000ms), 1) << "the snapshot's connection did not end";
    const std::size_t headEnd = answer.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos) << answer;
    // The 2 extra characters keep the line end of the last header, so that each header line in
    // head is complete. With headEnd at 100, head holds 102 characters and the body starts at 104,
    // past the empty line.
    const std::string head = answer.substr(0, headEnd + 2);
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // a prefix.
    EXPECT_EQ(head.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << head;
    EXPECT_EQ(HeaderValue(head, "Content-Type"), "image/jpeg");
    const Bytes body(answer.begin() + long(headEnd + 4), answer.end());
    EXPECT_EQ(HeaderValue(head, "Content-Length"), std::to_string(body.size()));
    EXPECT_EQ(body, picture);
    EXPECT_EQ(server->SnapshotsSent(), 1);
}

struct AddressRow {
    const char* name;
    const char* request;
    // What the first bytes of the answer are: the multipart stream, a snapshot, a 404.
    const char* contentType;
    friend void PrintTo(const AddressRow& row, std::ostream* out) { *out << row.name; }
};

// SimHttpStream is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second testing::Test base.
class SimHttpAddresses : public SimHttpStream, public testing::WithParamInterface<AddressRow> {};

TEST_P(SimHttpAddresses, AreAnsweredByTheirPath) {
    StartCamera();
    TestClient client;
    Request(client, GetParam().request);
    Bytes chunk;
    std::string head;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // A stream does not end by itself, so reading stops at the empty line after the headers and
    // not at the close. The start of the body may come in the same chunk and stay in head. The
    // loop also ends when a read yields nothing within a second, and the assertion after it then
    // reports what did arrive.
    while (head.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline &&
           client.Receive(&chunk, 4096, 1000ms) > 0)
        head.append(chunk.begin(), chunk.end());
    ASSERT_NE(head.find("\r\n\r\n"), std::string::npos) << head;
    // The string_view makes this a comparison of text, not of pointers. A row with text/plain is
    // one that expects the 404 answer.
    const bool found = std::string_view(GetParam().contentType) != "text/plain";
    EXPECT_EQ(head.rfind(found ? "HTTP/1.0 200 OK\r\n" : "HTTP/1.0 404 Not Found\r\n", 0), 0u) << head;
    // Only the start is compared, because the stream's type goes on with its boundary parameter.
    EXPECT_EQ(HeaderValue(head, "Content-Type").rfind(GetParam().contentType, 0), 0u) << head;
}

// The rows fix the matching rules: a query after the path is ignored, and bare newlines are
// accepted as line ends. Another letter case, a longer path or a method other than GET leads to a
// 404.
INSTANTIATE_TEST_SUITE_P(
    Rows, SimHttpAddresses,
    testing::Values(AddressRow{"Stream10", "GET /stream HTTP/1.0\r\n\r\n", "multipart/x-mixed-replace"},
                    AddressRow{"StreamWithQuery", "GET /stream?fps=5 HTTP/1.1\r\nHost: a\r\n\r\n",
                               "multipart/x-mixed-replace"},
                    AddressRow{"StreamBareNewlines", "GET /stream HTTP/1.1\nHost: a\n\n", "multipart/x-mixed-replace"},
                    AddressRow{"SnapshotWithQuery", "GET /snapshot.jpg?t=123 HTTP/1.1\r\n\r\n", "image/jpeg"},
                    AddressRow{"StreamInOtherCase", "GET /Stream HTTP/1.1\r\n\r\n", "text/plain"},
                    AddressRow{"StreamBelow", "GET /stream/1 HTTP/1.1\r\n\r\n", "text/plain"},
                    AddressRow{"SnapshotOtherName", "GET /snapshot.jpeg HTTP/1.1\r\n\r\n", "text/plain"},
                    AddressRow{"StreamByPost", "POST /stream HTTP/1.1\r\n\r\n", "text/plain"},
                    AddressRow{"SnapshotByHead", "HEAD /snapshot.jpg HTTP/1.1\r\n\r\n", "text/plain"},
                    AddressRow{"ConsoleAddressWithQuery", "GET /VIDEO.CGI?x=1 HTTP/1.0\r\n\r\n", "text/plain"}),
    RowName());

TEST_F(SimHttpStream, ARequestThatComesInPiecesIsAnswered) {
    StartCamera();
    TestClient client;
    ASSERT_EQ(client.Connect(server->Port()), 1);
    // The cuts fall inside the path, the version, a header value and the final line end itself.
    // The pause after each piece makes it likely that the camera reads them separately, so it has
    // to keep what it has until the empty line is complete.
    for (const std::string_view piece : {"GET /str", "eam HTTP/1", ".1\r\nHost: 127.0", ".0.1\r\n", "\r", "\n"}) {
        ASSERT_EQ(client.Send(piece), 1);
        std::this_thread::sleep_for(20ms);
    }
    const MultipartStream stream = ReadMultipart(client, 1, 5000ms);
    ASSERT_FALSE(stream.malformed) << stream.fault;
    EXPECT_EQ(stream.parts.size(), 1u);
}

struct JunkRow {
    const char* name;
    // This is a std::string because some rows are built at run time, and because noise may hold
    // zero bytes, which would cut a C string short.
    std::string request;
    const char* answer;  // how the answer starts; empty: the connection just ends
    friend void PrintTo(const JunkRow& row, std::ostream* out) { *out << row.name; }
};

// Bytes of every value but the line end, so that only an appended empty line ends them.
std::string Noise(std::size_t length) {
    std::string bytes(length, '\0');
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::uint32_t state = 12345;
    for (char& byte : bytes) {
        // Unsigned arithmetic wraps at 32 bits, which is well defined. The byte is taken from the
        // top of the state, since the low bits of such a generator repeat after short periods.
        state = state * 1103515245u + 12345u;
        byte = char(state >> 24);
        // A newline among the noise could end a line early, so it becomes a space. A carriage
        // return may remain.
        if (byte == '\n')
            byte = ' ';
    }
    return bytes;
}

class SimHttpJunk : public SimHttpStream, public testing::WithParamInterface<JunkRow> {};

// None of these may stop the camera: the next client still gets its stream.
TEST_P(SimHttpJunk, IsRefusedAndTheCameraServesTheNextClient) {
    StartCamera();
    {
        // The inner block ends this client's scope before the next one connects.
        TestClient client;
        ASSERT_EQ(client.Connect(server->Port()), 1);
        // The result is not checked: the camera may refuse and close while a long request is still
        // being sent, and then a failed send is no fault of the test.
        client.Send(GetParam().request);
        std::string answer;
        EXPECT_EQ(client.ReadToClose(&answer, 8000ms), 1) << "the connection did not end";
        EXPECT_EQ(answer.rfind(GetParam().answer, 0), 0u) << answer.substr(0, 200);
        EXPECT_EQ(answer.find("image/jpeg"), std::string::npos);
    }
    TestClient next;
    Request(next, StreamRequest);
    EXPECT_EQ(ReadMultipart(next, 1, 5000ms).parts.size(), 1u);
}

// The two rows with 2000 bytes more than MaxRequestLength never send an empty line, so the camera
// cannot wait for the end of the request. They take their size from the constant and stay too long
// if it changes.
INSTANTIATE_TEST_SUITE_P(
    Rows, SimHttpJunk,
    testing::Values(JunkRow{"NoVersion", "GET /stream\r\n\r\n", "HTTP/1.0 400 Bad Request\r\n"},
                    JunkRow{"NoiseThenBlankLine", Noise(3000) + "\r\n\r\n", "HTTP/1.0 400 Bad Request\r\n"},
                    JunkRow{"HeadersThatNeverEnd",
                            "GET /stream HTTP/1.1\r\n" + std::string(CameraServer::MaxRequestLength + 2000, 'x'), ""},
                    JunkRow{"NoiseWithoutEnd", Noise(CameraServer::MaxRequestLength + 2000), ""}),
    RowName());

// Two faults are combined on one connection: every second picture is cut to half, and the
// connection is dropped after three. The reader asks for ten parts, so getting three together with
// ended shows that the camera closed the stream. Part 2, at index 1, is the cut one, and part 1
// serves as the full size.
TEST_F(SimHttpStream, TheFaultModesApplyToTheStreamToo) {
    FaultPlan faults;
    faults.dropAfter = 3;
    faults.truncateEvery = 2;
    StartCamera(faults);
    TestClient client;
    Request(client, StreamRequest);
    const MultipartStream stream = ReadMultipart(client, 10, 5000ms);
    ASSERT_FALSE(stream.malformed) << stream.fault;
    ASSERT_EQ(stream.parts.size(), 3u);
    EXPECT_TRUE(stream.ended);
    // Content-Length tells the truth about the cut picture.
    EXPECT_EQ(stream.parts[1].body.size(), stream.parts[0].body.size() / 2);
}

// ---- FFmpeg, a client we did not write ----

// The program's full name on PATH, or empty.
std::string OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    // Each round takes the text up to the next colon. For "/a:/b" the first round has start 0 and
    // end 2, the second start 3 and end 5; start then becomes 6, past the size, and the loop ends.
    for (std::size_t start = 0; start <= dirs.size();) {
        // When no colon is left, find returns npos, the largest value, and min turns it into the
        // end of the string.
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/" + program;
        // An empty entry, where end equals start, is skipped; otherwise it would give a candidate
        // directly under the root.
        if (end > start && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

// Runs the real ffmpeg and ffprobe against the camera, with a temporary folder per test for their
// output. Where either program is missing the tests are skipped, not failed.
class SimHttpFfmpeg : public SimHttpStream {
protected:
    void SetUp() override {
        ffmpeg = OnPath("ffmpeg");
        ffprobe = OnPath("ffprobe");
        if (ffmpeg.empty() || ffprobe.empty())
            GTEST_SKIP() << "ffmpeg or ffprobe is not installed (scripts/setup.sh installs them)";
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/trundel-sim-ffmpeg.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        // TearDown also runs after a skip or a failed mkdtemp, and folder is then still empty, so
        // there is nothing to remove.
        if (!folder.empty())
            std::filesystem::remove_all(folder);
    }
    // Runs the program with its standard output and error in the file named; the
    // outcome within the limit (the child is killed past it).
    ChildProcess::Outcome Run(std::vector<std::string> args, const std::string& output) {
        // Everything the child needs is made before the fork: the camera's threads run.
        std::vector<char*> argv;
        // The pointers lead into args, which is this function's own copy and stays alive until
        // Wait has returned.
        for (std::string& arg : args)
            argv.push_back(arg.data());
        // execv finds the end of the argument list by this null pointer.
        argv.push_back(nullptr);
        const std::string outputPath = folder + "/" + output;
        // After a fork in a program with threads, another thread may have held the allocator's
        // lock, so the child makes only plain system calls. A result of 126 means the redirection
        // failed, 127 that the program could not be started.
        ChildProcess child([&argv, &outputPath] {
            const int fd = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0 || devNull < 0 || dup2(devNull, 0) < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0)
                return 126;
            // execv does not search PATH, so argv[0] has to be the full name found by OnPath. It
            // returns only on failure.
            execv(argv[0], argv.data());
            return 127;
        });
        return child.Wait(20000ms);
    }
    std::string Read(const std::string& name) const {
        // A file that cannot be opened reads as empty text, so a missing output shows up as a
        // failed comparison in the test.
        std::ifstream in(folder + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    Bytes ReadBytes(const std::string& name) const {
        const std::string text = Read(name);
        return Bytes(text.begin(), text.end());
    }

    std::string ffmpeg, ffprobe, folder;
};

TEST_F(SimHttpFfmpeg, FfprobeSeesAnMjpegStreamOfThePicturesSize) {
    StartCamera();
    const auto outcome = Run({ffprobe, "-v", "error", "-select_streams", "v:0", "-show_entries",
                              "stream=codec_name,width,height", "-of", "csv=p=0", Url("/stream")},
                             "probe.txt");
    ASSERT_TRUE(outcome.exited && outcome.code == 0) << Read("probe.txt");
    // Standard error goes to the same file, so the exact match also fails if ffprobe prints a
    // warning.
    EXPECT_EQ(Read("probe.txt"), "mjpeg,320,240\n");
}

TEST_F(SimHttpFfmpeg, FfmpegCopiesThreePicturesOfTheStreamByteForByte) {
    StartCamera();
    const Bytes picture = ConsolePicture();
    ASSERT_FALSE(picture.empty());
    // Copying the codec data avoids a new encoding, without which the bytes could not match. The
    // limit of three frames is what ends ffmpeg, since the stream itself goes on, and the files
    // are numbered from 1.
    const auto outcome = Run({ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-i", Url("/stream"),
                              "-frames:v", "3", "-c", "copy", "-f", "image2", folder + "/frame%d.jpg"},
                             "ffmpeg.txt");
    ASSERT_TRUE(outcome.exited && outcome.code == 0) << Read("ffmpeg.txt");
    for (const char* name : {"frame1.jpg", "frame2.jpg", "frame3.jpg"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadBytes(name), picture);
    }
    // A fourth file would mean that the frame limit was not kept.
    EXPECT_FALSE(std::filesystem::exists(folder + "/frame4.jpg"));
}

TEST_F(SimHttpFfmpeg, FfmpegTakesTheSnapshot) {
    StartCamera();
    const Bytes picture = ConsolePicture();
    ASSERT_FALSE(picture.empty());
    const auto outcome = Run({ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-i", Url("/snapshot.jpg"),
                              "-frames:v", "1", "-c", "copy", folder + "/snapshot.jpg"},
                             "ffmpeg.txt");
    ASSERT_TRUE(outcome.exited && outcome.code == 0) << Read("ffmpeg.txt");
    EXPECT_EQ(ReadBytes("snapshot.jpg"), picture);
}

}  // namespace
