#pragma once
// Decodes one JPEG held in memory into an RGB frame area, through libjpeg with an
// in-memory source and an error exit that returns instead of ending the program.

#include "camera/RgbFrame.h"

#include <cstddef>
#include <cstdint>

struct jpeg_decompress_struct;
class RgbArea;

// The same decoder for pictures of any size up to the area's ceiling: the area grows to
// the picture's size before any row is written. components receives the bytes a pixel
// (3 colour, 1 grey, 4 CMYK). A picture beyond the ceiling is refused as above.
int DecodeJpegToArea(RgbArea& area, std::int32_t* width, std::int32_t* height, std::int32_t* components,
                     unsigned char* jpegData, std::int32_t jpegLength);

// Writes the picture's rows into rgbFrame (top row first, output_components bytes a
// pixel) and its size through width and height. Returns 1 when the image was decoded
// to its last row (also when its data ended early), 0 when libjpeg raised an error or
// the picture needs more than capacity bytes; such a picture is refused, with one line
// on standard error, before any row or the size is written. jpegData must have room for 2 bytes even when jpegLength is
// smaller: data that run short are ended with an end-of-image marker written there.
int DecodeJpegFromMemory(unsigned char* rgbFrame, std::int32_t* width, std::int32_t* height, unsigned char* jpegData,
                         std::int32_t jpegLength, std::size_t capacity = RgbFrameCapacity);

// Makes a memory block the data source of a libjpeg decompression object: the whole
// block is there from the start, and data that run short end at an end-of-image marker
// written over the block's first two bytes. The source record comes from the object's
// permanent pool and is reused when the object already has one.
void jmem_src(jpeg_decompress_struct* cinfo, unsigned char* jpegData, std::int32_t jpegLength);

// The decoder's settings, speed over quality, on an object whose header was read: the
// fast integer transform, plain upsampling, no quantising or dithering. The bench's
// bare-decode reference sets the same, through this.
void SetDecoderSpeed(jpeg_decompress_struct* cinfo);
