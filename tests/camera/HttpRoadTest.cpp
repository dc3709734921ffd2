// The HTTP road against loopback HTTP cameras of the tests' own: the stream forms that
// MJPEG servers write, a snapshot address, chunked answers, answers it does not read,
// headers that never end, and a URL with credentials.
#include "camera/CameraClient.h"
#include "res/Version.h"
#include "tests/camera/BlockReference.h"
#include "tests/camera/HttpClientFixture.h"
#include "tests/camera/MultipartStreams.h"
#include "tests/camera/RecordingOutput.h"
#include "tests/support/HttpCamera.h"
#include "tests/support/JpegFixture.h"
#include "tests/support/NamedRows.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = StreamStatus::Clock;
using Phase = StreamStatus::Phase;
using multipart::Pictures;

// `rest` has to bring its own leading slash, since nothing is put between it and the port.
std::string Url(int port, const std::string& rest = "/stream") {
    return "http://127.0.0.1:" + std::to_string(port) + rest;
}

// The stream in reads of about `size` bytes, as a camera writes it.
std::vector<std::string> Pieces(const std::string& stream, std::size_t size) {
    // The last piece holds what is left: 3000 bytes at 1400 give 1400, 1400 and 200. An empty
    // stream gives no pieces, and the size must not be 0, or the loop would not advance.
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < stream.size(); at += size)
        pieces.push_back(stream.substr(at, size));
    return pieces;
}

// The seed goes into the scene that is drawn.
std::string Jpeg(int width, int height, std::uint32_t seed) {
    JpegOptions options;
    options.width = width;
    options.height = height;
    options.quality = 80;
    options.samples = CameraScene(width, height, seed);
    const std::vector<unsigned char> jpeg = MakeJpeg(options);
    return std::string(jpeg.begin(), jpeg.end());
}

class HttpRoad : public HttpClientFixture {};

// Adds only the parameter interface, because HttpRoad already derives from testing::Test and
// TestWithParam would bring in that base a second time.
class HttpRoadStreams : public HttpRoad, public testing::WithParamInterface<multipart::StreamRow> {};

TEST_P(HttpRoadStreams, ShowsThePicturesOfEachStreamForm) {
    const multipart::StreamRow& row = GetParam();
    HttpCamera camera({HttpHead(row.contentType), Pieces(row.stream, 1400), false, false, true});
    PointAt(Url(camera.Port()));
    ASSERT_EQ(client->Start(), 1);
    // A stream that showed pictures and ended is lost, and asked again a second later.
    EXPECT_TRUE(WaitFor(20s, [](const StreamStatus::Reading& r) { return r.phase == Phase::Lost; }));
    client->Stop();

    std::vector<std::string> expected;
    for (int i : row.cut)
        expected.push_back(Pictures()[static_cast<std::size_t>(i)]);
    EXPECT_TRUE(DecodedBytes() == expected) << DecodedBytes().size() << " pictures decoded, not " << expected.size();
    for (const auto& shown : output.ShownFrames()) {
        EXPECT_TRUE(shown.scaled);
        EXPECT_EQ(shown.width, 64);
        EXPECT_EQ(shown.height, 48);
    }
    EXPECT_EQ(output.ShownFrames().size(), expected.size());
    EXPECT_EQ(camera.Connections(), 1) << "a stream that ended is asked for again only after a second";
}

INSTANTIATE_TEST_SUITE_P(Rows, HttpRoadStreams, testing::ValuesIn(multipart::StreamRows()), RowName());

// Pins the request text, since cameras may be strict about it. The scheme in capitals must be
// accepted, and the query must be sent along with the path.
TEST_F(HttpRoad, RequestIsAPlainGetNamingTheHostAndTheConsole) {
    HttpCamera camera({HttpHead("multipart/x-mixed-replace;boundary=frame"), {}, false, false, false});
    // No port in the URL: the camera port setting is used.
    PointAt("HTTP://127.0.0.1/cam/video.mjpg?action=stream&fps=10");
    client->SetPort(camera.Port());
    ASSERT_EQ(client->Start(), 1);
    ASSERT_TRUE(camera.WaitRequests(1));
    client->Stop();
    const std::string request = camera.Request(0);
    EXPECT_EQ(request.substr(0, request.find("\r\n") + 2), "GET /cam/video.mjpg?action=stream&fps=10 HTTP/1.1\r\n");
    // The port from the setting has to appear in the Host line too, although the URL did not name
    // one.
    EXPECT_NE(request.find("\r\nHost: 127.0.0.1:" + std::to_string(camera.Port()) + "\r\n"), std::string::npos);
    EXPECT_NE(request.find("\r\nUser-Agent: trundelgui/" + std::string(TrundelVersion) + "\r\n"), std::string::npos);
    EXPECT_NE(request.find("\r\nConnection: close\r\n"), std::string::npos);
    // Without its first letter the search finds both spellings, Keep-Alive with a capital and
    // keep-alive without, as long as the rest is in lower case.
    EXPECT_EQ(request.find("eep-alive"), std::string::npos);
    EXPECT_EQ(request.find("Authorization"), std::string::npos);
    // The first blank line is also the end of all that was received, so neither a body nor a
    // second request followed.
    EXPECT_EQ(request.find("\r\n\r\n") + 4, request.size()) << "one request, no body";
    EXPECT_TRUE(camera.WaitClientClosed(0));
}

