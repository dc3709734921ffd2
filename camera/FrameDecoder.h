#pragma once
// Decodes one JPEG held in memory into an RGB frame area, through libjpeg with an
// in-memory source and an error exit that returns instead of ending the program.

#include "camera/RgbFrame.h"

#include <cstddef>
#include <cstdint>

struct jpeg_decompress_struct;
class RgbArea;

// Writes the picture's rows into rgbFrame (top row first, output_components bytes a
// pixel) and its size through width and height. Returns 1 when the image was decoded
// to its last row (also when its data ended early), 0 when libjpeg raised an error or
// the picture needs more than capacity bytes; such a picture is refused, with one line
// on standard error, before any row or the size is written. jpegData must have room for 2 bytes even when jpegLength is
// smaller: data that run short are ended with an end-of-image marker written there.
// components, when given, gets the bytes a pixel of the rows (3 for colour, 1 for grey).
int DecodeJpegFromMemory(unsigned char* rgbFrame, std::int32_t* width, std::int32_t* height, unsigned char* jpegData,
                         std::int32_t jpegLength, std::size_t capacity = RgbFrameCapacity,
                         std::int32_t* components = nullptr);

// As DecodeJpegFromMemory, with the same outcome, size and lines on standard error, but
// only the picture's top-left (width - cutRight) x (height - cutBottom) is converted into
// rgbFrame (rows at the whole picture's stride; the columns to libjpeg's block edge past
// the cut may be written too). The rows below are decoded into rows of the decoder's
// own, so that every warning and error they hold is met as in a whole decode; the rest
// of the area keeps what it held. Where the bytes still unread are plain scan data up
// to an end-of-image marker at the data's end (one sequential scan, no restart markers,
// no other marker), the decode stops after the block's rows: a whole decode could warn
// only of damage inside those entropy-coded bytes, in rows that are not shown.
int DecodeJpegTopLeft(unsigned char* rgbFrame, std::int32_t* width, std::int32_t* height, unsigned char* jpegData,
                      std::int32_t jpegLength, std::size_t capacity, std::int32_t cutRight, std::int32_t cutBottom);

// A picture decoded at a scale: its size as decoded and as it is.
struct ScaledPicture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    // 3 (red, green, blue; CMYK and YCCK pictures are turned into these) or 1 (grey).
    std::int32_t components = 0;
    std::int32_t fullWidth = 0;
    std::int32_t fullHeight = 0;
};

// Decodes into the area at libjpeg's smallest DCT scale M/8 whose picture still covers
// the picture fitted into boxWidth x boxHeight with its aspect kept (FitPicture): M of 1,
// 2, 4 or 8 (the scales libjpeg-turbo transforms fast; a picture at most twice its fit
// on a side, left to be scaled down), or of 9 to maxEighths for a picture smaller than
// its fit; maxEighths when none covers it, 1/1 for a box of no size.
// quiet: nothing is written on standard error (a second decode of a picture).
// The area grows to the decoded picture before any row is written; a picture of more
// than RgbArea::MaxBytes at 1/1 is refused. 1 when decoded; 0 when refused or failed, as
// DecodeJpegFromMemory (with its lines, unless quiet).
int DecodeJpegCovering(RgbArea& area, ScaledPicture* picture, unsigned char* jpegData, std::int32_t jpegLength,
                       std::int32_t boxWidth, std::int32_t boxHeight, int maxEighths = 16, bool quiet = false);

// Why the last decode on this thread gave no picture (None when it gave one).
enum class DecodeRefusal { None, Undecodable, TooLarge, NoMemory };
DecodeRefusal LastDecodeRefusal();

// Makes a memory block the data source of a libjpeg decompression object: the whole
// block is there from the start, and data that run short end at an end-of-image marker
// written over the block's first two bytes. The source record comes from the object's
// permanent pool and is reused when the object already has one.
void jmem_src(jpeg_decompress_struct* cinfo, unsigned char* jpegData, std::int32_t jpegLength);

// The decoder's settings, speed over quality, on an object whose header was read: the
// fast integer transform, plain upsampling, no quantising or dithering. The bench's
// bare-decode reference sets the same, through this.
void SetDecoderSpeed(jpeg_decompress_struct* cinfo);
