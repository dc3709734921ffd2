// The HTTP road with cameras as they come: streams whose type says nothing, cameras
// behind a password (Basic, and Digest checked as RFC 7616 asks), and a camera that
// goes away and comes back.
#include "camera/CameraClient.h"
#include "platform/SessionSecrets.h"
#include "tests/support/MemorySecretStore.h"
#include "tests/camera/HttpClientFixture.h"
#include "tests/camera/MultipartStreams.h"
#include "tests/camera/RecordingOutput.h"
#include "tests/support/HttpCamera.h"
#include "tests/support/NamedRows.h"
#include "tests/support/WaitUntil.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = StreamStatus::Clock;
using Phase = StreamStatus::Phase;
using multipart::Part;
using multipart::Pictures;

std::string Url(int port, const std::string& login = "") {
    return "http://" + login + "127.0.0.1:" + std::to_string(port) + "/stream";
}

const std::string MultipartHead = HttpHead("multipart/x-mixed-replace;boundary=frame");

class HttpCameras : public HttpClientFixture {};

// A 200 of a type that says nothing, and what its bytes are.
struct SniffedRow {
    const char* name;
    std::string head;
    std::string body;
    std::vector<int> cut;
};

void PrintTo(const SniffedRow& row, std::ostream* out) { *out << row.name; }

std::vector<SniffedRow> SniffedRows() {
    const auto& p = Pictures();
    multipart::PartForm ffmpeg;
    ffmpeg.delimiter = "--ffmpeg";
    multipart::PartForm lf;
    lf.eol = "\n";
    lf.delimiter = "--7b3cc56e5f51db803f790dad720ed50a";
    return {
        {"OctetStreamOfParts", HttpHead("application/octet-stream"), Part(p[0], ffmpeg) + Part(p[1], ffmpeg), {0, 1}},
        {"NoTypeOfPartsWithLineFeeds", "HTTP/1.1 200 OK\r\n\r\n", "\r\n" + Part(p[2], lf) + Part(p[0], lf), {2, 0}},
        {"NoTypeOfJpegs", "HTTP/1.1 200 OK\r\n\r\n", p[0] + p[1] + p[2], {0, 1, 2}},
        {"TextPlainOfJpegs", HttpHead("text/plain"), p[1] + p[2], {1, 2}},
    };
}

class SniffedStreams : public HttpCameras, public testing::WithParamInterface<SniffedRow> {};

TEST_P(SniffedStreams, AreReadByTheirBytes) {
    const SniffedRow& row = GetParam();
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < row.body.size(); at += 1000)
        pieces.push_back(row.body.substr(at, 1000));
    HttpCamera camera({row.head, pieces, false, false, true});
    PointAt(Url(camera.Port()));
    ASSERT_EQ(client->Start(), 1);
    EXPECT_TRUE(WaitPhase(Phase::Lost, 10s)) << "the stream ended after its pictures";
    client->Stop();
    std::vector<std::string> expected;
    for (const int i : row.cut)
        expected.push_back(Pictures()[static_cast<std::size_t>(i)]);
    EXPECT_TRUE(DecodedBytes() == expected) << DecodedBytes().size() << " pictures, not " << expected.size();
}

INSTANTIATE_TEST_SUITE_P(Rows, SniffedStreams, testing::ValuesIn(SniffedRows()), RowName());

TEST_F(HttpCameras, OnePictureOfTheWrongTypeIsASnapshotAddress) {
    const std::string& picture = Pictures()[1];
    HttpCamera camera(
        {HttpHead("application/octet-stream", "200 OK", "Content-Length: " + std::to_string(picture.size()) + "\r\n"),
         {picture},
         false,
         false,
         true});
    PointAt(Url(camera.Port()));
    ASSERT_EQ(client->Start(), 1);
    // Asked again at once, not lost and asked a second later.
    EXPECT_TRUE(output.WaitShown(3, 900));
    EXPECT_EQ(ReadNow().phase, Phase::Streaming);
    client->Stop();
    EXPECT_GE(camera.Connections(), 3) << "asked again after each picture";
}

