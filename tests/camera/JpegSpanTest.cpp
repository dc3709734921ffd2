/*
 * Checks that JpegSpan finds one JPEG inside a buffer holding other bytes: the span runs from a
 * start marker through the last end marker after it. Each row pairs a buffer with the bytes
 * expected, and an empty string stands for a span of size zero.
 */
#include "camera/JpegSpan.h"
#include "tests/support/NamedRows.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct SpanRow {
    const char* name;
    std::string bytes;
    std::string picture;  // what the span holds; empty for none
};

// Joined to the text with + at run time: in one literal, "ab" after \xD8 would be read as more hex
// digits.
const std::string Soi("\xFF\xD8", 2);
const std::string Eoi("\xFF\xD9", 2);

const SpanRow spanRows[] = {
    {"JpegAlone", Soi + "ab" + Eoi, Soi + "ab" + Eoi},
    {"TextAround", "Content-length: 6\r\n\r\n" + Soi + "ab" + Eoi + "\r\n--video boundary--\r\n", Soi + "ab" + Eoi},
    {"EmbeddedEndBeforeTheLast", Soi + "a" + Eoi + "b" + Eoi + "--", Soi + "a" + Eoi + "b" + Eoi},
    {"NoStart", "ab" + Eoi, ""},
    {"NoEnd", Soi + "abc", ""},
    {"EndBeforeStart", Eoi + "x" + Soi, ""},
    {"StartAndEndOverlap", "\xFF\xD8\xD9", ""},
    {"Empty", "", ""},
};

void PrintTo(const SpanRow& row, std::ostream* out) { *out << row.name; }

class SpanTable : public testing::TestWithParam<SpanRow> {};

TEST_P(SpanTable, FindsTheCameraJpeg) {
    const SpanRow& row = GetParam();
    const auto* bytes = reinterpret_cast<const unsigned char*>(row.bytes.data());
    const ByteSpan span = JpegSpan(bytes, row.bytes.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(span.data), span.size), row.picture);
}

INSTANTIATE_TEST_SUITE_P(Frames, SpanTable, testing::ValuesIn(spanRows), RowName());

}  // namespace
