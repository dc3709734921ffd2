#include "camera/FrameDecoder.h"

#include "camera/RgbArea.h"
#include "platform/PictureFit.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include <jpeglib.h>
#include <jerror.h>

static_assert(JPEG_LIB_VERSION == 62, "the decoder is written for libjpeg's version 62 interface");
static_assert(std::is_same_v<JOCTET, unsigned char>, "JPEG data are handed over as unsigned bytes");

namespace {

// The whole JPEG is in memory: libjpeg's source manager, followed by the block it reads.
struct JmemSource {
    jpeg_source_mgr pub;
    JOCTET* jpegData;
    std::int32_t jpegLength;
    // A second decode of a picture already decoded once (the picture window's) says
    // nothing: its lines were written by the first.
    bool quiet;
    // The data ran short and the source handed on an end marker of its own.
    bool ranShort;
};

// libjpeg's standard error manager with a jump buffer right behind it, so the error exit
// finds the buffer through the manager pointer that the object carries.
struct DecoderErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jumpBuffer;
};

}  // namespace

// libjpeg calls these through its C interface; none of them owns anything that a long
// jump over it could leak.
extern "C" {

static void init_source(j_decompress_ptr cinfo) {
    auto* source = reinterpret_cast<JmemSource*>(cinfo->src);
    source->pub.next_input_byte = source->jpegData;
    // A negative count would read as an enormous block; it holds nothing.
    source->pub.bytes_in_buffer = source->jpegLength > 0 ? static_cast<std::size_t>(source->jpegLength) : 0;
}

// libjpeg wants bytes beyond the end of the data: the frame was cut short. End it with
// an end-of-image marker, so libjpeg completes the picture by its own recovery.
static boolean fill_input_buffer(j_decompress_ptr cinfo) {
    auto* source = reinterpret_cast<JmemSource*>(cinfo->src);
    if (!source->quiet)
        std::fprintf(stderr, "jmem_src: fill_input_buffer: should not be called.\n");
    WARNMS(cinfo, JWRN_JPEG_EOF);
    source->ranShort = true;
    source->jpegData[0] = 0xFF;
    source->jpegData[1] = JPEG_EOI;
    source->pub.next_input_byte = source->jpegData;
    source->pub.bytes_in_buffer = 2;
    // Never suspends: there is always a marker to read.
    return TRUE;
}

static void skip_input_data(j_decompress_ptr cinfo, long count) {
    auto* source = reinterpret_cast<JmemSource*>(cinfo->src);
    if (!source->quiet)
        std::fprintf(stderr, "jmem_src: skip_input_data: %i\n", static_cast<int>(count));
    if (count <= 0)
        return;
    while (count > static_cast<long>(source->pub.bytes_in_buffer)) {
        count -= static_cast<long>(source->pub.bytes_in_buffer);
        fill_input_buffer(cinfo);
    }
    source->pub.next_input_byte += count;
    source->pub.bytes_in_buffer -= static_cast<std::size_t>(count);
}

static void term_source(j_decompress_ptr) {}

static void QuietMessage(j_common_ptr) {}

[[noreturn]] static void DecoderErrorExit(j_common_ptr cinfo) {
    auto* manager = reinterpret_cast<DecoderErrorManager*>(cinfo->err);
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(manager->jumpBuffer, 1);
}

}  // extern "C"

void jmem_src(jpeg_decompress_struct* cinfo, unsigned char* jpegData, std::int32_t jpegLength) {
    if (cinfo->src == nullptr) {
        // Lives as long as the object, so one record serves every image it reads.
        cinfo->src = static_cast<jpeg_source_mgr*>(
            (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JmemSource)));
    }
    auto* source = reinterpret_cast<JmemSource*>(cinfo->src);
    source->pub.init_source = init_source;
    source->pub.fill_input_buffer = fill_input_buffer;
    source->pub.skip_input_data = skip_input_data;
    source->pub.resync_to_restart = jpeg_resync_to_restart;
    source->pub.term_source = term_source;
    source->jpegData = jpegData;
    source->jpegLength = jpegLength;
    source->quiet = false;
    source->ranShort = false;
}

