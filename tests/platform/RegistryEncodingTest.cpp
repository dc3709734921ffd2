// The byte forms a settings file is read in: each row is the file's bytes and what
// reading them must give, the text or a refusal.

#include "platform/RegistryEncoding.h"

#include "tests/support/NamedRows.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct EncodingRow {
    const char* name;
    std::string bytes;
    bool ok;
    RegistryEncoding encoding;
    std::string text;  // when ok
};
void PrintTo(const EncodingRow& row, std::ostream* out) { *out << row.name; }

const std::string Bom16 = "\xFF\xFE";

const EncodingRow encodingRows[] = {
    {"Utf8", "IP=\xC3\xA9", true, RegistryEncoding::Utf8, "IP=\xC3\xA9"},
    {"Utf8Empty", "", true, RegistryEncoding::Utf8, ""},
    {"Utf8WithMark", "\xEF\xBB\xBFIP", true, RegistryEncoding::Utf8WithBom, "IP"},
    {"Utf16Le", Bom16 + std::string("I\0P\0=\0\xE9\0", 8), true, RegistryEncoding::Utf16Le, "IP=\xC3\xA9"},
    {"Utf16LeMarkAlone", Bom16, true, RegistryEncoding::Utf16Le, ""},
    {"Utf16LeOddByteCount", Bom16 + std::string("I\0P", 3), false, RegistryEncoding::Utf8, ""},
    {"Utf16LeLoneHighSurrogate",
     Bom16 + std::string("\x3D\xD8"
                         "A\0",
                         4),
     false, RegistryEncoding::Utf8, ""},
    {"Utf16LeHighSurrogateLast", Bom16 + std::string("A\0\x3D\xD8", 4), false, RegistryEncoding::Utf8, ""},
    {"Utf16LeLoneLowSurrogate", Bom16 + std::string("A\0\x00\xDE", 4), false, RegistryEncoding::Utf8, ""},
    {"Utf16LePairReversed", Bom16 + std::string("\x00\xDE\x3D\xD8", 4), false, RegistryEncoding::Utf8, ""},
    // U+1F600 as D83D DE00: one character of four UTF-8 bytes.
    {"Utf16LeProperPair", Bom16 + std::string("\x3D\xD8\x00\xDE", 4), true, RegistryEncoding::Utf16Le,
     "\xF0\x9F\x98\x80"},
};

class RegistryEncodingTable : public testing::TestWithParam<EncodingRow> {};

TEST_P(RegistryEncodingTable, DecodesOrRefuses) {
    const EncodingRow& row = GetParam();
    const RegistryDecoded decoded = DecodeRegistryBytes(row.bytes);
    ASSERT_EQ(decoded.ok, row.ok) << decoded.error;
    if (!row.ok) {
        EXPECT_FALSE(decoded.error.empty());
        return;
    }
    EXPECT_EQ(decoded.encoding, row.encoding);
    EXPECT_EQ(decoded.text, row.text);
    // Written back in the form it was read in, it is the same bytes.
    EXPECT_EQ(EncodeRegistryText(decoded.text, decoded.encoding), row.bytes);
}

INSTANTIATE_TEST_SUITE_P(Rows, RegistryEncodingTable, testing::ValuesIn(encodingRows), RowName());

}  // namespace
