#pragma once
// What a 200 whose content type says nothing (application/octet-stream, text/plain,
// none at all) holds, judged by its first bytes: a multipart stream (a boundary line,
// "--" and a token, then a part header line), a JPEG stream (a start of image, FF D8
// FF), or neither. Blank lines before either are allowed. Pure: the HTTP road keeps
// the bytes and asks again as more arrive, at most SniffBytes of them.

#include <cstddef>
#include <string>

struct StreamKind {
    enum Kind { Undecided, Multipart, Jpeg, Other };
    Kind kind = Undecided;
    std::string boundary;  // for Multipart: the token after the "--"
};

inline constexpr std::size_t SniffBytes = std::size_t{64} << 10;

// Undecided while the bytes could still be either and more may come (ended false and
// fewer than SniffBytes); decided otherwise.
StreamKind SniffStream(const unsigned char* bytes, std::size_t count, bool ended);
