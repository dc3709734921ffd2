#pragma once
// The console's picture block for pictures of any size: the whole picture scaled to fit
// the 240 x 220 block with its aspect kept, centred, the rest of the block in the
// window's background. Each block pixel is the mean of the picture pixels it covers (a
// box filter; a picture smaller than the block repeats its pixels). The DCS900 road
// keeps its top-left crop (ShowFrame); this is the HTTP road's.

#include "platform/Gdi.h"

#include <cstddef>
#include <cstdint>

inline constexpr int BlockWidth = 240;
inline constexpr int BlockHeight = 220;

struct BlockFit {
    int x = 0, y = 0, width = 0, height = 0;
};

// Where a w x h picture goes in the block (FitPicture's fit, the picture window's too);
// all zero for a picture of no size.
BlockFit FitInBlock(std::int32_t w, std::int32_t h);

// How the picture's rows are added up: with this processor's wide adds where it has them
// (AVX2), or plainly. Both give the same bytes; the choice is there for the tests.
enum class RowSums { ForThisCpu, Plain, Avx2 };

// Whether this processor can add up rows the given way.
bool HasRowSums(RowSums way);

// Scales the picture (rows top first, `components` bytes a pixel: 3 red-green-blue or
// 1 grey) into the block's place `fit` of a bottom-up blue-green-red DIB of the block's
// size whose rows are `dibStride` bytes. A way this processor lacks is taken as Plain.
void ScaleIntoBlock(const unsigned char* frame, std::int32_t w, std::int32_t h, int components, const BlockFit& fit,
                    unsigned char* dib, std::size_t dibStride, RowSums way = RowSums::ForThisCpu);

// Draws the block onto the window at (0, 0). Draws nothing for a picture of no size,
// of another number of components, or whose w x h x components bytes would run past
// the areaBytes of the frame.
// fit: where the picture goes, when it is a scaled decode of a picture of another size
// (FitInBlock of that size); FitInBlock(w, h) otherwise.
void ShowFrameScaled(HDC windowDc, const unsigned char* frame, std::int32_t w, std::int32_t h, int components,
                     std::size_t areaBytes, const BlockFit* fit = nullptr);