namespace {

// More rows than libjpeg delivers in one call (a row group is at most 4 rows).
constexpr JDIMENSION RowsPerCall = 16;

// Bytes of output that a picture of this size needs, in 64 bits so that no size of
// libjpeg's range can overflow.
std::uint64_t OutputBytes(JDIMENSION width, JDIMENSION height, int components) {
    return std::uint64_t{width} * height * static_cast<std::uint64_t>(components > 0 ? components : 0);
}

// A picture that the area cannot hold is dropped whole; saying so once a frame lets a
// camera set to a larger size be told from one that sends nothing.
void ReportTooLarge(JDIMENSION width, JDIMENSION height, int components, std::size_t capacity) {
    std::fprintf(
        stderr,
        "DecodeJpegFromMemory: picture %u x %u with %d components needs %llu bytes, more than the frame area's %zu\n",
        static_cast<unsigned>(width), static_cast<unsigned>(height), components,
        static_cast<unsigned long long>(OutputBytes(width, height, components)), capacity);
}

}  // namespace

// Where the rows go: an area that the caller provides once the output size is known;
// nullptr refuses the picture. A plain function and context, so that the decoding call
// holds nothing with a destructor across libjpeg's long jumps.
using AreaFor = unsigned char* (*)(void* context, std::size_t bytes);

namespace {

unsigned char* FixedArea(void* context, std::size_t) { return static_cast<unsigned char*>(context); }

unsigned char* GrowingArea(void* context, std::size_t bytes) { return static_cast<RgbArea*>(context)->Reserve(bytes); }

// Why the last decode on this thread gave no picture.
thread_local DecodeRefusal lastRefusal = DecodeRefusal::None;

// What one decode is asked for, and what it tells back. A plain record, as every local
// of the decoding call is.
struct Request {
    AreaFor areaFor;
    void* context;
    std::size_t capacity;
    // Top-left: only the picture's top-left (width - cutRight) x (height - cutBottom)
    // is converted; the rest of the rows is read past, not converted.
    bool topLeft;
    std::int32_t cutRight;
    std::int32_t cutBottom;
    // Scaled: the smallest DCT scale M/8, M up to maxEighths, whose picture covers the
    // picture fitted into boxWidth x boxHeight; four-component pictures become colour.
    bool scaled;
    std::int32_t boxWidth;
    std::int32_t boxHeight;
    int maxEighths;
    bool quiet;
    ScaledPicture* picture;
    std::int32_t* width;
    std::int32_t* height;
    std::int32_t* components;
};

// The smallest M/8 at which libjpeg's picture covers the picture fitted into the box;
// maxEighths when none does. Below 8/8 only 1/8, 2/8 and 4/8 are tried: libjpeg-turbo
// has fast reduced transforms for those, while 3/8, 5/8, 6/8 and 7/8 run a plain one
// that costs as much as a whole decode, or more (measured: 640 x 480 at 3/8 and the
// block at once, 1.0 to 1.1 times 4/8 and a box scale after it; 320 x 240 at 6/8, 1.2
// to 1.9 times 8/8 and the box scale). Above 8/8 (a picture smaller than the box) each
// M is tried: such pictures are small and cheap whichever it is.
void ChooseScale(jpeg_decompress_struct& cinfo, const Request& request) {
    const PictureRect fit = FitPicture(static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height),
                                       request.boxWidth, request.boxHeight);
    cinfo.scale_denom = 8;
    for (int m = 1; m <= request.maxEighths; m = m < 8 ? m * 2 : m + 1) {
        cinfo.scale_num = static_cast<unsigned>(m);
        jpeg_calc_output_dimensions(&cinfo);
        if (cinfo.output_width >= static_cast<JDIMENSION>(fit.width) &&
            cinfo.output_height >= static_cast<JDIMENSION>(fit.height))
            return;
    }
    cinfo.scale_num = static_cast<unsigned>(request.maxEighths);
    jpeg_calc_output_dimensions(&cinfo);
}

