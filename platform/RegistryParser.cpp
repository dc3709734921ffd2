// The reading half of the registry text form: file text in, document out (see
// RegistryText.h for the form). One small reader for each thing a line holds: the
// header, a [key], a value's name, and each form of a value's data.
#include "platform/RegistryText.h"

#include "platform/CString.h"
#include "platform/RegistryValueTypes.h"

#include <optional>
#include <unordered_set>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Only text is lowered, so prefix has to be given in lower case; with a capital in it nothing
// would match. Other bytes compare as they are.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

bool IsWritablePath(std::u16string_view path) {
    if (path.empty() || path.front() == u'-' || !IsWritableRegistryName(path))
        return false;
    size_t start = 0;
    for (;;) {
        const size_t end = path.find(u'\\', start);
        if (end == start || start == path.size())
            return false;  // an empty component
        if (end == std::u16string_view::npos)
            return true;
        start = end + 1;
    }
}

// Walks the text line by line. Each line has its '\n', one '\r' before it and its
// trailing blanks taken off.
class LineReader {
public:
    explicit LineReader(std::string_view text) : rest(text) {
        if (rest.starts_with("\xEF\xBB\xBF"))
            rest.remove_prefix(3);
    }

    bool Next(std::string_view& line) {
        if (done)
            return false;
        const size_t end = rest.find('\n');
        // When no newline is left, end is npos and substr takes all that remains, so a last line
        // without '\n' is still returned. A text that does end in '\n' gives one extra empty line,
        // which Run skips.
        line = rest.substr(0, end);
        if (end == std::string_view::npos) {
            done = true;
            rest = {};
        } else {
            rest.remove_prefix(end + 1);
        }
        // The '\r' goes before the blanks, since it stands last on the line: "x \r" becomes "x"
        // only in this order.
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        while (!line.empty() && IsBlank(line.back()))
            line.remove_suffix(1);
        // Counted here rather than in Run, so lines that ParseBytes takes for a continued value
        // count too and an error names the physical line.
        ++number;
        return true;
    }

    int Number() const { return number; }

private:
    std::string_view rest;
    bool done = false;
    int number = 0;
};

class Parser {
public:
    explicit Parser(std::string_view text) : lines(text) {}

    RegistryParseResult Run() {
        RegistryParseResult result;
        std::string_view line;
        bool headerSeen = false;
        // The error is tested before the next line is taken, so after a failure lines.Number()
        // still gives the line at fault.
        while (error.empty() && lines.Next(line)) {
            if (line.empty())
                continue;
            if (!headerSeen) {
                // The header has to match exactly, letter case included, but blank lines may come
                // before it. A text of blank lines only never gets here and parses as an empty
                // document.
                if (line != RegistryHeader)
                    Fail("the first line is not \"" + std::string(RegistryHeader) + "\"");
                headerSeen = true;
            } else if (line.front() == '[') {
                ParseSection(line);
            } else if (line.front() == '"' || line.front() == '@') {
                ParseValue(line);
            } else {
                Fail("a line that is neither a [key] nor a \"value\"=");
            }
        }
        if (!error.empty()) {
            // The half-built document stays behind in the parser; the result carries only the
            // error and its line.
            result.errorLine = lines.Number();
            result.error = error;
            return result;
        }
        result.ok = true;
        result.document = std::move(document);
        return result;
    }

private:
    // A non-empty error is itself the mark of failure, so why must never be empty. The first
    // reason is kept, as later ones may only follow from it.
    void Fail(std::string why) {
        if (error.empty())
            error = std::move(why);
    }

    void ParseSection(std::string_view line) {
        if (line.size() < 2 || line.back() != ']')
            return Fail("a key line that does not end with ]");
        // Strict UTF-8: a lenient decoder would turn bad bytes into U+FFFD and lose them on rewrite.
        const auto path = FromUtf8Strict(line.substr(1, line.size() - 2));
        if (!path)
            return Fail("a key path that is not UTF-8");
        if (!IsWritablePath(*path))
            return Fail("an empty, deleting or malformed key path");
        // The look-up ignores letter case, so a key given again under another spelling adds its
        // values to the first section and keeps that section's spelling.
        RegistrySection* existing = document.FindSection(*path);
        if (existing != nullptr) {
            current = static_cast<size_t>(existing - document.sections.data());
        } else {
            document.sections.push_back({*path, {}});
            // Has to go along with each push to sections: ParseValue uses current as the index
            // into both vectors. An index is held instead of a pointer because a push may move the
            // sections.
            namesSeen.emplace_back();
            current = document.sections.size() - 1;
        }
        haveSection = true;
    }

