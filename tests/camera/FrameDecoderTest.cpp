/*
 * Runs DecodeJpegFromMemory on JPEGs made in memory and compares the pixels, the reported size,
 * the return value and the lines libjpeg sends to stderr. Decode makes each such call with an area
 * prefilled with one byte and longer than the capacity it names, so the tests can tell written
 * bytes from untouched ones and see a write past the end. Tables of rows cover bad input, capacity
 * limits and pictures whose last group of rows is incomplete. The last test leaves that path and
 * calls jmem_src on a libjpeg object directly. The input is a writable vector throughout, because
 * a decode that runs out of data changes it.
 */
#include "camera/FrameDecoder.h"
#include "tests/support/JpegFixture.h"
#include "tests/support/StderrFixture.h"
#include "tests/support/NamedRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

// Printed on each refill, that is whenever libjpeg asks for more bytes than the block held. Tests
// count these lines, so the text must match exactly.
const std::string refillLine = "jmem_src: fill_input_buffer: should not be called.";
const std::string prematureLine = "Premature end of JPEG file";
// Bytes past the capacity handed to the decoder. They must keep the fill value after the call,
// whatever the result.
constexpr std::size_t guardBytes = 64;
// A size no picture can have, so a width or height still at -7 shows that the decoder did not
// store one.
constexpr std::int32_t untouchedSize = -7;

// One call's outcome. The area is the capacity plus a guard, all set to fill first, so
// that bytes written and bytes left alone can both be seen.
struct Decoded {
    // Neither 0 nor 1, the two results the tests expect, so a result that was not set cannot pass
    // for either.
    int result = -1;
    std::int32_t width = untouchedSize;
    std::int32_t height = untouchedSize;
    std::vector<unsigned char> area;
    std::vector<std::string> lines;
};

// A length of -1 stands for all of jpeg.
Decoded Decode(std::vector<unsigned char>& jpeg, unsigned char fill = 0x5A, std::size_t capacity = RgbFrameCapacity,
               std::int32_t length = -1) {
    Decoded out;
    // The vector is longer than the capacity passed below, so a small overrun lands in the guard
    // and fails an expectation instead of damaging other memory.
    out.area.assign(capacity + guardBytes, fill);
    // Set up before the call and read after it, so that the lines belong to this decode.
    StderrFixture errors;
    // A length of 0 is passed on as it is, and a negative one is replaced by the vector's size.
    // That lets a row declare less data than its vector holds.
    out.result = DecodeJpegFromMemory(out.area.data(), &out.width, &out.height, jpeg.data(),
                                      length < 0 ? static_cast<std::int32_t>(jpeg.size()) : length, capacity);
    out.lines = errors.Lines();
    return out;
}

// Checks the half-open range from `from` up to but not including `to`. An empty range gives true,
// and `to` must not exceed the vector's size.
bool AllEqual(const std::vector<unsigned char>& bytes, std::size_t from, std::size_t to, unsigned char value) {
    for (std::size_t i = from; i < to; ++i)
        if (bytes[i] != value)
            return false;
    return true;
}

// Flat 40-pixel blocks at high quality keep each block's centre close to its source colour. Width,
// height and components stay at the defaults of JpegOptions, which must agree with the 320 x 240
// samples given here.
JpegOptions ColourBlockOptions() {
    JpegOptions options;
    options.samples = ColourBlocks(320, 240, 40);
    options.quality = 95;
    return options;
}

// The centre of every 40-pixel block has the block's colour, within what lossy coding
// and the fast inverse transform change.
void ExpectBlockColours(const std::vector<unsigned char>& area) {
    // Centres lie at 20, 60 and so on, giving 8 across and 6 down. The pixel at x 60, y 20 starts
    // at byte (20 * 320 + 60) * 3 = 19380. Testing centres keeps clear of the edges, where lossy
    // coding and shared chroma mix neighbouring colours.
    for (int y = 20; y < 240; y += 40) {
        for (int x = 20; x < 320; x += 40) {
            const Rgb expected = BlockColourAt(x, y, 320, 40);
            const unsigned char* pixel = area.data() + (static_cast<std::size_t>(y) * 320 + x) * 3;
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(pixel[c], expected[c], 8) << "block at " << x << "," << y << " component " << c;
        }
    }
}

