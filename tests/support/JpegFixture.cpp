#include "tests/support/JpegFixture.h"

#include "camera/FrameDecoder.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace {

// The libjpeg part must stay first: the error handler receives a pointer to it and casts that to
// the whole struct.
struct CompressErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jumpBuffer;
};

// libjpeg requires that this handler never returns, and its default one would end the program. The
// jump goes back to the setjmp in Compress, which must still be active.
[[noreturn]] void CompressErrorExit(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(reinterpret_cast<CompressErrorManager*>(cinfo->err)->jumpBuffer, 1);
}

// Compresses into a malloc'd block that libjpeg grows; the locals need no destructor, so
// an error's long jump skips nothing.
bool Compress(const JpegOptions& options, unsigned char** out, unsigned long* outSize) {
    jpeg_compress_struct cinfo{};
    CompressErrorManager errorManager;
    cinfo.err = jpeg_std_error(&errorManager.pub);
    errorManager.pub.error_exit = CompressErrorExit;
    if (setjmp(errorManager.jumpBuffer)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, outSize);
    cinfo.image_width = static_cast<JDIMENSION>(options.width);
    cinfo.image_height = static_cast<JDIMENSION>(options.height);
    cinfo.input_components = options.components;
    cinfo.in_color_space = options.components == 1 ? JCS_GRAYSCALE : options.components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, options.quality, TRUE);
    if (options.ycck && options.components == 4)
        jpeg_set_colorspace(&cinfo, JCS_YCCK);
    if (options.progressive)
        jpeg_simple_progression(&cinfo);
    if (options.fullChroma && options.components == 3)
        cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 1;
    if (options.halfWidthChroma && options.components == 3)
        cinfo.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&cinfo, TRUE);
    if (!options.comment.empty())
        jpeg_write_marker(&cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(options.comment.data()),
                          static_cast<unsigned>(options.comment.size()));
    const std::size_t stride = static_cast<std::size_t>(options.width) * static_cast<std::size_t>(options.components);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(options.samples.data() + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

std::vector<unsigned char> MakeJpeg(const JpegOptions& options) {
    // The sample count must match exactly, because Compress reads rows by computed offset: 320 x
    // 240 x 3 needs 230400 bytes. A comment is limited to 65533 bytes because the segment's 16-bit
    // length also counts its own two bytes.
    if (options.width <= 0 || options.height <= 0 ||
        (options.components != 1 && options.components != 3 && options.components != 4) ||
        options.samples.size() != static_cast<std::size_t>(options.width) * static_cast<std::size_t>(options.height) *
                                      static_cast<std::size_t>(options.components) ||
        options.comment.size() > 65533)
        return {};
    unsigned char* block = nullptr;
    unsigned long size = 0;
    const bool made = Compress(options, &block, &size);
    std::vector<unsigned char> jpeg;
    if (made)
        jpeg.assign(block, block + size);
    std::free(block);
    if (jpeg.empty() || options.keepScanFraction >= 1.0)
        return jpeg;
    const std::size_t scan = ScanDataOffset(jpeg);
    if (scan == 0)
        return {};
    // The first scan's data run to the next marker (0xFF not followed by 0x00 or a restart).
    std::size_t end = scan;
    while (end + 1 < jpeg.size() &&
           !(jpeg[end] == 0xFF && jpeg[end + 1] != 0x00 && (jpeg[end + 1] < 0xD0 || jpeg[end + 1] > 0xD7)))
        ++end;
    // A negative fraction counts as 0 and leaves just the headers. With scan data from 600 to
    // 10600 and a fraction of 0.25, the picture is cut to 3100 bytes. In a progressive picture all
    // later scans go as well.
    const double keep = std::max(options.keepScanFraction, 0.0);
    jpeg.resize(scan + static_cast<std::size_t>(static_cast<double>(end - scan) * keep));
    return jpeg;
}

std::size_t ScanDataOffset(const std::vector<unsigned char>& jpeg) {
    std::size_t at = 2;  // after the start-of-image marker
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const unsigned char marker = jpeg[at + 1];
        // The length is big-endian and counts its own two bytes but not the marker. A segment at
        // 20 with length bytes 00 43 (67) is therefore followed by one at 89.
        const std::size_t length = static_cast<std::size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3];
        if (marker == JPEG_EOI || length < 2)
            return 0;
        at += 2 + length;
        if (marker == 0xDA)  // start of scan
            return at <= jpeg.size() ? at : 0;
    }
    // Reached when the segments run past the end or something other than a marker follows one.
    return 0;
}

