#pragma once
// JPEG pictures made at test time with libjpeg's compressor, from samples the test
// chooses: colour, greyscale or four-component, baseline or progressive, with a comment,
// or cut short inside the scan data. Also a few pictures to compress: blocks of known
// colours, and a camera-like scene.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct JpegOptions {
    int width = 320;
    int height = 240;
    // 3: RGB samples, stored as YCbCr; 1: greyscale; 4: CMYK samples, stored as Adobe CMYK
    // (or YCCK, with ycck). Adobe's CMYK samples are the inks inverted: 255 is no ink.
    int components = 3;
    bool ycck = false;
    // width x height x components bytes, top row first, rows packed.
    std::vector<unsigned char> samples;
    int quality = 90;
    bool progressive = false;
    // Full-resolution colour (4:4:4) instead of libjpeg's default 4:2:0; or colour of
    // full height and half width (4:2:2), as many cameras send it.
    bool fullChroma = false;
    bool halfWidthChroma = false;
    // Written as a comment segment after the JFIF header when not empty.
    std::string comment;
    // Below 1, the picture is cut this far into its first scan's data: the rest of the
    // scan and the end-of-image marker are left off.
    double keepScanFraction = 1.0;
};

// The compressed picture; empty when the options do not describe one.
std::vector<unsigned char> MakeJpeg(const JpegOptions& options);

// libjpeg alone decoding a sound JPEG with the frame decoder's five settings, one row a
// call as libjpeg's own example reads, into out, which has room for the picture: the
// bare decode that the decoder is measured against and checked by. Returns the bytes
// written.
std::size_t BareLibjpegDecode(const unsigned char* jpeg, std::size_t size, unsigned char* out);

// Offset of the first byte of entropy-coded data (just after the first start-of-scan
// segment), or 0 when there is none.
std::size_t ScanDataOffset(const std::vector<unsigned char>& jpeg);

// An RGB picture of colour blocks, blockSize pixels square, colours taken in turn from
// BlockColours so that block (bx, by) has colour (bx + by * blocksAcross) % count.
using Rgb = std::array<unsigned char, 3>;
inline constexpr std::array<Rgb, 8> BlockColours = {{
    {255, 0, 0},
    {0, 255, 0},
    {0, 0, 255},
    {255, 255, 255},
    {0, 0, 0},
    {255, 255, 0},
    {0, 255, 255},
    {128, 64, 192},
}};
std::vector<unsigned char> ColourBlocks(int width, int height, int blockSize);
Rgb BlockColourAt(int x, int y, int width, int blockSize);

// An ordinary camera-like picture: smooth light and shapes with some fine texture, the
// same for the same seed.
std::vector<unsigned char> CameraScene(int width, int height, std::uint32_t seed = 1);

// A greyscale ramp, left to right and top to bottom.
std::vector<unsigned char> GreyRamp(int width, int height);