    // A quoted string from line[pos] == '"'; pos ends just past the closing quote.
    // A value's text may hold a tab; a name may not.
    std::optional<std::u16string> ParseQuoted(std::string_view line, size_t& pos, bool valueText = false) {
        std::string raw;
        for (++pos; pos < line.size(); ++pos) {
            const char c = line[pos];
            if (c == '"') {
                ++pos;
                auto text = FromUtf8Strict(raw);
                if (!text)
                    Fail("a quoted text that is not UTF-8");
                else if (valueText ? !IsWritableRegistryText(*text) : !IsWritableRegistryName(*text))
                    Fail("a control character inside quotes");
                return error.empty() ? text : std::nullopt;
            }
            if (c == '\\') {
                if (pos + 1 >= line.size() || (line[pos + 1] != '\\' && line[pos + 1] != '"')) {
                    Fail("a backslash before something other than \\ or \"");
                    return std::nullopt;
                }
                ++pos;
            }
            raw.push_back(line[pos]);
        }
        Fail("a quote that is not closed");
        return std::nullopt;
    }

    std::optional<DWORD> ParseHexNumber(std::string_view line, size_t& pos) {
        DWORD number = 0;
        size_t digits = 0;
        while (pos < line.size() && HexDigit(line[pos]) >= 0) {
            // Eight digits fill the 32 bits of a DWORD, so a ninth would shift the top digit out
            // unnoticed. Leading zeros count as digits too. For 50 the number goes 0, 5, 0x50,
            // which is 80.
            if (++digits > 8) {
                Fail("a number of more than 8 hex digits");
                return std::nullopt;
            }
            number = (number << 4) | static_cast<DWORD>(HexDigit(line[pos++]));
        }
        if (digits == 0) {
            Fail("a hex number expected");
            return std::nullopt;
        }
        return number;
    }

    // Comma-separated two-digit bytes, which may go on over lines ending in ",\".
    std::optional<std::vector<BYTE>> ParseBytes(std::string_view line, size_t pos) {
        std::vector<BYTE> bytes;
        // Nothing after the colon is a value of zero bytes, which SerializeData writes in just
        // this way; refusing it would make such a file unreadable.
        if (pos == line.size())
            return bytes;
        for (;;) {
            // The length test guards both digit reads. It also refuses a continued line that is
            // blank, since a byte must follow the comma before it.
            if (pos + 2 > line.size() || HexDigit(line[pos]) < 0 || HexDigit(line[pos + 1]) < 0) {
                Fail("a byte of two hex digits expected");
                return std::nullopt;
            }
            bytes.push_back(static_cast<BYTE>(HexDigit(line[pos]) << 4 | HexDigit(line[pos + 1])));
            pos += 2;
            if (pos == line.size())
                return bytes;
            if (line[pos] != ',') {
                Fail("a comma expected between bytes");
                return std::nullopt;
            }
            ++pos;
            if (pos == line.size()) {
                Fail("a comma after the last byte");
                return std::nullopt;
            }
            // Next has already taken trailing blanks off, so a continuing line ends in exactly
            // this backslash. "hex:01,\" followed by "  02" gives the bytes 01 02: the next line
            // replaces the local view, its indent is skipped and the loop goes on at the first
            // digit.
            if (line.substr(pos) == "\\") {
                if (!lines.Next(line)) {
                    Fail("the file ends inside a continued value");
                    return std::nullopt;
                }
                pos = 0;
                while (pos < line.size() && IsBlank(line[pos]))
                    ++pos;
            }
        }
    }

    // "name"= or @=; pos ends just past the '='.
    std::optional<std::u16string> ParseValueName(std::string_view line, size_t& pos) {
        // Both @ and "" leave the name empty, so the two together in one key count as a duplicate.
        std::u16string name;
        if (line.front() == '@') {
            pos = 1;
        } else {
            auto quoted = ParseQuoted(line, pos);
            if (!quoted)
                return std::nullopt;
            name = std::move(*quoted);
        }
        if (pos >= line.size() || line[pos] != '=') {
            Fail("= expected after the value name");
            return std::nullopt;
        }
        ++pos;
        return name;
    }

