#pragma once
// The byte forms a registry file comes in, as pure functions. The registry editor
// exports UTF-16LE with a byte order mark by default; our own files are UTF-8. A file
// is read in any of these forms and written back in the form it was read in, so that
// the editor and the console can share one file.

#include <string>
#include <string_view>

enum class RegistryEncoding {
    Utf8,         // no byte order mark: what a new file is written in
    Utf8WithBom,  // EF BB BF first
    Utf16Le,      // FF FE first, then UTF-16 code units, low byte first
};

struct RegistryDecoded {
    bool ok = false;
    RegistryEncoding encoding = RegistryEncoding::Utf8;
    std::string text;   // UTF-8 without a byte order mark when ok
    std::string error;  // a few words on what is wrong when not
};

// The file's bytes as UTF-8 text. UTF-8 passes as it is (the parser checks it);
// UTF-16LE must have whole, paired code units.
RegistryDecoded DecodeRegistryBytes(std::string_view bytes);

// The bytes of UTF-8 text in the given form, byte order mark included.
std::string EncodeRegistryText(std::string_view text, RegistryEncoding encoding);
