/*
 * Decodes a JPEG from memory and turns libjpeg's fatal errors into a return value. DecodeTestJpeg
 * installs the error handlers and owns the decoder state, Run makes the decoding calls, and an
 * error jumps back into Run, which returns 0. Cleanup follows in DecodeTestJpeg on both paths.
 */
#include "TestJpeg.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace {

// base must stay first: libjpeg holds a pointer to it, and BackOnError casts that pointer back to
// the whole struct.
struct TestError {
    jpeg_error_mgr base;
    std::jmp_buf back;
};

// libjpeg requires that error_exit does not return, so it leaves by a jump.
void BackOnError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<TestError*>(cinfo->err)->back, 1); }

void Quiet(j_common_ptr) {}

void CountWarnings(j_common_ptr cinfo, int level) {
    // Negative levels are warnings about damaged data; the others are trace messages and are not
    // counted.
    if (level < 0)
        ++cinfo->err->num_warnings;
}

int Run(jpeg_decompress_struct* cinfo, TestError* error, const std::uint8_t* data, std::size_t length,
        DecodedPicture* picture) {
    // The jump target is set before the first decoder call, and Run stays active during all of
    // them, as longjmp requires.
    if (setjmp(error->back) != 0)
        return 0;
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, const_cast<unsigned char*>(data), static_cast<unsigned long>(length));
    jpeg_read_header(cinfo, TRUE);
    jpeg_start_decompress(cinfo);
    picture->width = int(cinfo->output_width);
    picture->height = int(cinfo->output_height);
    picture->components = cinfo->output_components;
    picture->pixels.resize(std::size_t(picture->width) * picture->height * picture->components);
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row =
            picture->pixels.data() + std::size_t(cinfo->output_scanline) * picture->width * picture->components;
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_decompress(cinfo);
    return 1;
}

}  // namespace

int DecodeTestJpeg(const std::uint8_t* data, std::size_t length, DecodedPicture* picture) {
    // Zeroed so that the destroy call below is valid even when empty input skips Run.
    jpeg_decompress_struct cinfo{};
    TestError error{};
    cinfo.err = jpeg_std_error(&error.base);
    error.base.error_exit = BackOnError;
    error.base.output_message = Quiet;
    error.base.emit_message = CountWarnings;
    const int ok = length > 0 ? Run(&cinfo, &error, data, length, picture) : 0;
    picture->warnings = int(error.base.num_warnings);
    jpeg_destroy_decompress(&cinfo);
    return ok;
}
