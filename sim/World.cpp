/*
 * Answers questions about a fixed room from one constant text grid. CellAt is the single way into
 * the grid, and Blocks reaches it through IsWall, so both share its rule for places outside. The
 * floor colour is worked out from the position alone.
 */
#include "sim/World.h"

#include <algorithm>
#include <cmath>

namespace {
// Drawn as seen from above with north up: the first text row is the northernmost.
constexpr const char* Layout[World::Rows] = {
    "############", "#..........#", "#.YY....R..#", "#.YY.......#", "#..........#", "#.......BB.#",
    "#.......BB.#", "#..........#", "#..G.......#", "#..G....R..#", "#..........#", "############",
};
}  // namespace

char World::CellAt(int column, int row) const {
    if (column < 0 || column >= Columns || row < 0 || row >= Rows)
        return '#';
    // Rows count up to the north but the text starts there, so the index is flipped: row 5 reads
    // Layout[6].
    return Layout[Rows - 1 - row][column];
}

int World::Blocks(double x, double y, double radius) const {
    const int firstColumn = static_cast<int>(std::floor(x - radius));
    const int lastColumn = static_cast<int>(std::floor(x + radius));
    const int firstRow = static_cast<int>(std::floor(y - radius));
    const int lastRow = static_cast<int>(std::floor(y + radius));
    // Looks only at cells under the disc's bounding square. With x 1.2, y 5.5 and radius 0.25 that
    // is columns 0 and 1 of row 5; the wall in column 0 is 0.2 away, and 0.04 is below 0.0625, so
    // it blocks. A distance equal to the radius does not.
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = firstColumn; column <= lastColumn; ++column) {
            if (!IsWall(column, row))
                continue;
            // Distance from the centre to the nearest point of the cell's square.
            const double dx = x - std::clamp(x, double(column), double(column + 1));
            const double dy = y - std::clamp(y, double(row), double(row + 1));
            if (dx * dx + dy * dy < radius * radius)
                return 1;
        }
    }
    return 0;
}

Rgb World::WallColour(char cell) const {
    switch (cell) {
    case 'R': return Rgb{200, 40, 40};
    case 'G': return Rgb{40, 170, 60};
    case 'B': return Rgb{40, 80, 210};
    case 'Y': return Rgb{220, 200, 40};
    default: return Rgb{150, 110, 80};
    }
}

Rgb World::FloorColour(double x, double y) const {
    const double fx = x - std::floor(x);
    const double fy = y - std::floor(y);
    if (fx < 0.04 || fy < 0.04)
        return Rgb{60, 60, 70};
    // Tiles alternate by the parity of their half-metre indices: (2.6, 5.3) gives 5 + 10 = 15,
    // which is odd and so light.
    const bool light = ((static_cast<int>(std::floor(x * 2)) + static_cast<int>(std::floor(y * 2))) & 1) != 0;
    return light ? Rgb{150, 150, 140} : Rgb{110, 110, 105};
}