// The two kinds of address have different limits. The URL is 19 + 2000 = 2019 bytes and is kept,
// and 100 more would make 2119, which is cut to 2048. The last name contains "http" but does not
// begin with a scheme, so it counts as a host and gets the short limit.
TEST_F(HttpRoad, UrlIsKeptWholeAndAHostIsCutAtThirtyBytes) {
    const std::string url = "http://127.0.0.1:9/" + std::string(2000, 'p');
    PointAt(url);
    EXPECT_EQ(std::string(client->HostText()), url);
    PointAt(url + std::string(100, 'q'));
    EXPECT_EQ(std::string(client->HostText()).size(), 2048u);
    PointAt("camera.example.invalid.http.host.name");
    EXPECT_EQ(std::string(client->HostText()), "camera.example.invalid.http.ho");
}

TEST_F(HttpRoad, ChunkedAnswerIsReadAsSuch) {
    const std::string stream = multipart::Part(Pictures()[0]) + multipart::Part(Pictures()[1]);
    HttpCamera camera(
        {HttpHead("multipart/x-mixed-replace;boundary=\"frame\"", "200 OK", "Transfer-Encoding: chunked\r\n"),
         Pieces(stream, 777), true, false, true});
    PointAt(Url(camera.Port()));
    ASSERT_EQ(client->Start(), 1);
    EXPECT_TRUE(WaitFor(10s, [](const StreamStatus::Reading& r) { return r.phase == Phase::Lost; }));
    client->Stop();
    EXPECT_TRUE(DecodedBytes() == std::vector<std::string>({Pictures()[0], Pictures()[1]}))
        << "the chunk sizes are not part of the pictures";
}

// An image/jpeg answer is one picture, so the client connects again for the next. The pause
// between requests has to hold even when the camera answers at once, as it does on loopback.
TEST_F(HttpRoad, SnapshotAddressIsAskedAgainAtMostTenTimesASecond) {
    const std::string& picture = Pictures()[2];
    HttpCamera camera({HttpHead("image/jpeg", "200 OK", "Content-Length: " + std::to_string(picture.size()) + "\r\n"),
                       {picture},
                       false,
                       false,
                       true});
    PointAt(Url(camera.Port(), "/snapshot.jpg"));
    ASSERT_EQ(client->Start(), 1);
    // The rate is judged only after the first pictures, so the time taken to connect does not
    // lower it.
    ASSERT_TRUE(output.WaitShown(3));
    // Over a full rate window, once the first pictures came.
    std::this_thread::sleep_for(StreamStatus::RateWindow + 200ms);
    // Read before Stop, because stopping sets the phase to Off.
    const StreamStatus::Reading reading = ReadNow();
    client->Stop();
    EXPECT_EQ(reading.phase, Phase::Streaming);
    EXPECT_FALSE(reading.stalled);
    // The lower bound is loose to allow for a busy machine. The upper one is ten with a little
    // room for where the window happens to begin and end.
    EXPECT_GE(reading.picturesPerSecond, 5.0);
    EXPECT_LE(reading.picturesPerSecond, 10.5);
    for (const std::string& bytes : DecodedBytes())
        EXPECT_TRUE(bytes == picture);
    EXPECT_GE(camera.Connections(), 3) << "one connection a picture";
}

