#pragma once
// A differential-drive robot: the first wheel command drives the left side, the second
// the right side. Each command holds until the next one; when none has come for more
// than half a second the robot stops, as a real robot whose link went quiet would.
// Time is given by the caller in seconds, so the model is plain arithmetic: no clock,
// no lock. Walls stop the robot; it slides along a wall it meets at an angle.

#include "sim/CommandDecoder.h"
#include "sim/Pose.h"
#include "sim/World.h"

class RobotModel {
public:
    static constexpr double MaxWheelSpeed = 0.4;   // metres a second at speed 60
    static constexpr double Track = 0.4;           // metres between the two sides
    static constexpr double BodyRadius = 0.2;      // metres
    static constexpr double CommandTimeout = 0.5;  // seconds of silence before it stops
    static constexpr double MaxStep = 0.01;        // seconds per integration step

    RobotModel(const World& world, Pose start, double time);

    // Moves the robot on to time with the speeds in force, then takes the new speeds.
    void Command(WheelSpeeds speeds, double time);
    // Moves the robot on to time. A time earlier than the last one changes nothing.
    void AdvanceTo(double time);

    Pose CurrentPose() const { return pose; }
    // For tests: the speeds in force at the last time given (zero once the commands went
    // quiet), and the integration steps that a wall stopped.
    WheelSpeeds Speeds() const { return speeds; }
    long Bumps() const { return bumps; }

private:
    void Integrate(double duration);
    void Step(double dt);

    const World& world;
    Pose pose;
    WheelSpeeds speeds;
    double stateTime = 0.0;
    double lastCommandTime = 0.0;
    long bumps = 0;
};
