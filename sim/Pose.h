#pragma once
// Where the robot stands in the world: metres, and the heading in radians counted
// anticlockwise from the +x axis (x east, y north).

struct Pose {
    double x = 0.0;
    double y = 0.0;
    double heading = 0.0;
};
