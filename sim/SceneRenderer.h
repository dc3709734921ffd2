#pragma once
// Draws what the robot's camera sees: a raycast view of the room from the robot's
// pose (sky, walls shaded by distance, the checked floor), with a small map of the
// room in the top-left corner, the part of the picture the console always shows.
// The output is an RGB picture, top row first, 3 bytes a pixel.

#include "sim/Pose.h"
#include "sim/World.h"

#include <cstddef>
#include <cstdint>

class SceneRenderer {
public:
    static constexpr int Width = 320;
    static constexpr int Height = 240;
    static constexpr std::size_t FrameBytes = std::size_t(Width) * Height * 3;

    explicit SceneRenderer(const World& world) : world(world) {}

    // Fills all FrameBytes of rgb.
    void Render(const Pose& pose, std::uint8_t* rgb) const;

private:
    void DrawFloorAndSky(const Pose& pose, std::uint8_t* rgb) const;
    void DrawWalls(const Pose& pose, std::uint8_t* rgb) const;
    void DrawMap(const Pose& pose, std::uint8_t* rgb) const;

    const World& world;
};
