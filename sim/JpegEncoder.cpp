/*
 * Feeds RGB rows to libjpeg and collects the output in the caller's vector. Encode installs the
 * error and destination callbacks, then Compress makes the libjpeg calls in the order they need.
 * While it runs, the vector is longer than the data in it; TermDestination cuts it to length. A
 * libjpeg error jumps back into Compress, which returns 0, and Encode destroys the compressor on
 * both paths.
 */
#include "sim/JpegEncoder.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

static_assert(JPEG_LIB_VERSION == 62, "trundel-sim must build against libjpeg 62, as the console does");

namespace {

constexpr std::size_t OutputBlock = 16384;

struct ErrorExit {
    // Must stay the first member: libjpeg keeps a pointer to it, which ReturnOnError casts back to
    // the whole struct.
    jpeg_error_mgr base;
    std::jmp_buf back;
};

// libjpeg does not expect its error exit to return, and the default one ends the process, hence
// the jump.
void ReturnOnError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorExit*>(cinfo->err)->back, 1); }

void SilentMessage(j_common_ptr) {}

// A destination that grows a vector in blocks; libjpeg writes into its free tail.
struct VectorDestination {
    jpeg_destination_mgr base;
    std::vector<std::uint8_t>* out;
};

void InitDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
    dest->out->resize(OutputBlock);
    dest->base.next_output_byte = dest->out->data();
    dest->base.free_in_buffer = dest->out->size();
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
    // libjpeg calls this only when the whole buffer is full.
    const std::size_t used = dest->out->size();
    dest->out->resize(used + OutputBlock);
    // Growing the vector may move its storage, so the write position is taken afresh from data().
    dest->base.next_output_byte = dest->out->data() + used;
    dest->base.free_in_buffer = OutputBlock;
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
    // Drops the unwritten tail: 32768 bytes with 5000 still free become 27768.
    dest->out->resize(dest->out->size() - dest->base.free_in_buffer);
}

// Locals here need no destructor, so the non-local return from the error exit
// skips nothing that must run.
int Compress(jpeg_compress_struct* cinfo, ErrorExit* error, VectorDestination* dest, const std::uint8_t* rgb, int width,
             int height, int quality) {
    // Set before the first libjpeg call, since creating the compressor can already fail through
    // the error exit.
    if (setjmp(error->back) != 0)
        return 0;
    jpeg_create_compress(cinfo);
    cinfo->dest = &dest->base;
    cinfo->image_width = JDIMENSION(width);
    cinfo->image_height = JDIMENSION(height);
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    // Needs the input colour space set above, and must precede the quality call, whose tables it
    // would overwrite.
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    while (cinfo->next_scanline < cinfo->image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb + std::size_t(cinfo->next_scanline) * width * 3);
        // Returns the number of rows written; with a memory destination it never suspends.
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return 1;
}

}  // namespace

int JpegEncoder::Encode(const std::uint8_t* rgb, int width, int height, int quality, std::vector<std::uint8_t>* jpeg) {
    // Zeroed so that the destroy call finds no memory manager to release if creation failed early.
    jpeg_compress_struct cinfo{};
    ErrorExit error{};
    cinfo.err = jpeg_std_error(&error.base);
    error.base.error_exit = ReturnOnError;
    error.base.output_message = SilentMessage;
    VectorDestination dest{};
    dest.base.init_destination = InitDestination;
    dest.base.empty_output_buffer = EmptyOutputBuffer;
    dest.base.term_destination = TermDestination;
    dest.out = jpeg;
    jpeg->clear();
    const int ok = Compress(&cinfo, &error, &dest, rgb, width, height, quality);
    jpeg_destroy_compress(&cinfo);
    if (!ok)
        jpeg->clear();
    return ok;
}
