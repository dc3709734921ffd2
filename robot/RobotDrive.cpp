#include "robot/RobotDrive.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Limits an offset to the range that counts, removes the dead zone and closes the
// gap it leaves, so that the offset runs from -60 to 60 with no jump at the zone's edge.
int ShapeOffset(int offset) {
    offset = std::clamp(offset, -RobotDrive::OffsetLimit, RobotDrive::OffsetLimit);
    if (offset > -RobotDrive::DeadZone && offset < RobotDrive::DeadZone)
        return 0;
    if (offset <= -RobotDrive::DeadZone)
        offset += RobotDrive::DeadZone;
    if (offset >= RobotDrive::DeadZone)
        offset -= RobotDrive::DeadZone;
    return offset;
}

}  // namespace

SteeringPair RobotDrive::PenDown(int x, int y) {
    penDown = 1;
    UpdateSteering(x, y);
    return {firstSpeed, secondSpeed};
}

SteeringPair RobotDrive::PenMove(int x, int y) {
    if (penDown == 0)
        return {x, y};
    UpdateSteering(x, y);
    return {firstSpeed, secondSpeed};
}

SteeringPair RobotDrive::PenUp(int /*x*/, int /*y*/) {
    penDown = 0;
    UpdateSteering(PenCentre.x, PenCentre.y);
    return {firstSpeed, secondSpeed};
}

void RobotDrive::UpdateSteering(int x, int y) {
    const int dx = ShapeOffset(x - PenCentre.x);
    const int dy = ShapeOffset(PenCentre.y - y);

    const int m = std::abs(dy);
    int first = std::min(std::abs(m + dx), SpeedLimit);
    int second = std::min(std::abs(m - dx), SpeedLimit);
    int firstByte = 0;
    int secondByte = 0;

    if (dy != 0) {
        // Further to the side than ahead or behind: the inner side stands still
        // rather than crawling in the same direction as the outer one.
        if (dx > m)
            second = 0;
        if (dx < -m)
            first = 0;
        const int direction = dy > 0 ? ForwardBit : 0;
        firstByte = first + direction;
        secondByte = second + direction;
    } else if (dx > 0) {
        // Turning on the spot to the right: the sides run in opposite directions.
        first = second = dx;
        firstByte = first + ForwardBit;
        secondByte = second;
    } else if (dx < 0) {
        first = second = -dx;
        firstByte = first;
        secondByte = second + ForwardBit;
    } else {
        first = second = 0;
    }

    firstSpeed = first;
    secondSpeed = second;
    firstCommand.store(static_cast<WheelCommand>(firstByte), std::memory_order_relaxed);
    secondCommand.store(static_cast<WheelCommand>(secondByte), std::memory_order_relaxed);
}
