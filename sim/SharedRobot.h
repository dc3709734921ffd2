#pragma once
// The one simulated robot that the robot server drives and the camera looks out of.
// It wraps the robot model with a lock and a clock: times are seconds since the
// simulator started, read from the monotonic clock.

#include "sim/RobotModel.h"

#include <chrono>
#include <mutex>

class SharedRobot {
public:
    explicit SharedRobot(const World& world);

    // Seconds since this object was made.
    double Now() const;
    // Applies a valid message that arrived at time.
    void Command(WheelSpeeds speeds, double time);
    // The pose at time (moving the robot on to then).
    Pose PoseAt(double time);
    // For tests: the speeds in force at time, as the robot server's messages left them
    // (zero once the commands went quiet).
    WheelSpeeds SpeedsAt(double time);

private:
    const std::chrono::steady_clock::time_point origin;
    std::mutex mutex;
    RobotModel model;
};
