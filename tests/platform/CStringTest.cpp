/*
 * Checks number formatting, direct buffer access and conversion between UTF-8 and UTF-16 by
 * comparing results with literal text, each test standing alone.
 */
#include "platform/CString.h"

#include <gtest/gtest.h>

TEST(CString, FormatsNumbers) {
    const struct {
        const char16_t* format;
        int value;
        const char16_t* expected;
    } rows[] = {
        {u"%d", 0, u"0"},
        {u"%d", -60, u"-60"},
        {u"%d", 2147483647, u"2147483647"},
        {u"%d", -2147483647 - 1, u"-2147483648"},
        {u"x=%d%%", 5, u"x=5%"},
    };
    for (const auto& row : rows) {
        CString text;
        text.Format(row.format, row.value);
        EXPECT_EQ(text.str(), std::u16string(row.expected)) << ToUtf8(row.format) << " of " << row.value;
    }
}

TEST(CString, BufferEndsAtFirstNull) {
    CString text;
    char16_t* buffer = text.GetBuffer(8);
    const char16_t data[] = u"ab\0cd";
    // Six units are copied, both nulls included, and fit the 8 requested; ReleaseBuffer must then
    // cut the text at the first null.
    std::copy(std::begin(data), std::end(data), buffer);
    text.ReleaseBuffer();
    EXPECT_EQ(text.str(), u"ab");
    EXPECT_EQ(CString(nullptr).GetLength(), 0);
}

TEST(CString, Utf8RoundTripAndRepair) {
    const std::u16string mixed = u"Zoë \u20AC \U0001F916";
    EXPECT_EQ(FromUtf8(ToUtf8(mixed)), mixed);
    EXPECT_EQ(ToUtf8(u"caf\u00E9"), "caf\xC3\xA9");
    // The literal is split because "\xFFb" would be read as one hex escape.
    EXPECT_EQ(FromUtf8("a\xFF"
                       "b"),
              u"a\uFFFDb");
    EXPECT_EQ(FromUtf8("\xC0\xAF"), u"\uFFFD\uFFFD");  // an overlong form
    EXPECT_EQ(FromUtf8("\xE2\x82"), u"\uFFFD\uFFFD");  // cut short
    // A lone surrogate has no UTF-8 form, so it becomes U+FFFD, encoded as EF BF BD.
    EXPECT_EQ(ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}