// Decodes the same JPEG over two different fills. A byte the decoder skipped would be 0x00 in one
// area and 0xFF in the other, so equal areas prove that each was written.
TEST(FrameDecoder, ColourFrameFillsTheWholeAreaInRedGreenBlue) {
    std::vector<unsigned char> jpeg = MakeJpeg(ColourBlockOptions());
    ASSERT_FALSE(jpeg.empty());
    const Decoded zeros = Decode(jpeg, 0x00);
    const Decoded ones = Decode(jpeg, 0xFF);

    EXPECT_EQ(zeros.result, 1);
    EXPECT_EQ(zeros.width, 320);
    EXPECT_EQ(zeros.height, 240);
    // The streamed part is evaluated only when the expectation fails, so front() is reached only
    // when there is a line to show.
    EXPECT_TRUE(zeros.lines.empty()) << zeros.lines.front();
    // Whatever the area held before, all 230400 bytes come out the same: every one was written.
    EXPECT_TRUE(std::equal(zeros.area.begin(), zeros.area.begin() + RgbFrameCapacity, ones.area.begin()));
    // The guard still holds each run's own fill, so the decoder stopped exactly at the capacity.
    EXPECT_TRUE(AllEqual(zeros.area, RgbFrameCapacity, zeros.area.size(), 0x00));
    EXPECT_TRUE(AllEqual(ones.area, RgbFrameCapacity, ones.area.size(), 0xFF));
    ExpectBlockColours(zeros.area);
}

// Decoding has to stop at the first end marker. The plain decode supplies the reference bytes, so
// both calls must use the same fill for the whole areas to compare equal.
TEST(FrameDecoder, BytesAfterTheEndMarkerChangeNothing) {
    std::vector<unsigned char> jpeg = MakeJpeg(ColourBlockOptions());
    const Decoded plain = Decode(jpeg);
    std::vector<unsigned char> padded = jpeg;
    // Another start-of-image and junk: read, they would be a second picture or an error.
    padded.insert(padded.end(), {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x02, 0xAB, 0xCD});
    padded.insert(padded.end(), 500, 0xAB);
    // Kept because the decoder gets a writable block. A refill would overwrite its first two
    // bytes, and the comparison at the end would show it.
    const std::vector<unsigned char> before = padded;
    const Decoded extra = Decode(padded);

    EXPECT_EQ(extra.result, 1);
    EXPECT_EQ(extra.width, 320);
    EXPECT_EQ(extra.height, 240);
    EXPECT_TRUE(extra.lines.empty());
    EXPECT_EQ(extra.area, plain.area);
    EXPECT_EQ(padded, before);
}

// With half of the scan data gone, libjpeg asks for more and gets an end marker made by the
// refill. It then treats the picture as finished, so the result is 1 with a warning and not a
// failure.
TEST(FrameDecoder, FrameCutInItsScanDataEndsAtTheSuppliedMarker) {
    const std::vector<unsigned char> whole = MakeJpeg(ColourBlockOptions());
    // Decode needs a vector it may change, so the constant original is copied first.
    std::vector<unsigned char> full = whole;
    const Decoded reference = Decode(full);
    JpegOptions options = ColourBlockOptions();
    options.keepScanFraction = 0.5;
    std::vector<unsigned char> cut = MakeJpeg(options);
    ASSERT_LT(cut.size(), whole.size());
    ASSERT_EQ(cut[0], 0xFF);
    ASSERT_EQ(cut[1], 0xD8);

    const Decoded decoded = Decode(cut);
    EXPECT_EQ(decoded.result, 1);
    EXPECT_EQ(decoded.width, 320);
    EXPECT_EQ(decoded.height, 240);
    // An assertion and not an expectation, since the next two lines index the list and must not
    // run on a shorter one.
    ASSERT_GE(decoded.lines.size(), 2u);
    EXPECT_EQ(decoded.lines[0], refillLine);
    EXPECT_EQ(decoded.lines[1], prematureLine);
    // The warning is printed once however often the refill runs.
    for (std::size_t i = 2; i < decoded.lines.size(); ++i)
        EXPECT_EQ(decoded.lines[i], refillLine) << "line " << i;
    // The refill stores the end marker FF D9 over the start marker FF D8 at the head of the
    // caller's own block. After such a decode the vector is no longer a JPEG, and decoding it
    // again would fail.
    EXPECT_EQ(cut[0], 0xFF);
    EXPECT_EQ(cut[1], 0xD9);
    // Rows before the cut are the picture's own; the area is written to its end.
    EXPECT_TRUE(std::equal(reference.area.begin(), reference.area.begin() + 48 * 320 * 3, decoded.area.begin()));
    // The guard is intact, and the next check finds the last row of 960 bytes no longer all fill.
    // Rows after the cut are therefore written too, though their content is not checked.
    EXPECT_TRUE(AllEqual(decoded.area, RgbFrameCapacity, decoded.area.size(), 0x5A));
    EXPECT_FALSE(AllEqual(decoded.area, RgbFrameCapacity - 320 * 3, RgbFrameCapacity, 0x5A));
}

