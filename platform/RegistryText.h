#pragma once
// The registry file's text form and its in-memory form, as pure functions: text in,
// document out, and back. Nothing here touches a file, so tests and fuzzers feed it
// any bytes directly.
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\Software\trundel\trundelgui]
//   "IP"="192.168.0.20"
//   "PORT"=dword:00000050
//
// A value whose bytes are UTF-16 text with exactly one final null, and no control
// character or lone surrogate, is written as a quoted string (with \ and " escaped);
// a 4-byte REG_DWORD as dword: and 8 hex digits; anything else as hex(N): with the
// type number in hex and the bytes, so every value keeps its exact type and bytes.
//
// Parsing is strict on purpose: the file is rewritten from the parsed form, so a line
// that is not understood would be lost on the next write. Such a file is refused as a
// whole and the caller keeps it aside instead. Accepted besides our own output: a
// UTF-8 byte order mark, CRLF line ends, trailing blanks, dword: with 1 to 8 digits,
// hex: (REG_BINARY), hex lists continued over lines with ",\", the unnamed value
// written as @ or "", and a key's section given more than once (merged).
//
// Key paths and value names compare without regard to letter case, as registry exports
// expect (each UTF-16 unit by its simple upper-case mapping); the spelling first seen
// is the one kept.

#include "platform/WinTypes.h"

#include <string>
#include <string_view>
#include <vector>

// The first line of every registry file of this form.
inline constexpr std::string_view RegistryHeader = "Windows Registry Editor Version 5.00";

struct RegistryValue {
    std::u16string name;  // empty for the key's unnamed value
    DWORD type = 0;
    std::vector<BYTE> data;
    friend bool operator==(const RegistryValue&, const RegistryValue&) = default;
};

struct RegistrySection {
    std::u16string path;  // the full path, root first: HKEY_LOCAL_MACHINE\Software\...
    std::vector<RegistryValue> values;
    friend bool operator==(const RegistrySection&, const RegistrySection&) = default;
};

struct RegistryDocument {
    std::vector<RegistrySection> sections;  // in file order

    // Case-insensitive look-ups; null when absent.
    RegistrySection* FindSection(std::u16string_view path);
    // For tests and the registry text's fuzz target, which look into a parsed document
    // they hold const.
    const RegistrySection* FindSection(std::u16string_view path) const;
    // The key exists when it has a section or any key below it has one.
    bool HasKey(std::u16string_view path) const;
    // The section of path, appended empty when absent.
    RegistrySection& SectionFor(std::u16string_view path);

    friend bool operator==(const RegistryDocument&, const RegistryDocument&) = default;
};

const RegistryValue* FindValue(const RegistrySection& section, std::u16string_view name);
// Replaces the value of that name (keeping its spelling and place) or appends it.
void SetValue(RegistrySection& section, std::u16string_view name, DWORD type, std::vector<BYTE> data);

struct RegistryParseResult {
    bool ok = false;
    int errorLine = 0;          // 1-based line of the first fault when !ok
    std::string error;          // a few words on that fault
    RegistryDocument document;  // empty when !ok
};

// Parses file text (RegistryParser.cpp). Any bytes are accepted as input; a text with nothing but blank
// lines is an empty document.
RegistryParseResult ParseRegistryText(std::string_view text);

// The file text of a document. Every name and path must satisfy IsWritableRegistryName
// (each path component non-empty); then parsing the text gives the document back.
std::string SerializeRegistryText(const RegistryDocument& document);

// True when text can stand inside quotes in the file: valid UTF-16 without control
// characters or nulls.
bool IsWritableRegistryName(std::u16string_view text);
// The same for a text value, in which a tab may stand too (regedit writes it so).
bool IsWritableRegistryText(std::u16string_view text);

// Case-insensitive comparison of key paths and value names.
bool RegistryNamesEqual(std::u16string_view a, std::u16string_view b);
// The form in which two names are equal exactly when RegistryNamesEqual says so.
std::u16string FoldRegistryName(std::u16string_view name);
