/*
 * Puts one mutex round the robot model: commands and queries take turns, and both queries first
 * advance the model to the asked time, so even a read moves the robot on.
 */
#include "sim/SharedRobot.h"

SharedRobot::SharedRobot(const World& world)
    : origin(std::chrono::steady_clock::now()), model(world, world.StartPose(), 0.0) {}

// Takes no lock, as it reads only origin, which is const.
double SharedRobot::Now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count();
}

void SharedRobot::Command(WheelSpeeds speeds, double time) {
    std::lock_guard<std::mutex> lock(mutex);
    model.Command(speeds, time);
}

Pose SharedRobot::PoseAt(double time) {
    std::lock_guard<std::mutex> lock(mutex);
    model.AdvanceTo(time);
    return model.CurrentPose();
}

WheelSpeeds SharedRobot::SpeedsAt(double time) {
    std::lock_guard<std::mutex> lock(mutex);
    model.AdvanceTo(time);
    return model.Speeds();
}
