// Streams without parts: the sniffer that tells them from multipart streams and pages,
// and the cutter that takes one JPEG after another out of them, whatever the reads.
#include "camera/JpegStreamCutter.h"
#include "camera/StreamSniffer.h"
#include "tests/camera/MultipartStreams.h"
#include "tests/support/NamedRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using multipart::Pictures;

struct Collected : PartSink {
    void PartCut(unsigned char* bytes, std::size_t count) override {
        parts.emplace_back(reinterpret_cast<const char*>(bytes), count);
        std::fill(bytes, bytes + count + 2, 0xEE);  // the sink may write over it and 2 more
    }
    std::vector<std::string> parts;
};

// A picture with a whole JPEG thumbnail inside its APP1 segment, as cameras write EXIF.
std::string WithThumbnail(const std::string& picture, const std::string& thumbnail) {
    const std::string payload = std::string("Exif\0\0", 6) + thumbnail;
    const std::size_t length = payload.size() + 2;
    const std::string segment =
        std::string("\xFF\xE1") + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) + payload;
    return picture.substr(0, 2) + segment + picture.substr(2);
}

struct JpegStreamRow {
    const char* name;
    std::string stream;
    std::vector<std::string> cut;
};

void PrintTo(const JpegStreamRow& row, std::ostream* out) { *out << row.name; }

std::vector<JpegStreamRow> JpegStreamRows() {
    const auto& p = Pictures();
    const std::string exif = WithThumbnail(p[0], p[1]);
    std::string huge(JpegStreamCutter::MaxPictureBytes + 10, '\0');
    huge.replace(0, 4, "\xFF\xD8\xFF\xDA", 4);  // a scan of zeros; its length bytes are zero too
    huge.replace(4, 2, "\x00\x02", 2);
    huge += "\xFF\xD9";
    // Fill bytes (FF FF) before a marker are allowed.
    std::string filled = p[2];
    filled.insert(2, "\xFF\xFF", 2);
    return {
        {"OneAfterAnother", p[0] + p[1] + p[2], {p[0], p[1], p[2]}},
        {"ThumbnailInsideIsNoEnd", exif + p[2], {exif, p[2]}},
        {"BytesBetweenAreSkipped", "junk" + p[0] + "\r\n--x\r\n\xFF\xFF" + p[1], {p[0], p[1]}},
        {"CutShortThenWhole", p[0].substr(0, p[0].size() / 2) + p[1], {p[1]}},
        {"BrokenSegmentLength", p[0].substr(0, 2) + std::string("\xFF\xE0\x00\x01", 4) + p[1], {p[1]}},
        {"TooLargeIsSkipped", p[0] + huge + p[1], {p[0], p[1]}},
        {"FillBeforeAMarker", filled, {filled}},
        {"NoEndOfImageYet", p[0] + p[1].substr(0, p[1].size() - 2), {p[0]}},
    };
}

class JpegStreams : public testing::TestWithParam<JpegStreamRow> {};

TEST_P(JpegStreams, CutTheSamePicturesWhateverTheReads) {
    const JpegStreamRow& row = GetParam();
    for (const std::size_t most : {std::size_t{1} << 30, std::size_t{3000}, std::size_t{1}}) {
        if (most == 1 && row.stream.size() > 100000)
            continue;  // a byte at a time only for small streams
        SCOPED_TRACE("reads of at most " + std::to_string(most));
        Collected sink;
        JpegStreamCutter cutter(sink);
        std::mt19937 random(3);
        const auto* bytes = reinterpret_cast<const unsigned char*>(row.stream.data());
        for (std::size_t at = 0; at < row.stream.size();) {
            const std::size_t count = std::min<std::size_t>(1 + random() % most, row.stream.size() - at);
            cutter.Feed(bytes + at, count);
            at += count;
        }
        EXPECT_TRUE(sink.parts == row.cut) << sink.parts.size() << " pictures, not " << row.cut.size();
        EXPECT_EQ(cutter.PicturesCut(), row.cut.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, JpegStreams, testing::ValuesIn(JpegStreamRows()), RowName());

struct SniffRow {
    const char* name;
    std::string bytes;
    bool ended;
    StreamKind::Kind kind;
    std::string boundary;
};

void PrintTo(const SniffRow& row, std::ostream* out) { *out << row.name; }

const SniffRow sniffRows[] = {
    {"FfmpegMpjpeg", "--ffmpeg\r\nContent-type: image/jpeg\r\nContent-length: 12\r\n\r\n", false, StreamKind::Multipart,
     "ffmpeg"},
    {"BareLineFeedsAndBlankLinesFirst", "\r\n\n--7b3cc56e5f51db803f790dad720ed50a\nContent-Type: image/jpeg\n", false,
     StreamKind::Multipart, "7b3cc56e5f51db803f790dad720ed50a"},
    {"BoundaryWithPadding", "--frame  \r\nX-Timestamp: 1\r\n", false, StreamKind::Multipart, "frame"},
    {"JpegStart", "\xFF\xD8\xFF\xE0", false, StreamKind::Jpeg, ""},
    {"JpegStartAlone", "\xFF\xD8\xFF", true, StreamKind::Jpeg, ""},
    {"NotYetAWholeBoundaryLine", "--fra", false, StreamKind::Undecided, ""},
    {"NoHeaderLineYet", "--frame\r\nContent-Ty", false, StreamKind::Undecided, ""},
    {"TwoBytesOfAJpegStart", "\xFF\xD8", false, StreamKind::Undecided, ""},
    {"NothingYet", "", false, StreamKind::Undecided, ""},
    {"EndedUndecided", "--frame\r\n", true, StreamKind::Other, ""},
    {"EndedEmpty", "", true, StreamKind::Other, ""},
    {"Html", "<!DOCTYPE html><html>", false, StreamKind::Other, ""},
    {"PlainText", "hello\r\n", false, StreamKind::Other, ""},
    {"OneDashThenText", "-x", false, StreamKind::Other, ""},
    {"FfThenNoStart", "\xFF\xD9\xFF", false, StreamKind::Other, ""},
    {"BoundaryWithoutHeaders", "--frame\r\n\xFF\xD8\xFF", false, StreamKind::Other, ""},
    {"EmptyBoundary", "--\r\nContent-Type: image/jpeg\r\n", false, StreamKind::Other, ""},
    {"ControlCharInBoundary", "--fr\x01me\r\nContent-Type: image/jpeg\r\n", false, StreamKind::Other, ""},
    {"BoundaryLineTooLong", "--" + std::string(300, 'b'), false, StreamKind::Other, ""},
    {"BlankLinesFor64KiB", std::string(SniffBytes, '\n'), false, StreamKind::Other, ""},
};

class Sniffing : public testing::TestWithParam<SniffRow> {};

TEST_P(Sniffing, TellsTheStreamByItsFirstBytes) {
    const SniffRow& row = GetParam();
    const StreamKind kind =
        SniffStream(reinterpret_cast<const unsigned char*>(row.bytes.data()), row.bytes.size(), row.ended);
    EXPECT_EQ(kind.kind, row.kind);
    EXPECT_EQ(kind.boundary, row.boundary);
}

INSTANTIATE_TEST_SUITE_P(Rows, Sniffing, testing::ValuesIn(sniffRows), RowName());

}  // namespace