TEST_F(HttpRoad, LargePictureIsShownWholeScaledIntoTheBlock) {
    const auto surface = std::make_shared<WindowSurface>(320, 240);
    surface->SetBackground(0xFF204060u);
    client->AttachWindow(nullptr, CreateWindowDC(surface));
    struct Listener : PictureListener {
        void PictureReceived(const ReceivedPicture& picture) override {
            std::lock_guard<std::mutex> hold(lock);
            jpeg.assign(reinterpret_cast<const char*>(picture.jpeg), picture.jpegBytes);
            width = picture.width;
            height = picture.height;
        }
        std::mutex lock;
        std::string jpeg;
        int width = 0, height = 0;
    } listener;
    client->SetPictureListener(&listener);

    const std::string picture = Jpeg(1280, 720, 5);
    ASSERT_GT(picture.size(), RgbFrameCapacity / 10);
    HttpCamera camera(
        {HttpHead("multipart/x-mixed-replace;boundary=frame"), {multipart::Part(picture)}, false, false, false});
    PointAt(Url(camera.Port()));
    ASSERT_EQ(client->Start(), 1);
    ASSERT_TRUE(output.WaitShown(1));
    client->Stop();

    ASSERT_EQ(output.DecodedFrames().at(0).result, 1);
    // Decoded at a scale straight to near the block's size: within a small tolerance of
    // a peer's picture of it.
    block::ExpectNearPeer(*surface, picture, 1280, 720, 0xFF204060u);
    std::lock_guard<std::mutex> hold(listener.lock);
    EXPECT_TRUE(listener.jpeg == picture);
    EXPECT_EQ(listener.width, 1280);
    EXPECT_EQ(listener.height, 720);
}

// An answer that the road does not read: what the status says, and nothing asked again.
struct AnswerRow {
    const char* name;
    std::string head;
    Phase phase;
    int httpStatus;
    std::string answerType = "";
};

// Makes googletest print the row's name in place of its raw contents.
void PrintTo(const AnswerRow& row, std::ostream* out) { *out << row.name; }

// Adds whole lines until the size is reached, so the result is somewhat longer than asked. The
// head is otherwise complete and names a valid multipart type at its end, which leaves its length
// as the one reason to refuse it.
std::string LongHeaders(std::size_t bytes) {
    std::string head = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; head.size() < bytes; ++i)
        head += "X-Padding-" + std::to_string(i) + ": 0123456789abcdef0123456789abcdef\r\n";
    return head + "Content-Type: multipart/x-mixed-replace;boundary=frame\r\n\r\n";
}