// One input that must be refused, with the exact stderr lines in order.
struct FailureRow {
    const char* name;
    std::vector<unsigned char> data;
    std::int32_t length;  // -1: all of data
    std::vector<std::string> lines;
    // Gives googletest the row's name to print. As a friend it is found through the argument's
    // type.
    friend void PrintTo(const FailureRow& row, std::ostream* out) { *out << row.name; }
};

class DecoderFailure : public testing::TestWithParam<FailureRow> {};

// These inputs fail before a frame header has been accepted, so neither the size nor a single byte
// of the area may change.
TEST_P(DecoderFailure, GivesZeroWithLibjpegsLinesAndLeavesAreaAndSize) {
    // A copy, because GetParam returns a constant reference while the decoder may write an end
    // marker into the data.
    FailureRow row = GetParam();
    const Decoded decoded = Decode(row.data, 0x5A, RgbFrameCapacity, row.length);
    EXPECT_EQ(decoded.result, 0);
    EXPECT_EQ(decoded.lines, row.lines);
    EXPECT_EQ(decoded.width, untouchedSize);
    EXPECT_EQ(decoded.height, untouchedSize);
    EXPECT_TRUE(AllEqual(decoded.area, 0, decoded.area.size(), 0x5A));
}

// Takes the list by value, so it can extend its own copy and return it. With times at 0 the list
// comes back unchanged.
std::vector<std::string> Repeat(std::vector<std::string> lines, const std::string& line, int times) {
    lines.insert(lines.end(), static_cast<std::size_t>(times), line);
    return lines;
}

// In EmptyData the length is 0 but the vector has two bytes, because the refill writes its marker
// there. That is why libjpeg reports a start of 0xff 0xd9 and not 0x12 0x34. The other two short
// rows hold at least two bytes, so their own start is reported without a refill.
INSTANTIATE_TEST_SUITE_P(
    Rows, DecoderFailure,
    testing::Values(
        FailureRow{"EmptyData", {0x12, 0x34}, 0, {refillLine, prematureLine, "Not a JPEG file: starts with 0xff 0xd9"}},
        FailureRow{"GifHeader", {'G', 'I', 'F', '8', '9', 'a', 0, 0}, -1, {"Not a JPEG file: starts with 0x47 0x49"}},
        FailureRow{"TwoHighBytes", {0x89, 0xAB}, -1, {"Not a JPEG file: starts with 0x89 0xab"}},
        // A comment declaring 14 bytes with 2 present: the skip refills two bytes at a time,
        // then the data end before any frame header.
        FailureRow{"CommentRunningPastTheEnd",
                   {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x10, 'a', 'b'},
                   -1,
                   [] {
                       // The length field 0x0010 is 16 and counts its own two bytes, which leaves
                       // 14 to skip. Two are present, so 12 are missing, and that takes six
                       // refills of two bytes. A seventh supplies the end marker read next. The
                       // first refill stands in the list beside the warning, and Repeat adds the
                       // other six.
                       std::vector<std::string> lines =
                           Repeat({"jmem_src: skip_input_data: 14", refillLine, prematureLine}, refillLine, 6);
                       // The supplied end marker arrives before any frame header, which libjpeg
                       // reports as an error, so the result is 0 here and not 1 as for a cut scan.
                       lines.push_back("JPEG datastream contains no image");
                       return lines;
                   }()}),
    RowName());

