#include "camera/ReconnectSchedule.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

TEST(ReconnectSchedule, DoublesFromOneSecondToTenAndStaysThereUntilRestarted) {
    ReconnectSchedule schedule;
    for (const auto expected : {1s, 2s, 4s, 8s, 10s, 10s, 10s})
        EXPECT_EQ(schedule.Next(), expected);
    EXPECT_EQ(schedule.Attempts(), 7);
    for (int i = 0; i < 5000; ++i)
        schedule.Next();
    EXPECT_EQ(schedule.Next(), 10s) << "no overflow after hours of tries";
    schedule.Restart();
    EXPECT_EQ(schedule.Next(), 1s);
    EXPECT_EQ(ReconnectSchedule::DelayOf(-1), 1s);
}

}  // namespace
