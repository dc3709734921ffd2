#pragma once
// The pixel-row conversions that every camera frame passes through, each in the
// fastest version this processor runs (chosen once, at the first call) and a plain
// one for other machines and for the ends of rows.

#include <cstddef>
#include <cstdint>

// bytes of red-green-blue pixels (a multiple of 3) as blue-green-red: the DIB's order,
// for DibSurface::DibSetFromRgb.
void RgbRowToBgr(unsigned char* to, const unsigned char* from, std::size_t bytes);

// count 24-bit blue-green-red pixels as 0xFFRRGGBB words: the window surface's.
void BgrRowToArgb(std::uint32_t* to, const unsigned char* from, int count);

// count 24-bit red-green-blue pixels (a decoder's rows) as 0xFFRRGGBB words, in one pass.
void RgbRowToArgb(std::uint32_t* to, const unsigned char* from, int count);

// bytes of two rows mixed byte by byte, (top x (256 - lower) + bottom x lower + 128) / 256
// (lower 0 to 256): a bilinear scaler's step down.
void BlendRows(unsigned char* to, const unsigned char* top, const unsigned char* bottom, std::size_t bytes,
               unsigned lower);