// The skip line names the comment's length; the lines were counted by hand above, so
// the last row also checks the end of the list.
TEST(FrameDecoder, CommentPrintsTheSkipLineWithItsLength) {
    std::vector<unsigned char> plainJpeg = MakeJpeg(ColourBlockOptions());
    const Decoded plain = Decode(plainJpeg);
    // The largest value is the longest comment one segment can hold: the 16-bit length field
    // counts its own two bytes, so 65533 + 2 = 65535.
    for (const std::size_t k : {std::size_t{1}, std::size_t{300}, std::size_t{65533}}) {
        SCOPED_TRACE(k);
        JpegOptions options = ColourBlockOptions();
        options.comment.assign(k, 'c');
        std::vector<unsigned char> jpeg = MakeJpeg(options);
        const Decoded decoded = Decode(jpeg);
        EXPECT_EQ(decoded.result, 1);
        // Exactly one line: the whole comment lies inside the block, so the skip needs no refill,
        // and the number printed is the declared length less two.
        EXPECT_EQ(decoded.lines, std::vector<std::string>{"jmem_src: skip_input_data: " + std::to_string(k)});
        EXPECT_EQ(decoded.area, plain.area);
    }
}

// A picture with one component is not expanded to three, so 320 x 240 fills 76800 bytes, a third
// of the area. A caller that expects colour has to allow for this.
TEST(FrameDecoder, GreyscaleWritesOneByteAPixel) {
    JpegOptions options;
    options.components = 1;
    options.samples = GreyRamp(320, 240);
    options.quality = 95;
    std::vector<unsigned char> jpeg = MakeJpeg(options);
    const Decoded decoded = Decode(jpeg);
    EXPECT_EQ(decoded.result, 1);
    EXPECT_EQ(decoded.width, 320);
    EXPECT_EQ(decoded.height, 240);
    EXPECT_TRUE(decoded.lines.empty());
    // The step 97 shares no factor with the row length 320, so the checked bytes move through
    // different columns from row to row.
    for (std::size_t i = 0; i < options.samples.size(); i += 97)
        EXPECT_NEAR(decoded.area[i], options.samples[i], 6) << "byte " << i;
    // From byte 76800 on, both the rest of the capacity and the guard must still hold the fill.
    EXPECT_TRUE(AllEqual(decoded.area, 320 * 240, decoded.area.size(), 0x5A));
}

// A progressive file spreads each block's coefficients over several scans. The full colours are
// there only if the decoder has taken in all of them before giving out rows.
TEST(FrameDecoder, ProgressiveFrameDecodesInFull) {
    JpegOptions options = ColourBlockOptions();
    options.progressive = true;
    std::vector<unsigned char> jpeg = MakeJpeg(options);
    const Decoded decoded = Decode(jpeg);
    EXPECT_EQ(decoded.result, 1);
    EXPECT_EQ(decoded.width, 320);
    EXPECT_EQ(decoded.height, 240);
    EXPECT_TRUE(decoded.lines.empty());
    ExpectBlockColours(decoded.area);
}

// A marker after the scan that libjpeg refuses: the error comes once all rows are
// in, so the size is the new frame's and the rows stay written.
TEST(FrameDecoder, ErrorAfterTheRowsGivesZeroWithTheNewSize) {
    std::vector<unsigned char> jpeg = MakeJpeg(ColourBlockOptions());
    // Starts after the two-byte start marker and steps from segment to segment. The big-endian
    // length counts itself but not the marker, so a length field of 0x0010 moves sof on by 18. The
    // search is for C0, the baseline frame header, so it relies on the options not being
    // progressive.
    std::size_t sof = 2;
    while (!(jpeg[sof] == 0xFF && jpeg[sof + 1] == 0xC0))
        sof += 2 + (static_cast<std::size_t>(jpeg[sof + 2]) << 8 | jpeg[sof + 3]);
    const std::size_t sofLength = 2 + (static_cast<std::size_t>(jpeg[sof + 2]) << 8 | jpeg[sof + 3]);
    const std::vector<unsigned char> frameHeader(jpeg.begin() + static_cast<std::ptrdiff_t>(sof),
                                                 jpeg.begin() + static_cast<std::ptrdiff_t>(sof + sofLength));
    // Placed just before the end marker, so the second frame header is met after the scan data is
    // complete.
    jpeg.insert(jpeg.end() - 2, frameHeader.begin(), frameHeader.end());

    const Decoded decoded = Decode(jpeg);
    EXPECT_EQ(decoded.result, 0);
    EXPECT_EQ(decoded.width, 320);
    EXPECT_EQ(decoded.height, 240);
    EXPECT_EQ(decoded.lines, std::vector<std::string>{"Invalid JPEG file structure: two SOF markers"});
    ExpectBlockColours(decoded.area);
}

