// The status line's text for each state of the two links.
#include "app/StatusLine.h"

#include "tests/support/NamedRows.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using LinkState = RobotDrive::LinkState;
using Phase = StreamStatus::Phase;

struct LineRow {
    const char* name;
    LinkState robot;
    StreamStatus::Reading camera;
    const char16_t* text;
};

void PrintTo(const LineRow& row, std::ostream* out) { *out << row.name; }

class StatusLineTable : public testing::TestWithParam<LineRow> {};

TEST_P(StatusLineTable, ReadsRobotThenCamera) {
    EXPECT_EQ(StatusLine::Text(GetParam().robot, GetParam().camera).str(), std::u16string(GetParam().text));
}

const LineRow lineRows[] = {
    {"BothOff", LinkState::Off, {Phase::Off, 0, false}, u"Robot: off   Camera: off"},
    {"Connecting", LinkState::Connecting, {Phase::Connecting, 0, false}, u"Robot: connecting   Camera: connecting"},
    {"SendingAndARate", LinkState::Sending, {Phase::Streaming, 12.5, false}, u"Robot: sending   Camera: 12.5 fps"},
    {"RateOfOneDecimal", LinkState::Sending, {Phase::Streaming, 24.0, false}, u"Robot: sending   Camera: 24.0 fps"},
    {"NoPictureYet", LinkState::Sending, {Phase::Streaming, 0, false}, u"Robot: sending   Camera: 0.0 fps"},
    {"FailedConnectionIsOff", LinkState::Failed, {Phase::Refused, 0, false}, u"Robot: off   Camera: refused"},
    {"LostAndStalled", LinkState::Lost, {Phase::Streaming, 0.5, true}, u"Robot: lost   Camera: stalled"},
    {"Ended", LinkState::Lost, {Phase::Ended, 0, false}, u"Robot: lost   Camera: ended"},
    {"HttpStatus", LinkState::Off, {Phase::HttpStatus, 0, false, false, 404}, u"Robot: off   Camera: HTTP 404"},
    {"NotMjpeg", LinkState::Off, {Phase::NotMjpeg, 0, false}, u"Robot: off   Camera: not MJPEG"},
    {"BadAnswer", LinkState::Off, {Phase::BadAnswer, 0, false}, u"Robot: off   Camera: bad answer"},
    {"NoPasswordSupport", LinkState::Off, {Phase::NoPasswordSupport, 0, false}, u"Robot: off   Camera: no password support"},
    {"UnrecognisedOverStalled", LinkState::Sending, {Phase::Streaming, 0, true, true},
     u"Robot: sending   Camera: unrecognised stream"},
};

INSTANTIATE_TEST_SUITE_P(Rows, StatusLineTable, testing::ValuesIn(lineRows), RowName());

}  // namespace
