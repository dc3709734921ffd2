#include "camera/StreamSniffer.h"

#include "camera/PartCutter.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

// A boundary's characters (RFC 2046's bchars; a space only inside it).
bool BoundaryChar(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           std::strchr("'()+_,-./:=? ", c) != nullptr;
}

// An HTTP header name's characters (RFC 9110's tchar).
bool TokenChar(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

std::string_view LineOf(std::string_view text) {
    if (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool IsHeaderLine(std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos)
        return false;
    for (std::size_t i = 0; i < colon; ++i)
        if (!TokenChar(static_cast<unsigned char>(line[i])))
            return false;
    return true;
}

}  // namespace

StreamKind SniffStream(const unsigned char* bytes, std::size_t count, bool ended) {
    StreamKind result;
    const bool final = ended || count >= SniffBytes;
    const std::string_view all(reinterpret_cast<const char*>(bytes), count < SniffBytes ? count : SniffBytes);
    const std::size_t from = all.find_first_not_of("\r\n");
    if (from == std::string_view::npos) {
        result.kind = final ? StreamKind::Other : StreamKind::Undecided;
        return result;
    }
    const std::string_view text = all.substr(from);
    const auto undecided = [&] {
        result.kind = final ? StreamKind::Other : StreamKind::Undecided;
        return result;
    };
    if (static_cast<unsigned char>(text[0]) == 0xFF) {
        static constexpr char start[] = "\xFF\xD8\xFF";
        if (text.size() < 3)
            return std::memcmp(text.data(), start, text.size()) == 0 ? undecided() : StreamKind{StreamKind::Other, {}};
        result.kind = std::memcmp(text.data(), start, 3) == 0 ? StreamKind::Jpeg : StreamKind::Other;
        return result;
    }
    if (text[0] != '-' || (text.size() >= 2 && text[1] != '-')) {
        result.kind = StreamKind::Other;
        return result;
    }
    // "--token", then a header line of the first part.
    const std::size_t lineEnd = text.find('\n');
    const std::size_t longest = PartCutter::MaxBoundaryBytes + 2 + 8;
    if (lineEnd == std::string_view::npos)
        return text.size() > longest ? StreamKind{StreamKind::Other, {}} : undecided();
    const std::string_view boundary = LineOf(text.substr(2, lineEnd - 2));
    bool usable = !boundary.empty() && boundary.size() <= PartCutter::MaxBoundaryBytes && boundary.back() != ' ';
    for (const char c : boundary)
        usable = usable && BoundaryChar(static_cast<unsigned char>(c));
    if (!usable) {
        result.kind = StreamKind::Other;
        return result;
    }
    const std::string_view rest = text.substr(lineEnd + 1);
    const std::size_t headerEnd = rest.find('\n');
    if (headerEnd == std::string_view::npos) {
        // A header's name so far, or no header at all.
        const std::size_t nameEnd = rest.find(':');
        const std::string_view name = rest.substr(0, nameEnd);
        const bool maybe = nameEnd != 0 && std::all_of(name.begin(), name.end(),
                                                       [](char c) { return TokenChar(static_cast<unsigned char>(c)); });
        return maybe ? undecided() : StreamKind{StreamKind::Other, {}};
    }
    if (!IsHeaderLine(LineOf(rest.substr(0, headerEnd)))) {
        result.kind = StreamKind::Other;
        return result;
    }
    result.kind = StreamKind::Multipart;
    result.boundary.assign(boundary);
    return result;
}
