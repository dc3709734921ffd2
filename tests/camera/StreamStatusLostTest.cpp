// The status of a lost camera and of an answer that is no stream: what the reading says.
#include "camera/StreamStatus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;
using Clock = StreamStatus::Clock;
using Phase = StreamStatus::Phase;

TEST(StreamStatusLost, CountsDownToTheTryAndStartsTheRateOverWhenBack) {
    StreamStatus status;
    const Clock::time_point t0 = Clock::now();
    status.Connected(t0);
    status.PictureShown(t0 + 100ms);
    status.Lost(t0 + 4100ms);
    StreamStatus::Reading reading = status.Read(t0 + 200ms);
    EXPECT_EQ(reading.phase, Phase::Lost);
    EXPECT_EQ(reading.retryIn, 3900ms);
    EXPECT_EQ(reading.picturesPerSecond, 0.0);
    EXPECT_EQ(status.Read(t0 + 5s).retryIn, 0ms) << "the try is under way";
    status.Connected(t0 + 6s);
    status.PictureShown(t0 + 6s);
    reading = status.Read(t0 + 6s);
    EXPECT_EQ(reading.phase, Phase::Streaming);
    EXPECT_EQ(reading.picturesPerSecond, 0.5) << "one picture in the window, none from before the loss";
}

TEST(StreamStatusLost, AnAnswersTypeReachesTheScreenPrintableAndShort) {
    StreamStatus status;
    status.NotMjpeg("text/html\r\n\x1b[31m");
    EXPECT_EQ(status.Read(Clock::now()).answerType, "text/html???[31m");
    status.NotMjpeg(std::string(200, 'x'));
    EXPECT_EQ(status.Read(Clock::now()).answerType.size(), StreamStatus::MaxAnswerTypeBytes);
    status.AnswerRefused(Phase::BadAnswer);
    EXPECT_EQ(status.Read(Clock::now()).answerType, "") << "only while not MJPEG";
}

}  // namespace
