// The status line's text for each state of the two links, which of its two parts tell
// of a failure, and its tooltip.
#include "app/StatusLine.h"

#include "tests/support/NamedRows.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using LinkState = RobotDrive::LinkState;
using Phase = StreamStatus::Phase;

// One state of both links and the text it should give. The alert flags default to false and the
// failure to None, so the rows for healthy links leave them out.
struct LineRow {
    const char* name;
    LinkState robot;
    StreamStatus::Reading camera;
    const char16_t* text;
    bool robotAlert = false;
    bool cameraAlert = false;
    ConnectFailure robotFailure = ConnectFailure::None;
};

// Lets GoogleTest print a row by its name instead of its bytes.
void PrintTo(const LineRow& row, std::ostream* out) { *out << row.name; }

class StatusLineTable : public testing::TestWithParam<LineRow> {};

TEST_P(StatusLineTable, ReadsRobotThenCamera) {
    const LineRow& row = GetParam();
    const std::vector<TextRun> runs = StatusLine::Runs(row.robot, row.camera, row.robotFailure);
    // Stops here on a wrong count, because the checks below index both runs.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].text.str() + runs[1].text.str(), std::u16string(row.text));
    // rfind with position 0 can match at the very start alone, so this asks whether the text
    // begins with the prefix.
    EXPECT_EQ(runs[0].text.str().rfind(u"Robot: ", 0), 0u);
    // The three spaces between the parts belong to the camera's run; a caller that joins the runs
    // adds none of its own.
    EXPECT_EQ(runs[1].text.str().rfind(u"   Camera: ", 0), 0u);
    EXPECT_EQ(runs[0].alert, row.robotAlert);
    EXPECT_EQ(runs[1].alert, row.cameraAlert);
}

const LineRow lineRows[] = {
    {"BothOff", LinkState::Off, {Phase::Off, 0, false}, u"Robot: off   Camera: off"},
    {"Connecting", LinkState::Connecting, {Phase::Connecting, 0, false}, u"Robot: connecting   Camera: connecting"},
    {"SendingAndARate", LinkState::Sending, {Phase::Streaming, 12.5, false}, u"Robot: sending   Camera: 12.5 fps"},
    {"RateOfOneDecimal", LinkState::Sending, {Phase::Streaming, 24.0, false}, u"Robot: sending   Camera: 24.0 fps"},
    {"NoPictureYet", LinkState::Sending, {Phase::Streaming, 0, false}, u"Robot: sending   Camera: 0.0 fps"},
    {"BothRefused",
     LinkState::Failed,
     {Phase::Refused, 0, false},
     u"Robot: refused   Camera: refused",
     true,
     true,
     ConnectFailure::Refused},
    {"BothTimedOut",
     LinkState::Failed,
     {Phase::Refused, 0, false, ConnectFailure::TimedOut},
     u"Robot: timed out   Camera: timed out",
     true,
     true,
     ConnectFailure::TimedOut},
    {"NoSuchHost",
     LinkState::Failed,
     {Phase::Refused, 0, false, ConnectFailure::NoSuchHost},
     u"Robot: no such host   Camera: no such host",
     true,
     true,
     ConnectFailure::NoSuchHost},
    {"PortOutOfRange",
     LinkState::Failed,
     {Phase::Refused, 0, false, ConnectFailure::PortOutOfRange},
     u"Robot: port out of range   Camera: port out of range",
     true,
     true,
     ConnectFailure::PortOutOfRange},
    {"OtherFailures",
     LinkState::Failed,
     {Phase::Refused, 0, false, ConnectFailure::Other},
     u"Robot: unreachable   Camera: failed",
     true,
     true,
     ConnectFailure::Unreachable},
    // After ComOFF the failure is history: the link is off.
    {"OffAfterAFailure",
     LinkState::Off,
     {Phase::Off, 0, false},
     u"Robot: off   Camera: off",
     false,
     false,
     ConnectFailure::TimedOut},
    {"LostAndStalled", LinkState::Lost, {Phase::Streaming, 0.5, true}, u"Robot: lost   Camera: stalled", true, true},
    {"Ended", LinkState::Lost, {Phase::Ended, 0, false}, u"Robot: lost   Camera: ended", true, true},
    {"SendingAndEnded", LinkState::Sending, {Phase::Ended, 0, false}, u"Robot: sending   Camera: ended", false, true},
    {"HttpStatus",
     LinkState::Off,
     {Phase::HttpStatus, 0, false, ConnectFailure::Refused, false, 404},
     u"Robot: off   Camera: HTTP 404",
     false,
     true},
    {"NotMjpeg", LinkState::Off, {Phase::NotMjpeg, 0, false}, u"Robot: off   Camera: not MJPEG", false, true},
    {"BadAnswer", LinkState::Off, {Phase::BadAnswer, 0, false}, u"Robot: off   Camera: bad answer", false, true},
    {"NoPasswordSupport",
     LinkState::Off,
     {Phase::NoPasswordSupport, 0, false},
     u"Robot: off   Camera: no password support",
     false,
     true},
    // Pictures that come and cannot be shown say why, in place of a rate or a stall.
    {"PicturesNotShownTooLarge",
     LinkState::Sending,
     {Phase::Streaming, 0, false, ConnectFailure::Refused, false, 0, true, StreamStatus::NotShownWhy::TooLarge},
     u"Robot: sending   Camera: pictures not shown (too large)",
     false,
     true},
    {"PicturesNotShownColourSpace",
     LinkState::Sending,
     {Phase::Streaming, 0, false, ConnectFailure::Refused, false, 0, true, StreamStatus::NotShownWhy::ColourSpace},
     u"Robot: sending   Camera: pictures not shown (colour space)",
     false,
     true},
    {"PicturesNotShownUndecodable",
     LinkState::Sending,
     {Phase::Streaming, 0, false, ConnectFailure::Refused, false, 0, true, StreamStatus::NotShownWhy::Undecodable},
     u"Robot: sending   Camera: pictures not shown (cannot decode)",
     false,
     true},
    {"UnrecognisedOverStalled",
     LinkState::Sending,
     {Phase::Streaming, 0, true, ConnectFailure::Refused, true},
     u"Robot: sending   Camera: unrecognised stream",
     false,
     true},
    {"NotMjpegNamesTheType",
     LinkState::Off,
     {.phase = Phase::NotMjpeg, .answerType = "text/html"},
     u"Robot: off   Camera: not MJPEG (text/html)",
     false,
     true},
    {"PasswordNeeded", LinkState::Off, {Phase::PasswordNeeded}, u"Robot: off   Camera: password needed", false, true},
    {"WrongPassword", LinkState::Off, {Phase::WrongPassword}, u"Robot: off   Camera: wrong password", false, true},
    {"AddressTooLong", LinkState::Off, {Phase::AddressTooLong}, u"Robot: off   Camera: address too long", false, true},
    // The count is whole seconds rounded up, so it never reads 0 before the try.
    {"LostCountsDown",
     LinkState::Off,
     {.phase = Phase::Lost, .retryIn = std::chrono::milliseconds(3001)},
     u"Robot: off   Camera: lost, again in 4 s",
     false,
     true},
    {"LostLastMillisecond",
     LinkState::Off,
     {.phase = Phase::Lost, .retryIn = std::chrono::milliseconds(1)},
     u"Robot: off   Camera: lost, again in 1 s",
     false,
     true},
    {"LostTryingNow", LinkState::Off, {Phase::Lost}, u"Robot: off   Camera: lost, trying again", false, true},
    // The RTSP road's own refusals.
    {"RtspStatus",
     LinkState::Off,
     {.phase = Phase::RtspStatus, .rtspStatus = 454},
     u"Robot: off   Camera: RTSP 454",
     false,
     true},
    {"NoVideo", LinkState::Off, {Phase::NoVideo}, u"Robot: off   Camera: no video", false, true},
    {"CodecNotSupported",
     LinkState::Off,
     {.phase = Phase::CodecNotSupported, .codec = {"mpeg4"}},
     u"Robot: off   Camera: codec mpeg4 not supported",
     false,
     true},
};

