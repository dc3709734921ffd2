#pragma once
// The simulated room: a grid of 1-metre cells, each open floor or a wall block, with
// outer walls all round and a few coloured blocks inside. It answers what the robot
// model and the renderer ask (is this cell a wall, does a round body fit here, which
// colour is this wall or this bit of floor); it holds no robot state.

#include "sim/Pose.h"

#include <cstdint>

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
};

class World {
public:
    static constexpr int Columns = 12;
    static constexpr int Rows = 12;

    // The cell's kind: '.' floor, otherwise a wall letter. Outside the grid is wall.
    char CellAt(int column, int row) const;
    bool IsWall(int column, int row) const { return CellAt(column, row) != '.'; }

    // 1 when a disc of this radius centred at (x, y) touches a wall cell.
    int Blocks(double x, double y, double radius) const;

    Rgb WallColour(char cell) const;
    // A checked floor of half-metre tiles with a darker line every metre, so that
    // moving over it changes the picture even where no wall is near.
    Rgb FloorColour(double x, double y) const;

    // In the open, looking east at a blue block about five metres away.
    Pose StartPose() const { return Pose{2.5, 5.5, 0.0}; }
};
