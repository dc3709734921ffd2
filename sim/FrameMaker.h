#pragma once
// Makes one camera picture: draws the robot's view and compresses it, lowering the
// quality step by step when the JPEG would not fit the console's frame area with
// its header and trailer. One maker per camera client, since it owns a picture buffer.

#include "sim/Pose.h"
#include "sim/SceneRenderer.h"
#include "sim/World.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class FrameMaker {
public:
    static constexpr int MinQuality = 10;
    static constexpr int QualityStep = 10;

    FrameMaker(const World& world, int quality, std::size_t maxJpegLength);

    // Returns 1 with the JPEG of the view from pose, or 0 when compression failed.
    // The JPEG is at most maxJpegLength bytes unless even MinQuality is too large.
    int Make(const Pose& pose, std::vector<std::uint8_t>* jpeg);

    // The quality of the last picture made.
    int LastQuality() const { return lastQuality; }
    // For tests, which compare the decoded JPEG with it: the last view drawn, RGB.
    const std::uint8_t* Picture() const { return rgb.data(); }

private:
    SceneRenderer renderer;
    int quality;
    std::size_t maxJpegLength;
    int lastQuality;
    std::vector<std::uint8_t> rgb;
};