// Adobe's CMYK (and YCCK, which libjpeg turns into it) keeps the inks inverted: a stored
// value is 255 less the ink. Red is then C x K / 255 of the stored values, and so on;
// a CMYK picture without Adobe's marker keeps the inks as they are.
void CmykRowToRgb(unsigned char* to, const unsigned char* from, JDIMENSION pixels, bool inverted) {
    for (JDIMENSION x = 0; x < pixels; ++x, from += 4, to += 3) {
        const unsigned c = inverted ? from[0] : 255u - from[0];
        const unsigned m = inverted ? from[1] : 255u - from[1];
        const unsigned y = inverted ? from[2] : 255u - from[2];
        const unsigned k = inverted ? from[3] : 255u - from[3];
        to[0] = static_cast<unsigned char>((c * k + 127) / 255);
        to[1] = static_cast<unsigned char>((m * k + 127) / 255);
        to[2] = static_cast<unsigned char>((y * k + 127) / 255);
    }
}

// Whether the bytes that the decoder has yet to read are the rest of one sequential scan
// and its end-of-image marker, and nothing else: no restart intervals (a restart marker
// out of turn is warned of), no other marker (a header or segment after the scan, data
// cut short and ended by the source), the marker at the data's very end and none met yet.
// Only damage inside the entropy-coded bytes themselves (a bad code, stray bytes before
// the marker) is not seen here; a whole decode would warn of it in rows nobody is shown.
bool RestIsPlainScan(jpeg_decompress_struct& cinfo, const unsigned char* jpegData, std::int32_t jpegLength) {
    if (jpeg_has_multiple_scans(&cinfo) || cinfo.restart_interval != 0 || cinfo.unread_marker != 0 || jpegLength < 2)
        return false;
    const unsigned char* next = cinfo.src->next_input_byte;
    const unsigned char* end = jpegData + jpegLength;
    // The source's block itself, not the end marker that a source run short hands on.
    if (reinterpret_cast<const JmemSource*>(cinfo.src)->ranShort || next < jpegData || next > end - 2 ||
        next + cinfo.src->bytes_in_buffer != end || end[-2] != 0xFF || end[-1] != JPEG_EOI)
        return false;
    const unsigned char* at = next;
    while (at < end - 2) {
        at = static_cast<const unsigned char*>(std::memchr(at, 0xFF, static_cast<std::size_t>(end - 2 - at)));
        if (at == nullptr)
            return true;
        // Only a stuffed zero may follow a 0xFF inside the scan.
        if (at + 1 >= end - 2 || at[1] != 0)
            return false;
        at += 2;
    }
    return true;
}

