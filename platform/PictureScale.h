#pragma once
// Scales a picture of 3-byte pixels (red, green, blue; rows top down, no gaps) to
// 0xFFRRGGBB pixels of another size: bilinear, after averaging whole blocks of pixels
// when the picture shrinks to half or less, so that a large picture in a small window
// does not alias. No Qt, and no thread of its own: it runs where it is called.

#include <cstddef>
#include <cstdint>
#include <vector>

// out holds outWidth x outHeight pixels. scratch is kept by the caller between calls
// so that shrinking does not allocate each time. Nothing is written when a size is
// not positive. outStride is the pixels from one output row to the next (0: outWidth).
void ScalePicture(const unsigned char* rgb, int width, int height, std::uint32_t* out, int outWidth, int outHeight,
                  std::vector<unsigned char>& scratch, std::ptrdiff_t outStride = 0);