    // "text": REG_SZ, stored with its null.
    bool ParseTextData(std::string_view data, RegistryValue& value) {
        size_t at = 0;
        const auto text = ParseQuoted(data, at, true);
        if (!text)
            return false;
        if (at != data.size()) {
            Fail("something after the closing quote");
            return false;
        }
        value.type = REG_SZ;
        for (const char16_t unit : *text) {
            value.data.push_back(static_cast<BYTE>(unit & 0xFF));
            value.data.push_back(static_cast<BYTE>(unit >> 8));
        }
        value.data.insert(value.data.end(), {0, 0});
        return true;
    }

    // dword:<1 to 8 hex digits>: REG_DWORD, 4 bytes little-endian.
    bool ParseNumberData(std::string_view data, RegistryValue& value) {
        // ParseValue has already matched this prefix without regard to case, so skipping its
        // length is enough.
        size_t at = std::string_view("dword:").size();
        const auto number = ParseHexNumber(data, at);
        if (!number)
            return false;
        if (at != data.size()) {
            Fail("something after the dword number");
            return false;
        }
        value.type = REG_DWORD;
        // Lowest byte first, whatever the machine's byte order: dword:50 is stored as 50 00 00 00.
        for (int shift = 0; shift < 32; shift += 8)
            value.data.push_back(static_cast<BYTE>(*number >> shift));
        return true;
    }

    // hex:<bytes> (REG_BINARY) or hex(<type>):<bytes>.
    bool ParseHexData(std::string_view data, RegistryValue& value) {
        // The type in parentheses is read as hex, so hex(10): means type 16. Neither the type nor
        // the data length is checked against the other: hex(4): with three bytes is kept as a
        // REG_DWORD of three bytes, and is written back in the same form.
        size_t at = std::string_view("hex").size();
        value.type = REG_BINARY;
        if (at < data.size() && data[at] == '(') {
            ++at;
            const auto type = ParseHexNumber(data, at);
            if (!type)
                return false;
            if (at >= data.size() || data[at] != ')') {
                Fail(") expected after the type number");
                return false;
            }
            ++at;
            value.type = *type;
        }
        if (at >= data.size() || data[at] != ':') {
            Fail(": expected after hex");
            return false;
        }
        auto bytes = ParseBytes(data, at + 1);
        if (!bytes)
            return false;
        value.data = std::move(*bytes);
        return true;
    }

    // Takes a line apart from left to right: name, '=', then the data, whose first characters
    // choose the reader. A failure at any step leaves the document without this value.
    void ParseValue(std::string_view line) {
        if (!haveSection)
            return Fail("a value before the first [key]");
        size_t pos = 0;
        auto name = ParseValueName(line, pos);
        if (!name)
            return;
        RegistrySection& section = document.sections[current];
        // A set of the names seen, so that a key of many values parses in linear time.
        if (!namesSeen[current].insert(FoldRegistryName(*name)).second)
            return Fail("a value given twice in one key");

        const std::string_view data = line.substr(pos);
        RegistryValue value{std::move(*name), 0, {}};
        bool parsed = false;
        if (data.starts_with('"'))
            parsed = ParseTextData(data, value);
        else if (StartsWithNoCase(data, "dword:"))
            parsed = ParseNumberData(data, value);
        else if (StartsWithNoCase(data, "hex"))
            parsed = ParseHexData(data, value);
        else
            Fail("a value that is neither \"text\", dword: nor hex:");
        // The readers fill value as they go, so a failed one may leave it half filled; it is added
        // only when whole.
        if (parsed)
            section.values.push_back(std::move(value));
    }

    LineReader lines;
    RegistryDocument document;
    std::vector<std::unordered_set<std::u16string>> namesSeen;  // folded, one set per section
    std::string error;
    // Means something only once haveSection is true; before that there is no section for 0 to
    // point at.
    size_t current = 0;
    bool haveSection = false;
};

}  // namespace

RegistryParseResult ParseRegistryText(std::string_view text) { return Parser(text).Run(); }
