/*
 * Holds UTF-16 text and converts it to and from UTF-8. Both decoding functions share DecodeUtf8
 * and differ only in what a bad sequence does: the lenient one puts in a replacement character,
 * the strict one gives up the whole text. GetBuffer and ReleaseBuffer belong together, since the
 * text may carry padding nulls between the two calls.
 */
#include "platform/CString.h"

#include <algorithm>

CString::CString(const char16_t* source) {
    // Assigning a null pointer to a standard string is undefined, so null leaves the text empty.
    if (source != nullptr)
        text = source;
}

CString::CString(std::u16string source) : text(std::move(source)) {}

void CString::Format(const char16_t* format, int value) {
    // Built apart from text, so format may point into this object's own characters.
    std::u16string out;
    for (const char16_t* p = format; p != nullptr && *p != u'\0'; ++p) {
        // Reading p[1] is within bounds, as it is at worst the closing null. With value 5, "%d%%"
        // gives "5%"; a percent sign before any other character is copied as it stands.
        if (*p == u'%' && p[1] == u'd') {
            const std::string digits = std::to_string(value);
            out.append(digits.begin(), digits.end());
            ++p;
        } else if (*p == u'%' && p[1] == u'%') {
            out.push_back(u'%');
            ++p;
        } else {
            out.push_back(*p);
        }
    }
    text = std::move(out);
}

char16_t* CString::GetBuffer(int minChars) {
    // Only ever grows the text, filling with nulls; a smaller or negative minChars changes
    // nothing. GetLength counts the padding until ReleaseBuffer.
    if (minChars > GetLength())
        text.resize(static_cast<size_t>(minChars));
    return text.data();
}

void CString::ReleaseBuffer() {
    // Without a null in the text, end is text.end() and nothing is cut.
    const auto end = std::find(text.begin(), text.end(), u'\0');
    text.erase(end, text.end());
}

std::string ToUtf8(std::u16string_view in) {
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        char32_t c = in[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // a lone surrogate
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // U+20AC, for example, becomes E2 82 AC.
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

namespace {

// Decodes UTF-8; an invalid sequence becomes U+FFFD, or fails the whole text when strict.
bool DecodeUtf8(std::string_view in, bool strict, std::u16string& out) {
    out.clear();
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        const auto b0 = static_cast<unsigned char>(in[i]);
        // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start
        // one, such as a continuation byte.
        const size_t length = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
        static constexpr char32_t leadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
        static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // The length is checked against the input first, so the loop below never reads past its
        // end.
        bool ok = length != 0 && i + length <= in.size();
        char32_t c = ok ? (b0 & leadMask[length]) : 0;
        for (size_t k = 1; ok && k < length; ++k) {
            const auto b = static_cast<unsigned char>(in[i + k]);
            ok = (b & 0xC0) == 0x80;
            c = (c << 6) | (b & 0x3F);
        }
        // Refuses overlong forms, values beyond Unicode and surrogates: C0 80 decodes to 0, below
        // the 0x80 that two bytes must reach.
        if (ok && (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)))
            ok = false;
        if (!ok) {
            if (strict)
                return false;
            out.push_back(u'\uFFFD');
            // Skips one byte, not the claimed length, so a valid character right after a broken
            // lead byte survives. A cut-off E2 82 thus gives two replacement characters.
            ++i;
            continue;
        }
        i += length;
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return true;
}

}  // namespace

std::u16string FromUtf8(std::string_view in) {
    std::u16string out;
    DecodeUtf8(in, false, out);
    return out;
}

std::optional<std::u16string> FromUtf8Strict(std::string_view in) {
    std::u16string out;
    // On failure out may hold the part decoded so far, which is dropped here.
    if (!DecodeUtf8(in, true, out))
        return std::nullopt;
    return out;
}