// A picture, the capacity offered for it and the result that must follow.
struct CapacityRow {
    const char* name;
    int width, height, components;
    std::size_t capacity;
    int result;
    friend void PrintTo(const CapacityRow& row, std::ostream* out) { *out << row.name; }
};

class DecoderCapacity : public testing::TestWithParam<CapacityRow> {};

// The bytes needed are width * height * components, and the check against the capacity comes
// before the size or a row is stored. A refused call therefore looks untouched apart from its line
// on stderr.
TEST_P(DecoderCapacity, RefusesAPictureTheAreaCannotHold) {
    const CapacityRow& row = GetParam();
    JpegOptions options;
    options.width = row.width;
    options.height = row.height;
    options.components = row.components;
    // A flat mid-grey has no detail for lossy coding to change, so the decoded bytes can be
    // compared with 0x80 exactly.
    options.samples.assign(static_cast<std::size_t>(row.width * row.height * row.components), 0x80);
    std::vector<unsigned char> jpeg = MakeJpeg(options);
    ASSERT_FALSE(jpeg.empty());
    const std::size_t needed = static_cast<std::size_t>(row.width * row.height * row.components);
    const Decoded decoded = Decode(jpeg, 0x5A, row.capacity);

    EXPECT_EQ(decoded.result, row.result);
    if (row.result == 1) {
        EXPECT_EQ(decoded.width, row.width);
        EXPECT_EQ(decoded.height, row.height);
        EXPECT_TRUE(decoded.lines.empty());
        EXPECT_TRUE(AllEqual(decoded.area, 0, needed, 0x80));
        EXPECT_TRUE(AllEqual(decoded.area, needed, decoded.area.size(), 0x5A));
    } else {
        EXPECT_EQ(decoded.width, untouchedSize);
        EXPECT_EQ(decoded.height, untouchedSize);
        EXPECT_TRUE(AllEqual(decoded.area, 0, decoded.area.size(), 0x5A));
        // For the first row this reads 321 x 240 with 3 components, needing 231120 bytes against
        // 230400.
        char line[200];
        std::snprintf(line, sizeof line,
                      "DecodeJpegFromMemory: picture %d x %d with %d components needs %zu bytes, more than the "
                      "frame area's %zu",
                      row.width, row.height, row.components, needed, row.capacity);
        EXPECT_EQ(decoded.lines, std::vector<std::string>{line});
    }
}

// The rows sit on both sides of the limit. Grey at 480 x 480 needs exactly 230400 bytes and passes
// although it is larger than a camera frame, while four components at 320 x 240 need 307200 and
// are refused. For 16 x 16 in colour, 768 bytes suffice and 767 do not.
INSTANTIATE_TEST_SUITE_P(Rows, DecoderCapacity,
                         testing::Values(CapacityRow{"ColourOneColumnWider", 321, 240, 3, RgbFrameCapacity, 0},
                                         CapacityRow{"ColourOneRowTaller", 320, 241, 3, RgbFrameCapacity, 0},
                                         CapacityRow{"CmykOfCameraSize", 320, 240, 4, RgbFrameCapacity, 0},
                                         CapacityRow{"CmykSmall", 16, 16, 4, RgbFrameCapacity, 1},
                                         CapacityRow{"GreyOfAreaSize", 480, 480, 1, RgbFrameCapacity, 1},
                                         CapacityRow{"ExactFit", 16, 16, 3, 768, 1},
                                         CapacityRow{"OneByteShort", 16, 16, 3, 767, 0}),
                         RowName());

