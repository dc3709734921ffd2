// The camera link's record: the phase, the rate over the last two seconds and the stall,
// fed with times of the test's own.
#include "camera/StreamStatus.h"

#include "tests/support/NamedRows.h"

#include <gtest/gtest.h>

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

struct Check {
    int atMs;
    Phase phase;
    double rate;
    bool stalled;
    bool notShown = false;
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
        EXPECT_DOUBLE_EQ(reading.picturesPerSecond, check.rate);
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
    // The ring holds the newest pictures only; the rate is then its limit, never garbage.
    {"MorePicturesThanTheRingHolds",
     [](StreamStatus& s) {
         s.Connected(At(0));
         Pictures(s, 1, 1999, 1);
     },
     {{1999, Phase::Streaming, StreamStatus::MaxTimesKept / 2.0, false}}},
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
