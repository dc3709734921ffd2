/*
 * Draws the view once, then encodes that same picture at falling quality until it fits.
 */
#include "sim/FrameMaker.h"

#include "sim/JpegEncoder.h"

#include <algorithm>

FrameMaker::FrameMaker(const World& world, int quality, std::size_t maxJpegLength)
    : renderer(world), quality(std::clamp(quality, 1, 100)), maxJpegLength(maxJpegLength), lastQuality(this->quality),
      rgb(SceneRenderer::FrameBytes) {}

int FrameMaker::Make(const Pose& pose, std::vector<std::uint8_t>* jpeg) {
    renderer.Render(pose, rgb.data());
    int q = quality;
    for (;;) {
        if (!JpegEncoder::Encode(rgb.data(), SceneRenderer::Width, SceneRenderer::Height, q, jpeg))
            return 0;
        lastQuality = q;
        if (jpeg->size() <= maxJpegLength || q <= MinQuality)
            return 1;
        // From 75 the tries go 65, 55 and so on to 15, then 10, because the max stops the last
        // step from reaching 5.
        q = std::max(q - QualityStep, MinQuality);
    }
}