std::vector<unsigned char> ColourBlocks(int width, int height, int blockSize) {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::copy_n(BlockColourAt(x, y, width, blockSize).begin(), 3,
                        rgb.begin() + (static_cast<std::ptrdiff_t>(y) * width + x) * 3);
    return rgb;
}

Rgb BlockColourAt(int x, int y, int width, int blockSize) {
    // Rounded up, so a partial block at the right edge counts. With width 100 and blocks of 32
    // there are 4 across, and pixel (70, 40) lies in block (2, 1), which takes colour 2 + 1 * 4 =
    // 6. When the number across is a multiple of 8, every row of blocks starts with the same
    // colour and the picture shows columns.
    const int across = (width + blockSize - 1) / blockSize;
    return BlockColours[static_cast<std::size_t>(x / blockSize + y / blockSize * across) % BlockColours.size()];
}

std::vector<unsigned char> CameraScene(int width, int height, std::uint32_t seed) {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    std::uint32_t noise = seed * 2654435761u + 1;
    const double cx = width * 0.62, cy = height * 0.45, radius = height * 0.22;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Unsigned arithmetic wraps by definition, so the sequence is the same everywhere. It
            // advances once per pixel, whatever is drawn there.
            noise = noise * 1664525u + 1013904223u;
            const int grain = static_cast<int>(noise >> 28) - 8;  // -8 .. 7
            // A wall lit from the left over a darker floor, and a round object.
            double r = 150 - 60.0 * x / width, g = 140 - 50.0 * x / width, b = 120 - 30.0 * x / width;
            if (y > height * 0.7) {
                // Runs from 0 at the floor's upper edge towards 1 at the bottom, darkening it; the
                // sine adds vertical stripes to red and green.
                const double fade = (y - height * 0.7) / (height * 0.3);
                r = 90 - 30 * fade + 12 * std::sin(x * 0.35);
                g = 75 - 25 * fade + 12 * std::sin(x * 0.35);
                b = 60 - 20 * fade;
            }
            const double dx = x - cx, dy = y - cy;
            const double d = std::sqrt(dx * dx + dy * dy);
            // Drawn last, so the object covers wall and floor. Its shade falls from 1 at the
            // centre to 0.4 at the rim, taking red from 200 to 80.
            if (d < radius) {
                const double shade = 1.0 - 0.6 * d / radius;
                r = 200 * shade, g = 60 * shade, b = 40 * shade;
            }
            // Converting a double outside the target's range is undefined, hence the clamp before
            // the cast.
            const auto clamp = [](double v) { return static_cast<unsigned char>(std::clamp(v, 0.0, 255.0)); };
            unsigned char* pixel = rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
            pixel[0] = clamp(r + grain);
            pixel[1] = clamp(g + grain);
            pixel[2] = clamp(b + grain);
        }
    }
    return rgb;
}

// Values run from 32 at the top left to (255 + 64) / 2 + 32 = 191 at the bottom right. The
// divisors are at least 1, so a picture one pixel wide or high does not divide by zero.
std::vector<unsigned char> GreyRamp(int width, int height) {
    std::vector<unsigned char> grey(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            grey[static_cast<std::size_t>(y) * width + x] = static_cast<unsigned char>(
                (x * 255 / std::max(width - 1, 1) + y * 64 / std::max(height - 1, 1)) / 2 + 32);
    return grey;
}

std::size_t BareLibjpegDecode(const unsigned char* jpeg, std::size_t size, unsigned char* out) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    // The standard error manager ends the program on a fatal error, so the input must be a sound
    // JPEG.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    // Belongs between these calls: reading the header resets the decoding parameters, and starting
    // fixes them along with the output size used for the stride.
    SetDecoderSpeed(&cinfo);  // the console's own settings, so the reference cannot drift
    jpeg_start_decompress(&cinfo);
    const std::size_t stride = std::size_t{cinfo.output_width} * static_cast<std::size_t>(cinfo.output_components);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out + std::size_t{cinfo.output_scanline} * stride;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    const std::size_t written = stride * cinfo.output_height;
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return written;
}
