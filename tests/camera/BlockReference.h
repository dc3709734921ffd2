#pragma once
// What the console's block must hold for a picture of any size, worked out here apart
// from the display's own code: a peer's picture of it (ImageMagick's own decode and
// -resize) at the picture's place in the 240 x 220 block. Compared with a window's
// pixels within a small tolerance.

#include "platform/WindowSurface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace block {

// ImageMagick's picture of the JPEG (its own decode) resized to exactly w x h, 3 bytes
// a pixel; empty when it could not be made.
inline std::vector<unsigned char> PeerResized(const std::string& jpeg, int w, int h) {
    char path[] = "/tmp/trundel-peer-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return {};
    const bool written = write(fd, jpeg.data(), jpeg.size()) == static_cast<ssize_t>(jpeg.size());
    close(fd);
    std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    const std::string command = "/usr/bin/convert 'jpg:" + std::string(path) + "' -resize " + std::to_string(w) + "x" +
                                std::to_string(h) + "! -depth 8 rgb:-";
    std::size_t got = 0;
    if (written) {
        if (FILE* peer = popen(command.c_str(), "r")) {
            got = std::fread(rgb.data(), 1, rgb.size(), peer);
            pclose(peer);
        }
    }
    unlink(path);
    return got == rgb.size() ? rgb : std::vector<unsigned char>{};
}

// A fw x fh picture of RGB rows, centred in the 240 x 220 block on the background, as
// the block's pixels (0xFFRRGGBB).
inline std::vector<std::uint32_t> PlacedInBlock(const std::vector<unsigned char>& rgb, int fw, int fh,
                                                std::uint32_t background) {
    std::vector<std::uint32_t> pixels(240 * 220, background);
    const int left = (240 - fw) / 2, top = (220 - fh) / 2;
    for (int y = 0; y < fh; ++y)
        for (int x = 0; x < fw; ++x) {
            const unsigned char* p = rgb.data() + (static_cast<std::size_t>(y) * fw + x) * 3;
            pixels[static_cast<std::size_t>(top + y) * 240 + left + x] =
                0xFF000000u | (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
        }
    return pixels;
}

// The block's pixels (0xFFRRGGBB) from the peer's picture of a w x h JPEG, at the
// picture's place in the block; empty when the peer made none.
inline std::vector<std::uint32_t> ExpectedFromPeer(const std::string& jpeg, int width, int height,
                                                   std::uint32_t background) {
    const double scale = std::min(240.0 / width, 220.0 / height);
    const int fw = std::max(1, static_cast<int>(std::lround(width * scale)));
    const int fh = std::max(1, static_cast<int>(std::lround(height * scale)));
    const std::vector<unsigned char> rgb = PeerResized(jpeg, fw, fh);
    if (rgb.empty())
        return {};
    return PlacedInBlock(rgb, fw, fh, background);
}

// How far the surface's block is from expected: the mean over the block's components
// of the difference, the largest, and the share of components off by more than 24
// (edges and fine texture, where two good scalers differ most).
struct Difference {
    double mean = 0;
    int largest = 0;
    double farShare = 0;
};
inline Difference BlockDifference(const WindowSurface& surface, const std::vector<std::uint32_t>& expected) {
    Difference difference;
    if (expected.size() != 240 * 220) {
        difference.mean = difference.largest = 255;
        difference.farShare = 1;
        return difference;
    }
    double total = 0;
    int far = 0;
    surface.Read([&](const std::uint32_t* pixels, int width, int height, int, int, int, int) {
        for (int row = 0; row < height; ++row)
            for (int col = 0; col < width; ++col) {
                const std::uint32_t have = pixels[row * width + col];
                // Nothing is drawn outside the block: the rest is as it started, black.
                const std::uint32_t want =
                    row < 220 && col < 240 ? expected[static_cast<std::size_t>(row) * 240 + col] : 0xFF000000u;
                if (row >= 220 || col >= 240) {
                    difference.largest = std::max(difference.largest, have == want ? 0 : 255);
                    far += have == want ? 0 : 3;
                    continue;
                }
                for (int shift = 0; shift < 24; shift += 8) {
                    const int d =
                        std::abs(static_cast<int>((have >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF));
                    total += d;
                    far += d > 24 ? 1 : 0;
                    difference.largest = std::max(difference.largest, d);
                }
            }
    });
    difference.mean = total / (240.0 * 220.0 * 3.0);
    difference.farShare = far / (240.0 * 220.0 * 3.0);
    return difference;
}

// The block within a small tolerance of the peer's picture: a scaled decode differs from
// a peer's resize by a level or two on average and at edges and fine texture by more.
inline void ExpectNearPeer(const WindowSurface& surface, const std::string& jpeg, int width, int height,
                           std::uint32_t background) {
    const Difference peer = BlockDifference(surface, ExpectedFromPeer(jpeg, width, height, background));
    EXPECT_LE(peer.mean, 2.0) << "against ImageMagick's -resize";
    EXPECT_LE(peer.farShare, 0.01) << "against ImageMagick's -resize; largest difference " << peer.largest;
}

}  // namespace block