// Reads the picture into the area: 1 when it is whole, 0 when it is refused (too large
// for the area, no memory). libjpeg's errors leave it by DecoderErrorExit's long jump.
// Every local here is a plain C record, so that jump skips no destructor.
int ReadPicture(jpeg_decompress_struct& cinfo, const Request& request, unsigned char* jpegData,
                std::int32_t jpegLength) {
    JSAMPROW rows[RowsPerCall];

    jmem_src(&cinfo, jpegData, jpegLength);
    reinterpret_cast<JmemSource*>(cinfo.src)->quiet = request.quiet;

    // With an image required and a source that never suspends, every other outcome
    // arrives as an error exit, so the result needs no test.
    jpeg_read_header(&cinfo, TRUE);

    // At 1/1 scale without quantising, the output is the image with one byte a component,
    // so an oversized picture is refused before libjpeg does any work for it.
    if (OutputBytes(cinfo.image_width, cinfo.image_height, cinfo.num_components) > request.capacity) {
        if (!request.quiet)
            ReportTooLarge(cinfo.image_width, cinfo.image_height, cinfo.num_components, request.capacity);
        lastRefusal = DecodeRefusal::TooLarge;
        return 0;
    }

    SetDecoderSpeed(&cinfo);
    const bool fourInks =
        request.picture != nullptr && (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK);
    if (fourInks)
        cinfo.out_color_space = JCS_CMYK;
    if (request.scaled)
        ChooseScale(cinfo, request);

    // Cannot suspend with this source, so the result needs no test.
    jpeg_start_decompress(&cinfo);

    // The output size is final now; checked again so that no row is ever written past
    // the area, whatever the header said.
    const int areaComponents = fourInks ? 3 : cinfo.output_components;
    const std::uint64_t needed = OutputBytes(cinfo.output_width, cinfo.output_height, areaComponents);
    if (needed > request.capacity) {
        if (!request.quiet)
            ReportTooLarge(cinfo.output_width, cinfo.output_height, cinfo.output_components, request.capacity);
        lastRefusal = DecodeRefusal::TooLarge;
        return 0;
    }
    unsigned char* rgbFrame = request.areaFor(request.context, static_cast<std::size_t>(needed));
    if (rgbFrame == nullptr) {
        if (!request.quiet)
            std::fprintf(stderr, "DecodeJpegFromMemory: no memory for a picture of %llu bytes\n",
                         static_cast<unsigned long long>(needed));
        lastRefusal = DecodeRefusal::NoMemory;
        return 0;
    }

    const JDIMENSION outputWidth = cinfo.output_width;
    const JDIMENSION outputHeight = cinfo.output_height;
    if (request.width != nullptr) {
        *request.width = static_cast<std::int32_t>(outputWidth);
        *request.height = static_cast<std::int32_t>(outputHeight);
    }
    if (request.components != nullptr)
        *request.components = areaComponents;
    if (request.picture != nullptr) {
        request.picture->width = static_cast<std::int32_t>(outputWidth);
        request.picture->height = static_cast<std::int32_t>(outputHeight);
        request.picture->components = areaComponents;
        request.picture->fullWidth = static_cast<std::int32_t>(cinfo.image_width);
        request.picture->fullHeight = static_cast<std::int32_t>(cinfo.image_height);
    }
    const std::size_t stride = std::size_t{outputWidth} * static_cast<std::size_t>(areaComponents);

    // The rows that are converted: all, or the top-left block's. The block's columns are
    // cut by libjpeg (to its own iMCU edge, never past the picture), its rows by stopping.
    JDIMENSION convertedRows = outputHeight;
    if (request.topLeft) {
        const std::int64_t shownWidth = std::int64_t{outputWidth} - request.cutRight;
        const std::int64_t shownHeight = std::int64_t{outputHeight} - request.cutBottom;
        if (shownWidth <= 0 || shownHeight <= 0) {
            convertedRows = 0;
        } else {
            convertedRows = static_cast<JDIMENSION>(shownHeight);
            JDIMENSION left = 0;
            JDIMENSION columns = static_cast<JDIMENSION>(shownWidth);
            if (columns < outputWidth)
                jpeg_crop_scanline(&cinfo, &left, &columns);
        }
    }

    // A row of four inks from libjpeg's pool, freed with the object.
    JSAMPROW inkRow = nullptr;
    if (fourInks)
        inkRow = static_cast<JSAMPROW>((*cinfo.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                                 std::size_t{outputWidth} * 4));

    // Rows are decoded in place, as many a call as libjpeg will give: asked for one at
    // a time, it decodes its group of rows (two, for subsampled colour) into a row of
    // its own and copies each out. With no suspension every call delivers a row at least.
    while (cinfo.output_scanline < convertedRows) {
        const JDIMENSION first = cinfo.output_scanline;
        if (inkRow != nullptr) {
            rows[0] = inkRow;
            jpeg_read_scanlines(&cinfo, rows, 1);
            CmykRowToRgb(rgbFrame + std::size_t{first} * stride, inkRow, outputWidth, cinfo.saw_Adobe_marker != 0);
            continue;
        }
        const JDIMENSION count = std::min<JDIMENSION>(RowsPerCall, convertedRows - first);
        for (JDIMENSION k = 0; k < count; ++k)
            rows[k] = rgbFrame + std::size_t{first + k} * stride;
        jpeg_read_scanlines(&cinfo, rows, count);
    }
    // A frame whose rest is plain scan data up to its end-of-image marker has nothing
    // left for the decoder to say: the block's rows are all it gives.
    if (request.topLeft && cinfo.output_scanline < outputHeight && RestIsPlainScan(cinfo, jpegData, jpegLength)) {
        jpeg_abort_decompress(&cinfo);
        return 1;
    }
    // Else the rows below the block are decoded all the same, into rows of libjpeg's
    // pool, so that whatever the decoder says of them (a warning, an error, the markers
    // after the scan) it says as in a whole decode. Not skipped: libjpeg-turbo's skip
    // reads a partial row group the slow way and takes a skip to the end as the end,
    // reading no marker; read through, the cut columns still spare their share of the work.
    if (cinfo.output_scanline < outputHeight) {
        const std::size_t spareStride =
            std::size_t{cinfo.output_width} * static_cast<std::size_t>(cinfo.output_components);
        auto* spare = static_cast<JSAMPLE*>(
            (*cinfo.mem->alloc_large)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, spareStride * RowsPerCall));
        for (JDIMENSION k = 0; k < RowsPerCall; ++k)
            rows[k] = spare + std::size_t{k} * spareStride;
        while (cinfo.output_scanline < outputHeight)
            jpeg_read_scanlines(&cinfo, rows, std::min<JDIMENSION>(RowsPerCall, outputHeight - cinfo.output_scanline));
    }

    // Cannot suspend either; the picture is complete.
    jpeg_finish_decompress(&cinfo);
    return 1;
}

