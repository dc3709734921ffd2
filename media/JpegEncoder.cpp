#include "media/JpegEncoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace {

// The compressor's error exit, and the buffer it writes into: kept in memory that the
// jump back leaves as it was.
struct ErrorExit {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    unsigned char* buffer = nullptr;
    unsigned long bytes = 0;
};

void OnError(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorExit*>(info->err)->jump, 1); }
// The compressor's warnings say nothing a user could act on.
void OnMessage(j_common_ptr) {}

}  // namespace

std::vector<unsigned char> EncodeJpeg(const unsigned char* rgb, std::int32_t width, std::int32_t height, int quality) {
    if (rgb == nullptr || width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION)
        return {};
    jpeg_compress_struct info{};
    ErrorExit error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = &OnError;
    error.manager.output_message = &OnMessage;
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_compress(&info);
        std::free(error.buffer);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &error.buffer, &error.bytes);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb + info.next_scanline * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<unsigned char> jpeg(error.buffer, error.buffer + error.bytes);
    jpeg_destroy_compress(&info);
    std::free(error.buffer);
    return jpeg;
}
