/*
 * Turns a registry file's bytes into UTF-8 text and back, telling the form by the byte order mark
 * in front. Decoding strips the mark and records the form; handing that form to the encoder puts
 * the same mark back, so a rewritten file keeps it.
 */
#include "platform/RegistryEncoding.h"

#include "platform/CString.h"

namespace {

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view Utf16LeBom = "\xFF\xFE";

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

RegistryDecoded DecodeRegistryBytes(std::string_view bytes) {
    RegistryDecoded decoded;
    if (bytes.starts_with(Utf8Bom)) {
        decoded.ok = true;
        decoded.encoding = RegistryEncoding::Utf8WithBom;
        decoded.text = bytes.substr(Utf8Bom.size());
        return decoded;
    }
    // Bytes with neither mark, an empty file included, pass unchecked as Utf8, the default
    // encoding.
    if (!bytes.starts_with(Utf16LeBom)) {
        decoded.ok = true;
        decoded.text = bytes;
        return decoded;
    }
    bytes.remove_prefix(Utf16LeBom.size());
    // Tested before the halving below, which would silently drop an odd last byte.
    if (bytes.size() % 2 != 0) {
        decoded.error = "UTF-16 text with an odd number of bytes";
        return decoded;
    }
    std::u16string units(bytes.size() / 2, u'\0');
    // Without the unsigned casts a byte of 0x80 or more could sign-extend: E9 00 would give
    // 0xFFE9, not 0x00E9.
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    for (size_t i = 0; i < units.size(); ++i) {
        // A lone surrogate has no UTF-8 form: it would be lost on the next write.
        if (IsHighSurrogate(units[i]) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
            // Steps over the pair's low half, which the next turn would otherwise refuse as lone.
            ++i;
        } else if (IsHighSurrogate(units[i]) || IsLowSurrogate(units[i])) {
            decoded.error = "UTF-16 text with a lone surrogate";
            return decoded;
        }
    }
    decoded.ok = true;
    decoded.encoding = RegistryEncoding::Utf16Le;
    decoded.text = ToUtf8(units);
    return decoded;
}

std::string EncodeRegistryText(std::string_view text, RegistryEncoding encoding) {
    switch (encoding) {
    case RegistryEncoding::Utf8: return std::string(text);
    case RegistryEncoding::Utf8WithBom: return std::string(Utf8Bom) + std::string(text);
    case RegistryEncoding::Utf16Le: break;
    }
    std::string bytes(Utf16LeBom);
    // U+1F600 becomes the units D83D DE00, written as 3D D8 00 DE.
    for (const char16_t unit : FromUtf8(text)) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}