int DecodeInto(const Request& request, unsigned char* jpegData, std::int32_t jpegLength) {
    // Zeroed so that destroying it is safe even when creation itself failed.
    jpeg_decompress_struct cinfo{};
    DecoderErrorManager errorManager;
    // Volatile, as a local written after setjmp must be; only a normal return writes it.
    volatile int decoded = 0;
    lastRefusal = DecodeRefusal::Undecodable;

    // libjpeg's own messages and warning policy; only the exit is ours.
    cinfo.err = jpeg_std_error(&errorManager.pub);
    errorManager.pub.error_exit = DecoderErrorExit;
    if (request.quiet)
        errorManager.pub.output_message = QuietMessage;

    // Every libjpeg error comes back to this setjmp with a non-zero value.
    if (setjmp(errorManager.jumpBuffer) == 0) {
        jpeg_create_decompress(&cinfo);
        decoded = ReadPicture(cinfo, request, jpegData, jpegLength);
    }
    if (decoded == 1)
        lastRefusal = DecodeRefusal::None;
    // The one way out, whole, refused or failed: destroying the object frees all it took.
    jpeg_destroy_decompress(&cinfo);
    return decoded;
}

Request WholeRequest(AreaFor areaFor, void* context, std::size_t capacity, std::int32_t* width, std::int32_t* height,
                     std::int32_t* components) {
    return Request{areaFor, context, capacity, false, 0, 0, false, 0, 0, 8, false, nullptr, width, height, components};
}

}  // namespace

void SetDecoderSpeed(jpeg_decompress_struct* cinfo) {
    cinfo->dct_method = JDCT_IFAST;
    cinfo->do_fancy_upsampling = FALSE;
    cinfo->quantize_colors = FALSE;
    cinfo->dither_mode = JDITHER_NONE;
    cinfo->two_pass_quantize = FALSE;
}

int DecodeJpegFromMemory(unsigned char* rgbFrame, std::int32_t* width, std::int32_t* height, unsigned char* jpegData,
                         std::int32_t jpegLength, std::size_t capacity, std::int32_t* components) {
    return DecodeInto(WholeRequest(FixedArea, rgbFrame, capacity, width, height, components), jpegData, jpegLength);
}

int DecodeJpegTopLeft(unsigned char* rgbFrame, std::int32_t* width, std::int32_t* height, unsigned char* jpegData,
                      std::int32_t jpegLength, std::size_t capacity, std::int32_t cutRight, std::int32_t cutBottom) {
    Request request = WholeRequest(FixedArea, rgbFrame, capacity, width, height, nullptr);
    request.topLeft = true;
    request.cutRight = cutRight;
    request.cutBottom = cutBottom;
    return DecodeInto(request, jpegData, jpegLength);
}

int DecodeJpegCovering(RgbArea& area, ScaledPicture* picture, unsigned char* jpegData, std::int32_t jpegLength,
                       std::int32_t boxWidth, std::int32_t boxHeight, int maxEighths, bool quiet) {
    Request request = WholeRequest(GrowingArea, &area, RgbArea::MaxBytes, nullptr, nullptr, nullptr);
    request.scaled = boxWidth > 0 && boxHeight > 0;
    request.boxWidth = boxWidth;
    request.boxHeight = boxHeight;
    request.maxEighths = std::clamp(maxEighths, 1, 16);
    request.quiet = quiet;
    request.picture = picture;
    return DecodeInto(request, jpegData, jpegLength);
}

DecodeRefusal LastDecodeRefusal() { return lastRefusal; }