INSTANTIATE_TEST_SUITE_P(Rows, StatusLineTable, testing::ValuesIn(lineRows), RowName());

TEST(StatusLineToolTip, NamesBothAddressesThenTheLastFailure) {
    const LinkAddress robot{u"127.0.0.1", 15000};
    const LinkAddress camera{u"camera.test", 99999};
    EXPECT_EQ(StatusLine::ToolTip(robot, camera, std::nullopt).str(),
              u"Robot at 127.0.0.1:15000\nCamera at camera.test:99999 (port out of range)");
    EXPECT_EQ(
        StatusLine::ToolTip(robot, camera, StatusLine::Failure{"Robot", {u"robot.test", 1}, ConnectFailure::TimedOut})
            .str(),
        u"Robot at 127.0.0.1:15000\nCamera at camera.test:99999 (port out of range)\n"
        u"Last failure: Robot at robot.test:1: timed out");
    // A camera URL is named as it stands, its port not added.
    EXPECT_EQ(AddressText({u"HTTP://127.0.0.1:8080/video.mjpg", 80}).str(), u"HTTP://127.0.0.1:8080/video.mjpg");
    EXPECT_EQ(AddressText({u"127.0.0.1", 0}).str(), u"127.0.0.1:0 (port out of range)");
    EXPECT_EQ(AddressText({u"127.0.0.1", -1}, false).str(), u"127.0.0.1:-1");
    // So is an RTSP camera's, its password never shown.
    EXPECT_EQ(AddressText({u"RTSP://cam.test:8554/live", 554}).str(), u"RTSP://cam.test:8554/live");
    EXPECT_EQ(AddressText({u"rtsp://admin:s3cret@cam.test/live", 554}).str(), u"rtsp://admin@cam.test/live");
}

}  // namespace