TEST_F(HttpCameras, BytesThatSayNothingForTwoSecondsAreNotMjpeg) {
    // A boundary line, then nothing: it could still be parts, until the time is up.
    HttpCamera camera({HttpHead("application/octet-stream"), {"--frame\r\n"}, false, false, false});
    PointAt(Url(camera.Port()));
    const auto started = Clock::now();
    ASSERT_EQ(client->Start(), 1);
    EXPECT_TRUE(WaitPhase(Phase::NotMjpeg, 5s));
    EXPECT_GE(Clock::now() - started, HttpSource::SniffTime);
    EXPECT_EQ(ReadNow().answerType, "application/octet-stream");
    EXPECT_TRUE(camera.WaitClientClosed(0));
    client->Stop();
    EXPECT_EQ(camera.Connections(), 1);
}

// The value of an Authorization header's parameter (quoted or not).
std::string AuthParameter(const std::string& request, const std::string& name) {
    const std::size_t header = request.find("\r\nAuthorization: Digest ");
    if (header == std::string::npos)
        return {};
    const std::string line = request.substr(header + 2, request.find("\r\n", header + 2) - header - 2);
    const std::size_t at =
        line.find(" " + name + "=") != std::string::npos ? line.find(" " + name + "=") : line.find("," + name + "=");
    if (at == std::string::npos)
        return {};
    std::size_t from = at + name.size() + 2;
    const bool quoted = line[from] == '"';
    from += quoted ? 1 : 0;
    const std::size_t end = line.find(quoted ? "\"" : ",", from);
    return line.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

std::string Md5(const std::string& text) {
    gchar* sum = g_compute_checksum_for_string(G_CHECKSUM_MD5, text.c_str(), static_cast<gssize>(text.size()));
    std::string hex(sum);
    g_free(sum);
    return hex;
}

// A camera that asks for Digest (qop=auth) and streams to the right answer only. It
// offers Basic too, which a client must not take when Digest is there.
struct DigestCamera {
    explicit DigestCamera(std::string password) : password(std::move(password)) {}

    HttpCamera::Answer operator()(const std::string& request, int) const {
        static const std::string challenge =
            "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"cam\", qop=\"auth\", "
            "algorithm=MD5, nonce=\"5f0c9a1e2b3d4c5e\", opaque=\"0a1b\"\r\nWWW-Authenticate: Basic "
            "realm=\"cam\"\r\nContent-Length: 0\r\n\r\n";
        const std::string ha1 = Md5(AuthParameter(request, "username") + ":cam:" + password);
        const std::string ha2 = Md5("GET:" + AuthParameter(request, "uri"));
        const std::string expected = Md5(ha1 + ":5f0c9a1e2b3d4c5e:" + AuthParameter(request, "nc") + ":" +
                                         AuthParameter(request, "cnonce") + ":auth:" + ha2);
        const bool right = AuthParameter(request, "username") == "admin" && AuthParameter(request, "qop") == "auth" &&
                           AuthParameter(request, "response") == expected;
        if (!right)
            return {challenge, {}, false, false, true};
        return {MultipartHead, {Part(Pictures()[0]), Part(Pictures()[1])}, false, false, false};
    }
    std::string password;
};

TEST_F(HttpCameras, DigestIsAnsweredAndThePasswordNeverSent) {
    HttpCamera camera{HttpCamera::Chooser(DigestCamera("s3cr%t pass"))};
    PointAt(Url(camera.Port(), "admin:s3cr%25t%20pass@"));
    ASSERT_EQ(client->Start(), 1);
    ASSERT_TRUE(output.WaitShown(2));
    EXPECT_EQ(ReadNow().phase, Phase::Streaming);
    client->Stop();
    ASSERT_EQ(camera.Connections(), 2);
    EXPECT_EQ(camera.Request(0).find("Authorization"), std::string::npos) << "nothing sent before the camera asks";
    EXPECT_NE(camera.Request(1).find("\r\nAuthorization: Digest "), std::string::npos);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(camera.Request(i).find("s3cr"), std::string::npos);
        EXPECT_EQ(camera.Request(i).find("Basic"), std::string::npos) << "never Basic to a camera that asks Digest";
        EXPECT_EQ(camera.Request(i).find("admin@"), std::string::npos);
    }
}

