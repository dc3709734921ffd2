#pragma once
// Scales a picture of 3-byte pixels (red, green, blue; rows top down, no gaps) to
// 0xFFRRGGBB pixels of another size: bilinear, after averaging whole blocks of pixels
// when the picture shrinks to half or less, so that a large picture in a small window
// does not alias. No Qt, and no thread of its own: it runs where it is called.

#include <cstdint>
#include <vector>

// out holds outWidth x outHeight pixels. scratch is kept by the caller between calls
// so that shrinking does not allocate each time. Nothing is written when a size is
// not positive.
void ScalePicture(const unsigned char* rgb, int width, int height, std::uint32_t* out, int outWidth, int outHeight,
                  std::vector<unsigned char>& scratch);