const AnswerRow answerRows[] = {
    {"NotFound", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", Phase::HttpStatus, 404},
    {"Unauthorised", "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\nContent-Length: 0\r\n\r\n",
     Phase::PasswordNeeded, 0},
    {"Redirect", "HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:9/\r\n\r\n", Phase::HttpStatus, 302},
    {"ServerError", "HTTP/1.1 503 Service Unavailable\r\n\r\n", Phase::HttpStatus, 503},
    {"Html", HttpHead("text/html") + "<html><body>camera</body></html>", Phase::NotMjpeg, 0, "text/html"},
    {"NoContentType", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nabcd", Phase::NotMjpeg, 0, "none"},
    {"OctetStreamOfText", HttpHead("application/octet-stream") + "camera\r\n", Phase::NotMjpeg, 0,
     "application/octet-stream"},
    {"MultipartWithoutBoundary", HttpHead("multipart/x-mixed-replace"), Phase::BadAnswer, 0},
    {"HeadersOf20KiB", LongHeaders(20 * 1024), Phase::BadAnswer, 0},
    {"NotHttp", "Content-length: 4711\r\n\r\nvideo boundary--\r\n", Phase::BadAnswer, 0},
};

class HttpRoadAnswers : public HttpRoad, public testing::WithParamInterface<AnswerRow> {};

TEST_P(HttpRoadAnswers, SayWhatTheAnswerWasAndAreNotRetried) {
    const AnswerRow& row = GetParam();
    HttpCamera camera({row.head, {}, false, false, false});
    PointAt(Url(camera.Port()));
    ASSERT_EQ(client->Start(), 1) << "connected; the answer comes after";
    EXPECT_TRUE(WaitFor(5s, [&](const StreamStatus::Reading& r) { return r.phase == row.phase; }));
    EXPECT_EQ(ReadNow().httpStatus, row.httpStatus);
    EXPECT_EQ(ReadNow().answerType, row.answerType);
    EXPECT_TRUE(camera.WaitClientClosed(0)) << "the client hung up";
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(ReadNow().phase, row.phase);
    client->Stop();
    EXPECT_EQ(camera.Connections(), 1);
    EXPECT_TRUE(output.DecodedFrames().empty());
    EXPECT_EQ(ReadNow().phase, Phase::Off);
}

INSTANTIATE_TEST_SUITE_P(Rows, HttpRoadAnswers, testing::ValuesIn(answerRows), RowName());

// The head stops in the middle of a header line, so the client is left waiting for data. Start
// must have returned already, and Stop must be able to break off that wait.
TEST_F(HttpRoad, HeadersThatNeverEndLeaveStopWithinItsBound) {
    HttpCamera camera({"HTTP/1.1 200 OK\r\nX-Still-Coming: ", {}, false, false, false});
    PointAt(Url(camera.Port()));
    const auto before = Clock::now();
    ASSERT_EQ(client->Start(), 1);
    EXPECT_LT(Clock::now() - before, ConnectBound);
    ASSERT_TRUE(camera.WaitRequests(1));
    std::this_thread::sleep_for(300ms);
    // The phase is Streaming from the connection on, even though no answer has been read in full
    // yet.
    EXPECT_EQ(ReadNow().phase, Phase::Streaming);
    const auto stopping = Clock::now();
    client->Stop();
    // Staying under StopPause means that Stop ended through the wake-up and did not sit out its
    // full pause.
    EXPECT_LT(Clock::now() - stopping, CameraClient::StopPause) << "Stop wakes the transfer's wait";
    EXPECT_TRUE(camera.WaitClientClosed(0));
    // The road is free again.
    HttpCamera next(
        {HttpHead("multipart/x-mixed-replace;boundary=frame"), {multipart::Part(Pictures()[0])}, false, false, false});
    PointAt(Url(next.Port()));
    ASSERT_EQ(client->Start(), 1);
    EXPECT_TRUE(output.WaitShown(1));
    client->Stop();
}

// Start has to tell apart a port that refuses, one that does not answer, and an address that
// cannot be tried at all. The failure value carries the difference, as the phase is Refused for
// several of them.
TEST_F(HttpRoad, FailedConnectionSaysHowWithinTheConnectBound) {
    PointAt(Url(RefusingPort()));
    EXPECT_EQ(client->Start(), 0);
    EXPECT_EQ(ReadNow().phase, Phase::Refused);
    EXPECT_EQ(ReadNow().failure, ConnectFailure::Refused);
    client->Stop();

    // Has to stay alive during Start, since its port goes unanswered only as long as the object
    // holds it.
    const UnansweredPort unanswered;
    PointAt(Url(unanswered.Port()));
    const auto before = Clock::now();
    EXPECT_EQ(client->Start(), 0);
    // The extra second allows for scheduling on a loaded machine, on top of the bound itself.
    EXPECT_LT(Clock::now() - before, ConnectBound + 1s);
    EXPECT_EQ(ReadNow().failure, ConnectFailure::TimedOut);
    client->Stop();

    // Nothing is tried for these: no port in range, or no host at all.
    HttpCamera camera({HttpHead("multipart/x-mixed-replace;boundary=frame"), {}, false, false, false});
    // Adding 65536 leaves the low 16 bits unchanged: with a camera on port 40000 the number is
    // 105536, which cut to 16 bits is 40000 again. A client that failed to check the range would
    // reach the camera and be counted below. In the third row the setting is a good port, so the
    // failure must come from the URL's own.
    for (const auto& [url, port, failure] :
         {std::tuple{std::string("http://127.0.0.1/stream"), 0, ConnectFailure::PortOutOfRange},
          std::tuple{std::string("http://127.0.0.1/stream"), 65536 + camera.Port(), ConnectFailure::PortOutOfRange},
          std::tuple{"http://127.0.0.1:" + std::to_string(65536 + camera.Port()) + "/", camera.Port(),
                     ConnectFailure::PortOutOfRange},
          std::tuple{std::string("http:///stream"), camera.Port(), ConnectFailure::NoSuchHost}}) {
        SCOPED_TRACE(url + " port " + std::to_string(port));
        PointAt(url);
        client->SetPort(port);
        EXPECT_EQ(client->Start(), 0);
        EXPECT_EQ(ReadNow().phase, Phase::Refused);
        EXPECT_EQ(ReadNow().failure, failure);
        client->Stop();
    }
    std::this_thread::sleep_for(200ms);
    // Covers all four rows together, as they share one camera.
    EXPECT_EQ(camera.Connections(), 0);
}

// Bytes for two seconds from which no frame can be cut, on either road.
TEST_F(HttpRoad, StreamWithNoFrameToCutIsUnrecognisedOnBothRoads) {
    // The parts are well formed but begin with "--other", while the answer's header announces
    // "frame". Sound pictures pass by without a boundary that matches.
    const std::string parts = multipart::Part(Pictures()[0], {"--other"}) + multipart::Part(Pictures()[1], {"--other"});
    for (const bool plainHost : {false, true}) {
        SCOPED_TRACE(plainHost ? "a plain host for an http camera" : "the wrong boundary");
        HttpCamera camera({HttpHead("multipart/x-mixed-replace;boundary=frame"), {parts}, false, true, false, 50ms});
        // The plain road does not ask over HTTP and looks for its own markers, which this answer
        // does not contain. The same camera must therefore lead to the same flag.
        if (plainHost) {
            client->SetHost(u"127.0.0.1");
            client->SetPort(camera.Port());
        } else {
            PointAt(Url(camera.Port()));
        }
        const auto started = Clock::now();
        ASSERT_EQ(client->Start(), 1);
        EXPECT_TRUE(WaitFor(5s, [](const StreamStatus::Reading& r) { return r.unrecognised; }));
        // The flag must not come early either, or a slow but good stream could be called
        // unrecognised before its first picture.
        EXPECT_GE(Clock::now() - started, StreamStatus::UnrecognisedAfter);
        // Unrecognised is a flag beside the phase and does not replace it: the connection stays up
        // and bytes are still being read.
        EXPECT_EQ(ReadNow().phase, Phase::Streaming);
        client->Stop();
        // Output is shared by both rounds, so an empty list after the second also speaks for the
        // first.
        EXPECT_TRUE(output.DecodedFrames().empty());
    }
}

}  // namespace

namespace {

// A stream of the same part again and again, 20 a second, until the client goes.
HttpCamera::Answer Repeating(const std::string& body) {
    HttpCamera::Answer answer{
        HttpHead("multipart/x-mixed-replace;boundary=frame"), {multipart::Part(body)}, false, true, false};
    answer.pause = 50ms;
    return answer;
}

// A CMYK camera (Adobe's inverted inks, as such cameras write them) is shown in its
// colours, within a small tolerance of a peer's decode, counts for the rate and is
// handed on for snapshots and recordings.
TEST_F(HttpRoad, CmykPicturesAreShownInTheirColours) {
    const auto surface = std::make_shared<WindowSurface>(320, 240);
    surface->SetBackground(0xFF204060u);
    client->AttachWindow(nullptr, CreateWindowDC(surface));
    struct Listener : PictureListener {
        void PictureReceived(const ReceivedPicture&) override { ++count; }
        std::atomic<int> count{0};
    } listener;
    client->SetPictureListener(&listener);

    const std::vector<unsigned char> rgb = CameraScene(320, 240, 8);
    JpegOptions options;
    options.components = 4;
    options.quality = 90;
    for (std::size_t i = 0; i < rgb.size(); i += 3)
        options.samples.insert(options.samples.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 230});
    const std::vector<unsigned char> made = MakeJpeg(options);
    const std::string picture(made.begin(), made.end());
    HttpCamera camera(Repeating(picture));
    PointAt(Url(camera.Port()));
    ASSERT_EQ(client->Start(), 1);
    ASSERT_TRUE(WaitFor(5s, [](const StreamStatus::Reading& r) { return r.picturesPerSecond > 0; }));
    const StreamStatus::Reading reading = ReadNow();
    client->Stop();
    EXPECT_FALSE(reading.notShown);
    EXPECT_GT(listener.count.load(), 0);
    block::ExpectNearPeer(*surface, picture, 320, 240, 0xFF204060u);
}

// Parts that come and cannot be decoded count for no rate and read as pictures not
// shown, with why, in place of a stall.
TEST_F(HttpRoad, PicturesThatCannotBeShownSaySoAndCountNoRate) {
    std::string broken = Jpeg(320, 240, 9).substr(0, 200);
    broken[180] = static_cast<char>(0xFF), broken[181] = static_cast<char>(0xC8);  // a marker libjpeg refuses
    HttpCamera camera(Repeating(broken + "\xFF\xD9"));
    PointAt(Url(camera.Port()));
    ASSERT_EQ(client->Start(), 1);
    const bool said = WaitFor(StreamStatus::StallLimit + 3s, [](const StreamStatus::Reading& r) { return r.notShown; });
    const StreamStatus::Reading reading = ReadNow();
    client->Stop();
    EXPECT_TRUE(said);
    EXPECT_EQ(reading.phase, Phase::Streaming);
    EXPECT_FALSE(reading.stalled);
    EXPECT_EQ(reading.notShownWhy, StreamStatus::NotShownWhy::Undecodable);
    EXPECT_EQ(reading.picturesPerSecond, 0.0);
    EXPECT_GT(output.DecodedFrames().size(), 10u) << "the parts came and were tried";
}

}  // namespace