TEST_F(HttpCameras, WrongPasswordIsSaidAndTheCameraAskedAtMostTwice) {
    HttpCamera camera{HttpCamera::Chooser(DigestCamera("right"))};
    PointAt(Url(camera.Port(), "admin:wrong@"));
    ASSERT_EQ(client->Start(), 1);
    EXPECT_TRUE(WaitPhase(Phase::WrongPassword));
    std::this_thread::sleep_for(1500ms);  // past the first try of a reconnection
    EXPECT_EQ(ReadNow().phase, Phase::WrongPassword);
    client->Stop();
    EXPECT_EQ(camera.Connections(), 2);
    EXPECT_TRUE(output.DecodedFrames().empty());
}

// Basic, as simple cameras ask: sent on the second request, never on the first.
HttpCamera::Answer BasicCamera(const std::string& request, int) {
    // "admin:kept pw" in base64.
    if (request.find("\r\nAuthorization: Basic YWRtaW46a2VwdCBwdw==\r\n") != std::string::npos)
        return {MultipartHead, {Part(Pictures()[2])}, false, false, false};
    return {"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\nContent-Length: 5\r\n\r\nnope!",
            {},
            false,
            false,
            true};
}

TEST_F(HttpCameras, UserWithoutPasswordTakesTheSessionsOrSaysItIsNeeded) {
    MemorySecretStore store;
    SessionSecrets secrets(store);
    client->SetSecrets(&secrets);
    HttpCamera camera{HttpCamera::Chooser(BasicCamera)};
    const std::string url = Url(camera.Port(), "admin@");

    PointAt(url);
    ASSERT_EQ(client->Start(), 1);
    EXPECT_TRUE(WaitPhase(Phase::PasswordNeeded));
    client->Stop();
    EXPECT_EQ(camera.Connections(), 1);

    store.kept[url] = "kept pw";
    PointAt(url);
    ASSERT_EQ(client->Start(), 1);
    EXPECT_TRUE(output.WaitShown(1));
    client->Stop();
    ASSERT_EQ(camera.Connections(), 3);
    EXPECT_EQ(camera.Request(1).find("Authorization"), std::string::npos);
    EXPECT_NE(camera.Request(2).find("Authorization: Basic"), std::string::npos);
}

// The password changed while the camera was away: the try that comes back with it
// (libcurl answers at once with the scheme asked before) reads wrong password and ends
// the tries.
TEST_F(HttpCameras, PasswordRefusedWhileComingBackEndsTheTries) {
    HttpCamera camera{HttpCamera::Chooser([](const std::string& request, int index) {
        HttpCamera::Answer answer = BasicCamera(request, index);
        if (index >= 2)
            answer = BasicCamera("", index);  // refuses every password from now on
        answer.closeAfter = true;
        return answer;
    })};
    PointAt(Url(camera.Port(), "admin:kept%20pw@"));
    ASSERT_EQ(client->Start(), 1);
    ASSERT_TRUE(output.WaitShown(1));
    EXPECT_TRUE(WaitPhase(Phase::WrongPassword, 5s));
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(ReadNow().phase, Phase::WrongPassword);
    client->Stop();
    EXPECT_EQ(camera.Connections(), 3) << "asked, answered, then refused once: no more";
}

