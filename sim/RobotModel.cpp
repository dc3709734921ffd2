/*
 * Carries the pose forward in small steps to the time the caller gives. Command first moves the
 * robot up to its own time under the old speeds, so new speeds never act on time already past.
 */
#include "sim/RobotModel.h"

#include <algorithm>
#include <cmath>

RobotModel::RobotModel(const World& world, Pose start, double time)
    : world(world), pose(start), stateTime(time), lastCommandTime(time) {}

void RobotModel::Command(WheelSpeeds newSpeeds, double time) {
    AdvanceTo(time);
    speeds = newSpeeds;
    // A command with an older time counts from stateTime, so it still holds for the full timeout.
    lastCommandTime = std::max(time, stateTime);
}

void RobotModel::AdvanceTo(double time) {
    if (time <= stateTime)
        return;
    // Motion ends when the command expires: after a command at 2.0, a call for 3.0 drives only
    // until 2.5.
    const double driveUntil = std::min(time, lastCommandTime + CommandTimeout);
    if (driveUntil > stateTime)
        Integrate(driveUntil - stateTime);
    if (time > lastCommandTime + CommandTimeout)
        speeds = WheelSpeeds{};
    stateTime = time;
}

void RobotModel::Integrate(double duration) {
    if (speeds.first == 0 && speeds.second == 0)
        return;
    // Rounding up keeps dt within MaxStep: 0.025 s gives 3 steps of about 0.0083 s.
    const int steps = static_cast<int>(std::ceil(duration / MaxStep));
    const double dt = duration / steps;
    for (int i = 0; i < steps; ++i)
        Step(dt);
}

void RobotModel::Step(double dt) {
    const double left = speeds.first * MaxWheelSpeed / MaxWheelCommandSpeed;
    const double right = speeds.second * MaxWheelSpeed / MaxWheelCommandSpeed;
    const double forward = (left + right) / 2.0;
    // Speeds 30 and 60 give 0.2 and 0.4 m/s, so the robot moves at 0.3 m/s and turns left at 0.5
    // rad/s.
    const double turn = (right - left) / Track;
    // Midpoint heading: close enough to the true arc for steps of 10 ms.
    const double middle = pose.heading + turn * dt / 2.0;
    const double nx = pose.x + forward * std::cos(middle) * dt;
    const double ny = pose.y + forward * std::sin(middle) * dt;
    // Wraps the heading into -pi to pi. It changes even when a wall blocks the move, so a stuck
    // robot can still turn away.
    pose.heading = std::remainder(pose.heading + turn * dt, 2.0 * M_PI);

    if (!world.Blocks(nx, ny, BodyRadius)) {
        pose.x = nx;
        pose.y = ny;
        return;
    }
    // Tries the x part of the move alone, then the y part; in a corner both fail and the position
    // stays.
    ++bumps;
    if (!world.Blocks(nx, pose.y, BodyRadius))
        pose.x = nx;
    else if (!world.Blocks(pose.x, ny, BodyRadius))
        pose.y = ny;
}
