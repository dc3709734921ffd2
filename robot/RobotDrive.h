#pragma once
// The robot drive: the pen steering model, which turns pen positions on the console
// window into two wheel speeds and two WheelCommand bytes. The console calls the pen
// operations on its own thread; the command bytes are atomics so that a sender on
// another thread always reads each byte whole.

#include "robot/WheelCommand.h"

#include <atomic>
#include <cstdint>
#include <utility>

// The pair of numbers that a pen operation gives back for the read-outs.
using SteeringPair = std::pair<std::int32_t, std::int32_t>;

struct PenPosition {
    int x;
    int y;
};

class RobotDrive {
public:
    static constexpr PenPosition PenCentre{120, 120};
    static constexpr int OffsetLimit = 70;
    static constexpr int DeadZone = 10;
    static constexpr int SpeedLimit = 60;

    RobotDrive() = default;
    RobotDrive(const RobotDrive&) = delete;
    RobotDrive& operator=(const RobotDrive&) = delete;
    virtual ~RobotDrive() = default;

    SteeringPair PenDown(int x, int y);
    // With the pen up, a move changes nothing and echoes its own position.
    SteeringPair PenMove(int x, int y);
    // The position is ignored: lifting the pen always stops both sides.
    SteeringPair PenUp(int x, int y);

    // Rewrites both speeds and both commands from the position alone.
    void UpdateSteering(int x, int y);

    bool IsPenDown() const { return penDown != 0; }
    std::int32_t FirstSpeed() const { return firstSpeed; }
    std::int32_t SecondSpeed() const { return secondSpeed; }
    WheelCommand FirstCommand() const { return firstCommand.load(std::memory_order_relaxed); }
    WheelCommand SecondCommand() const { return secondCommand.load(std::memory_order_relaxed); }

private:
    std::int32_t penDown = 0;
    std::int32_t firstSpeed = 0;
    std::int32_t secondSpeed = 0;
    // Read by the sender thread; each byte is written whole, the first one first.
    std::atomic<WheelCommand> firstCommand{0x00};
    std::atomic<WheelCommand> secondCommand{0x00};
};