// A camera whose stream ends after its pictures, is away for a while (connections
// refused: a 503 here, as a streamer that restarts), and then streams again.
TEST_F(HttpCameras, LostStreamIsAskedAgainOnTheScheduleUntilPicturesCome) {
    std::vector<Clock::time_point> asked;
    std::mutex lock;
    HttpCamera camera{HttpCamera::Chooser([&](const std::string&, int index) {
        {
            std::lock_guard hold(lock);
            asked.push_back(Clock::now());
        }
        if (index == 0)
            return HttpCamera::Answer{MultipartHead, {Part(Pictures()[0])}, false, false, true};
        if (index == 1)
            return HttpCamera::Answer{
                "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n", {}, false, false, true};
        return HttpCamera::Answer{MultipartHead, {Part(Pictures()[1]), Part(Pictures()[2])}, false, false, false};
    })};
    PointAt(Url(camera.Port()));
    ASSERT_EQ(client->Start(), 1);
    ASSERT_TRUE(output.WaitShown(1));
    ASSERT_TRUE(WaitPhase(Phase::Lost));
    const StreamStatus::Reading lost = ReadNow();
    EXPECT_GT(lost.retryIn, 500ms);
    EXPECT_LE(lost.retryIn, 1000ms);
    ASSERT_TRUE(output.WaitShown(3, 10000));
    EXPECT_TRUE(WaitPhase(Phase::Streaming));
    client->Stop();

    std::lock_guard hold(lock);
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_GE(asked[1] - asked[0], 1s);
    EXPECT_LT(asked[1] - asked[0], 1800ms);
    EXPECT_GE(asked[2] - asked[1], 2s) << "the second try waits twice as long";
    EXPECT_LT(asked[2] - asked[1], 2800ms);
    EXPECT_TRUE(DecodedBytes() == std::vector<std::string>({Pictures()[0], Pictures()[1], Pictures()[2]}));
}

TEST_F(HttpCameras, StreamSilentForFiveSecondsIsLostAndARefusalThenEndsTheTries) {
    HttpCamera camera{HttpCamera::Chooser([](const std::string&, int index) {
        if (index == 0)
            return HttpCamera::Answer{MultipartHead, {Part(Pictures()[0])}, false, false, false};  // then silent
        return HttpCamera::Answer{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", {}, false, false, true};
    })};
    PointAt(Url(camera.Port()));
    ASSERT_EQ(client->Start(), 1);
    ASSERT_TRUE(output.WaitShown(1));
    const auto shown = Clock::now();
    ASSERT_TRUE(WaitPhase(Phase::Lost, 8s));
    EXPECT_GE(Clock::now() - shown, ReconnectSchedule::StallLimit - 100ms);
    EXPECT_TRUE(camera.WaitClientClosed(0));
    EXPECT_TRUE(WaitPhase(Phase::HttpStatus, 3s));
    EXPECT_EQ(ReadNow().httpStatus, 404);
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(camera.Connections(), 2) << "a refusal is not asked again";
    EXPECT_EQ(ReadNow().phase, Phase::HttpStatus);
    client->Stop();
}

TEST_F(HttpCameras, StopEndsTheWaitForTheNextTryAtOnce) {
    HttpCamera camera({MultipartHead, {Part(Pictures()[0])}, false, false, true});
    PointAt(Url(camera.Port()));
    ASSERT_EQ(client->Start(), 1);
    ASSERT_TRUE(WaitPhase(Phase::Lost));
    const auto stopping = Clock::now();
    client->Stop();
    EXPECT_LT(Clock::now() - stopping, 200ms);
    EXPECT_EQ(ReadNow().phase, Phase::Off);
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(camera.Connections(), 1);
}

TEST_F(HttpCameras, BlanksAroundAUrlAreNoPartOfItAndAnOverlongOneIsRefused) {
    HttpCamera camera({MultipartHead, {Part(Pictures()[0])}, false, false, false});
    PointAt("  \t" + Url(camera.Port()) + " \t ");
    EXPECT_EQ(std::string(client->HostText()), Url(camera.Port()));
    ASSERT_EQ(client->Start(), 1);
    EXPECT_TRUE(output.WaitShown(1));
    client->Stop();

    PointAt(Url(camera.Port()) + "?" + std::string(CameraClient::UrlBytes, 'x'));
    EXPECT_EQ(client->Start(), 0);
    EXPECT_EQ(ReadNow().phase, Phase::AddressTooLong);
    client->Stop();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(camera.Connections(), 1) << "the cut address is never asked for";
}

}  // namespace
