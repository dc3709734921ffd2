// The camera link's record: the phase, the rate over the last two seconds and the stall,
// fed with times of the test's own.
#include "camera/StreamStatus.h"

#include "tests/support/NamedRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Phase = StreamStatus::Phase;
using Clock = StreamStatus::Clock;

const Clock::time_point start{};
Clock::time_point At(int ms) { return start + std::chrono::milliseconds(ms); }

// Pictures every periodMs from firstMs up to and including lastMs.
void Pictures(StreamStatus& status, int firstMs, int lastMs, int periodMs) {
    for (int ms = firstMs; ms <= lastMs; ms += periodMs)
        status.PictureShown(At(ms));
}

// A flood: `perSecond` pictures a second from 0 up to and including lastMs.
void Flood(StreamStatus& status, int perSecond, int lastMs) {
    const std::chrono::nanoseconds period(1'000'000'000 / perSecond);
    for (auto t = std::chrono::nanoseconds(0); t <= std::chrono::milliseconds(lastMs); t += period)
        status.PictureShown(start + t);
}

// 25 a second, each picture up to 3 ms early or late, as a camera's clock and its link
// deliver them.
void Jittery(StreamStatus& status, int lastMs) {
    static const int jitter[] = {3, -2, 0, 1, -3, 2, -1, 3, 0, -2, 1};
    for (int i = 1; 40 * i <= lastMs; ++i)
        status.PictureShown(At(40 * i + jitter[i % 11]));
}

struct Check {
    int atMs;
    Phase phase;
    double rate;
    bool stalled;
    bool notShown = false;
    double within = 1e-9;  // of the rate, as a part of it
};

// Pictures cut every periodMs from firstMs up to lastMs that could not be shown.
void NotShown(StreamStatus& status, int firstMs, int lastMs, int periodMs,
              StreamStatus::NotShownWhy why = StreamStatus::NotShownWhy::ColourSpace) {
    for (int ms = firstMs; ms <= lastMs; ms += periodMs)
        status.PictureNotShown(why, At(ms));
}

struct StatusRow {
    const char* name;
    std::function<void(StreamStatus&)> events;
    std::vector<Check> checks;
};

void PrintTo(const StatusRow& row, std::ostream* out) { *out << row.name; }

class StreamStatusTable : public testing::TestWithParam<StatusRow> {};

TEST_P(StreamStatusTable, ReadsWhatWasRecorded) {
    StreamStatus status;
    GetParam().events(status);
    for (const Check& check : GetParam().checks) {
        SCOPED_TRACE(testing::Message() << "read at " << check.atMs << " ms");
        const StreamStatus::Reading reading = status.Read(At(check.atMs));
        EXPECT_EQ(reading.phase, check.phase);
        EXPECT_NEAR(reading.picturesPerSecond, check.rate, check.within * std::max(check.rate, 1.0));
        EXPECT_EQ(reading.stalled, check.stalled);
        EXPECT_EQ(reading.notShown, check.notShown);
        EXPECT_EQ(StreamStatus::FeedsPictures(reading),
                  check.phase == Phase::Streaming && !check.stalled && !check.notShown);
    }
}

const StatusRow statusRows[] = {
    {"NeverStarted", [](StreamStatus&) {}, {{0, Phase::Off, 0, false}}},
    {"Connecting", [](StreamStatus& s) { s.Connecting(); }, {{5000, Phase::Connecting, 0, false}}},
    // The stream's end means nothing for a connection that was never made.
    {"RefusedStaysRefused",
     [](StreamStatus& s) {
         s.Connecting();
         s.Refused();
         s.StreamEnded();
     },
     {{100, Phase::Refused, 0, false}}},
    // 25 pictures in the two seconds before 4000 ms; 2000 itself is out of the window.
    {"TwelveAndAHalfASecond",
     [](StreamStatus& s) {
         s.Connected(At(0));
         Pictures(s, 80, 4000, 80);
     },
     {{4000, Phase::Streaming, 12.5, false}, {4079, Phase::Streaming, 12.5, false}}},
    // Over the first two seconds the window is not yet full, so the rate rises to its value.
    {"RateRisesOverTheFirstTwoSeconds",
     [](StreamStatus& s) {
         s.Connected(At(0));
         Pictures(s, 100, 1000, 100);
     },
     {{1000, Phase::Streaming, 5.0, false}}},
    {"StalledTwoSecondsAfterTheLastPicture",
     [](StreamStatus& s) {
         s.Connected(At(0));
         Pictures(s, 100, 1000, 100);
     },
     {{2999, Phase::Streaming, 0.5, false}, {3000, Phase::Streaming, 0.0, true}}},
    {"StalledWithoutAnyPicture",
     [](StreamStatus& s) { s.Connected(At(0)); },
     {{1999, Phase::Streaming, 0, false}, {2000, Phase::Streaming, 0, true}}},
    {"EndedWhenTheCameraCloses",
     [](StreamStatus& s) {
         s.Connected(At(0));
         Pictures(s, 100, 500, 100);
         s.StreamEnded();
     },
     {{600, Phase::Ended, 0, false}, {9000, Phase::Ended, 0, false}}},
    // Floods: the true rate, never the ring's limit.
    {"AThousandASecond",
     [](StreamStatus& s) {
         s.Connected(At(0));
         Flood(s, 1000, 4000);
     },
     {{4000, Phase::Streaming, 1000, false}, {4003, Phase::Streaming, 1000, false, false, 2e-3}}},
    {"FiveThousandASecond",
     [](StreamStatus& s) {
         s.Connected(At(0));
         Flood(s, 5000, 4000);
     },
     {{4000, Phase::Streaming, 5000, false}, {4001, Phase::Streaming, 5000, false, false, 1e-3}}},
    // A flood that stops: the rate falls with the time since its first picture in the window.
    {"FloodThatStopped",
     [](StreamStatus& s) {
         s.Connected(At(0));
         Flood(s, 5000, 3000);
     },
     {{4000, Phase::Streaming, 5000.0 / 2, false, false, 1e-3}}},
    // The rate over the pictures' own times does not follow when it is read, nor a few
    // milliseconds of jitter beyond the line's last digit.
    {"JitterWithinATenth",
     [](StreamStatus& s) {
         s.Connected(At(0));
         Jittery(s, 6000);
     },
     {{4000, Phase::Streaming, 25, false, false, 0.004},
      {4013, Phase::Streaming, 25, false, false, 0.004},
      {4031, Phase::Streaming, 25, false, false, 0.004},
      {5517, Phase::Streaming, 25, false, false, 0.004}}},
    // Pictures that stop: the rate falls from the moment they do, to the 25 pictures left
    // in the window over the 1.96 s from the first of them.
    {"FallsWhenPicturesStop",
     [](StreamStatus& s) {
         s.Connected(At(0));
         Pictures(s, 40, 4000, 40);
     },
     {{4000, Phase::Streaming, 25, false}, {5000, Phase::Streaming, 25 / 1.96, false}}},
    // A new connection starts from nothing: the last one's pictures do not count.
    {"StopThenStartForgetsThePictures",
     [](StreamStatus& s) {
         s.Connected(At(0));
         Pictures(s, 100, 1000, 100);
         s.Stopped();
         s.Connecting();
         s.Connected(At(1100));
     },
     {{1200, Phase::Streaming, 0, false}}},
    // Pictures that come and are not shown count for no rate; once none was shown for the
    // stall time they are the reason, not a stall.
    {"PicturesNotShownCountNoRate",
     [](StreamStatus& s) {
         s.Connected(At(0));
         NotShown(s, 100, 5000, 100);
     },
     {{1999, Phase::Streaming, 0, false},
      {2000, Phase::Streaming, 0, false, true},
      {5000, Phase::Streaming, 0, false, true}}},
    {"ShownAmongNotShownCountAlone",
     [](StreamStatus& s) {
         s.Connected(At(0));
         Pictures(s, 200, 4000, 200);
         NotShown(s, 100, 4000, 200);
     },
     {{4000, Phase::Streaming, 5.0, false}}},
    // When they stop coming too, the camera is stalled.
    {"NotShownThenSilentIsStalled",
     [](StreamStatus& s) {
         s.Connected(At(0));
         NotShown(s, 100, 1000, 100);
     },
     {{2500, Phase::Streaming, 0, false, true}, {3000, Phase::Streaming, 0, true}}},
    // A new connection forgets them.
    {"NotShownForgottenByTheNextConnection",
     [](StreamStatus& s) {
         s.Connected(At(0));
         NotShown(s, 100, 3000, 100);
         s.Connected(At(3000));
     },
     {{4000, Phase::Streaming, 0, false}}},
    {"StoppedIsOff",
     [](StreamStatus& s) {
         s.Connected(At(0));
         s.StreamEnded();
         s.Stopped();
     },
     {{100, Phase::Off, 0, false}}},
};

INSTANTIATE_TEST_SUITE_P(Rows, StreamStatusTable, testing::ValuesIn(statusRows), RowName());

}  // namespace