// A picture shape and coding that decides how many rows libjpeg can give in one call.
struct RowGroupRow {
    const char* name;
    int width, height, components;
    bool fullChroma, progressive;
    friend void PrintTo(const RowGroupRow& row, std::ostream* out) { *out << row.name; }
};

class DecoderRowGroups : public testing::TestWithParam<RowGroupRow> {};

// Subsampled colour comes in groups of two rows, and a picture whose height is not a
// whole number of groups ends in a part group: every kind gives the same bytes as one
// row a call, and nothing past its last row.
TEST_P(DecoderRowGroups, GiveTheRowsOfOneRowACall) {
    const RowGroupRow& row = GetParam();
    JpegOptions options;
    options.width = row.width;
    options.height = row.height;
    options.components = row.components;
    options.fullChroma = row.fullChroma;
    options.progressive = row.progressive;
    options.samples = row.components == 1 ? GreyRamp(row.width, row.height) : CameraScene(row.width, row.height);
    std::vector<unsigned char> jpeg = MakeJpeg(options);
    ASSERT_FALSE(jpeg.empty());
    std::vector<unsigned char> expected(static_cast<std::size_t>(row.width * row.height * row.components));
    // The reference decode fills `expected` and returns its byte count. Comparing that with the
    // computed size first makes sure the reference itself is complete.
    ASSERT_EQ(BareLibjpegDecode(jpeg.data(), jpeg.size(), expected.data()), expected.size());
    const Decoded decoded = Decode(jpeg);

    EXPECT_EQ(decoded.result, 1);
    EXPECT_EQ(decoded.width, row.width);
    EXPECT_EQ(decoded.height, row.height);
    // Compared without tolerance: both decodes start from the same JPEG, so a lossy difference
    // from the samples cannot explain a mismatch.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), decoded.area.begin()));
    EXPECT_TRUE(AllEqual(decoded.area, expected.size(), decoded.area.size(), 0x5A));
}

// With groups of two, 240 rows make 120 whole groups, 29 rows make 14 and one row over, and a
// single row is nothing but a part group. Full chroma and grey come one row at a time, and most
// widths are not whole blocks either.
INSTANTIATE_TEST_SUITE_P(Kinds, DecoderRowGroups,
                         testing::Values(RowGroupRow{"CameraFrame", 320, 240, 3, false, false},
                                         RowGroupRow{"SubsampledOddHeight", 37, 29, 3, false, false},
                                         RowGroupRow{"SubsampledOneRow", 16, 1, 3, false, false},
                                         RowGroupRow{"FullChromaOddHeight", 33, 17, 3, true, false},
                                         RowGroupRow{"ProgressiveOddHeight", 41, 23, 3, false, true},
                                         RowGroupRow{"GreyOddHeight", 35, 19, 1, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The source record lives as long as the object: a second source on the same object
// reuses it and reads the new block.
TEST(FrameDecoder, SourceRecordIsReusedOnTheSameObject) {
    JpegOptions first;
    first.samples = ColourBlocks(320, 240, 40);
    JpegOptions second;
    second.width = 24;
    second.height = 8;
    second.samples = ColourBlocks(24, 8, 8);
    std::vector<unsigned char> a = MakeJpeg(first);
    std::vector<unsigned char> b = MakeJpeg(second);

    // The error manager is set before jpeg_create_decompress, since creating the object can
    // already report an error through it.
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jmem_src(&cinfo, a.data(), static_cast<std::int32_t>(a.size()));
    // The first block is attached but not read. The pointer is kept to be compared after the
    // second call.
    jpeg_source_mgr* const record = cinfo.src;
    ASSERT_NE(record, nullptr);
    jmem_src(&cinfo, b.data(), static_cast<std::int32_t>(b.size()));
    EXPECT_EQ(cinfo.src, record);
    // The header gives 24 x 8 and not 320 x 240, so the reused record points at the second block
    // and kept nothing of the first.
    EXPECT_EQ(jpeg_read_header(&cinfo, TRUE), JPEG_HEADER_OK);
    EXPECT_EQ(cinfo.image_width, 24u);
    EXPECT_EQ(cinfo.image_height, 8u);
    jpeg_destroy_decompress(&cinfo);
}

}  // namespace
