#include "sim/SceneRenderer.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int Horizon = SceneRenderer::Height / 2;
// Half the screen width over the focal length: a field of view of about 66 degrees.
constexpr double PlaneHalfWidth = 0.66;
// The camera sits half way up the 1-metre walls.
constexpr double EyeHeight = 0.5;
constexpr double FogDistance = 14.0;
constexpr int MapCell = 5;
constexpr int MapLeft = 4;
constexpr int MapTop = 4;

void Put(std::uint8_t* rgb, int x, int y, Rgb colour) {
    std::uint8_t* p = rgb + (std::size_t(y) * SceneRenderer::Width + x) * 3;
    p[0] = colour.r;
    p[1] = colour.g;
    p[2] = colour.b;
}

Rgb Shade(Rgb colour, double factor) {
    factor = std::clamp(factor, 0.0, 1.0);
    return Rgb{std::uint8_t(colour.r * factor), std::uint8_t(colour.g * factor), std::uint8_t(colour.b * factor)};
}

double Fog(double distance) { return 1.0 - 0.75 * std::min(distance / FogDistance, 1.0); }
}  // namespace

void SceneRenderer::Render(const Pose& pose, std::uint8_t* rgb) const {
    DrawFloorAndSky(pose, rgb);
    DrawWalls(pose, rgb);
    DrawMap(pose, rgb);
}

void SceneRenderer::DrawFloorAndSky(const Pose& pose, std::uint8_t* rgb) const {
    const double dirX = std::cos(pose.heading), dirY = std::sin(pose.heading);
    // The camera plane points to the right of the heading.
    const double planeX = dirY * PlaneHalfWidth, planeY = -dirX * PlaneHalfWidth;
    for (int y = 0; y < Horizon; ++y) {
        const std::uint8_t level = std::uint8_t(120 + 100 * y / Horizon);
        for (int x = 0; x < Width; ++x)
            Put(rgb, x, y, Rgb{std::uint8_t(level / 2), std::uint8_t(level * 3 / 4), level});
    }
    for (int y = Horizon; y < Height; ++y) {
        // Distance along the view axis to the floor seen by this row.
        const double rowDistance = EyeHeight * Height / (y - Horizon + 0.5);
        const double leftX = dirX - planeX, leftY = dirY - planeY;
        const double stepX = 2.0 * planeX * rowDistance / Width;
        const double stepY = 2.0 * planeY * rowDistance / Width;
        double floorX = pose.x + rowDistance * leftX + stepX / 2;
        double floorY = pose.y + rowDistance * leftY + stepY / 2;
        const double fog = Fog(rowDistance);
        for (int x = 0; x < Width; ++x) {
            Put(rgb, x, y, Shade(world.FloorColour(floorX, floorY), fog));
            floorX += stepX;
            floorY += stepY;
        }
    }
}

void SceneRenderer::DrawWalls(const Pose& pose, std::uint8_t* rgb) const {
    const double dirX = std::cos(pose.heading), dirY = std::sin(pose.heading);
    const double planeX = dirY * PlaneHalfWidth, planeY = -dirX * PlaneHalfWidth;
    for (int x = 0; x < Width; ++x) {
        const double cameraX = 2.0 * (x + 0.5) / Width - 1.0;
        const double rayX = dirX + planeX * cameraX, rayY = dirY + planeY * cameraX;
        int column = int(std::floor(pose.x)), row = int(std::floor(pose.y));
        const double deltaX = rayX == 0 ? 1e30 : std::abs(1.0 / rayX);
        const double deltaY = rayY == 0 ? 1e30 : std::abs(1.0 / rayY);
        const int stepColumn = rayX < 0 ? -1 : 1, stepRow = rayY < 0 ? -1 : 1;
        double sideX = rayX < 0 ? (pose.x - column) * deltaX : (column + 1.0 - pose.x) * deltaX;
        double sideY = rayY < 0 ? (pose.y - row) * deltaY : (row + 1.0 - pose.y) * deltaY;
        bool alongY = false;
        // The room is closed, so a ray meets a wall within Columns + Rows cells.
        for (int i = 0; i < World::Columns + World::Rows && !world.IsWall(column, row); ++i) {
            if (sideX < sideY) {
                sideX += deltaX;
                column += stepColumn;
                alongY = false;
            } else {
                sideY += deltaY;
                row += stepRow;
                alongY = true;
            }
        }
        // Distance to the wall measured along the view axis, so walls stay straight.
        const double distance = std::max(alongY ? sideY - deltaY : sideX - deltaX, 1e-3);
        const double hitAlong = alongY ? pose.x + distance * rayX : pose.y + distance * rayY;
        const double within = hitAlong - std::floor(hitAlong);
        double factor = Fog(distance) * (alongY ? 0.75 : 1.0);
        // A dark seam at each metre of wall shows how far away and how wide a wall is.
        if (within < 0.03 || within > 0.97)
            factor *= 0.5;
        const Rgb colour = Shade(world.WallColour(world.CellAt(column, row)), factor);
        const int half = int(Height / distance / 2.0 * (2.0 * EyeHeight));
        const int top = std::max(Horizon - half, 0), bottom = std::min(Horizon + half, Height);
        for (int y = top; y < bottom; ++y)
            Put(rgb, x, y, colour);
    }
}

void SceneRenderer::DrawMap(const Pose& pose, std::uint8_t* rgb) const {
    for (int row = 0; row < World::Rows; ++row) {
        for (int column = 0; column < World::Columns; ++column) {
            const Rgb colour =
                world.IsWall(column, row) ? world.WallColour(world.CellAt(column, row)) : Rgb{30, 30, 30};
            // North up: the map's top line is the room's last row.
            const int top = MapTop + (World::Rows - 1 - row) * MapCell;
            for (int y = top; y < top + MapCell; ++y)
                for (int x = MapLeft + column * MapCell; x < MapLeft + (column + 1) * MapCell; ++x)
                    Put(rgb, x, y, colour);
        }
    }
    const auto toScreen = [](double wx, double wy, int* sx, int* sy) {
        *sx = MapLeft + int(std::floor(wx * MapCell));
        *sy = MapTop + int(std::floor((World::Rows - wy) * MapCell));
    };
    // The robot as a white dot with a short line towards its heading.
    for (int i = 0; i <= 8; ++i) {
        int sx = 0, sy = 0;
        toScreen(pose.x + std::cos(pose.heading) * 0.1 * i, pose.y + std::sin(pose.heading) * 0.1 * i, &sx, &sy);
        if (sx >= 0 && sx < Width && sy >= 0 && sy < Height)
            Put(rgb, sx, sy, Rgb{255, 255, 255});
    }
    int cx = 0, cy = 0;
    toScreen(pose.x, pose.y, &cx, &cy);
    for (int y = cy - 1; y <= cy + 1; ++y)
        for (int x = cx - 1; x <= cx + 1; ++x)
            if (x >= 0 && x < Width && y >= 0 && y < Height)
                Put(rgb, x, y, Rgb{255, 255, 255});
}
