#include "platform/RegistryText.h"

#include "platform/CString.h"

#include <QChar>

#include <cstdio>
#include <optional>

namespace {

constexpr std::string_view Header = "Windows Registry Editor Version 5.00";
constexpr DWORD TypeString = 1;
constexpr DWORD TypeBinary = 3;
constexpr DWORD TypeNumber = 4;

char16_t Fold(char16_t unit) {
    return static_cast<char16_t>(QChar::toUpper(static_cast<char32_t>(unit)));
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsControl(unsigned c) { return c < 0x20 || c == 0x7F; }

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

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

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF, nothing cut
// short. A lenient decoder would turn bad bytes into U+FFFD and lose them on rewrite.
std::optional<std::u16string> DecodeUtf8(std::string_view in) {
    return FromUtf8Strict(in);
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

// The bytes of a REG_SZ that may be written in quotes: its text without the null.
std::optional<std::u16string_view> QuotableText(const RegistryValue& value, std::u16string& scratch) {
    const auto& data = value.data;
    if (value.type != TypeString || data.size() < 2 || data.size() % 2 != 0)
        return std::nullopt;
    scratch.clear();
    for (size_t i = 0; i < data.size(); i += 2)
        scratch.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    if (scratch.back() != u'\0')
        return std::nullopt;
    const std::u16string_view text(scratch.data(), scratch.size() - 1);
    if (!IsWritableRegistryName(text))
        return std::nullopt;
    return text;
}

std::string Quote(std::u16string_view text) {
    std::string out = "\"";
    for (const char c : ToUtf8(text)) {
        if (c == '\\' || c == '"')
            out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string SerializeData(const RegistryValue& value) {
    std::u16string scratch;
    if (const auto text = QuotableText(value, scratch))
        return Quote(*text);
    char buffer[32];
    if (value.type == TypeNumber && value.data.size() == 4) {
        const DWORD number = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) | (DWORD(value.data[3]) << 24);
        std::snprintf(buffer, sizeof buffer, "dword:%08x", static_cast<unsigned>(number));
        return buffer;
    }
    std::snprintf(buffer, sizeof buffer, "hex(%x):", static_cast<unsigned>(value.type));
    std::string out = buffer;
    for (size_t i = 0; i < value.data.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, i == 0 ? "%02x" : ",%02x", value.data[i]);
        out += buffer;
    }
    return out;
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
        line = rest.substr(0, end);
        if (end == std::string_view::npos) {
            done = true;
            rest = {};
        } else {
            rest.remove_prefix(end + 1);
        }
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        while (!line.empty() && IsBlank(line.back()))
            line.remove_suffix(1);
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
        while (error.empty() && lines.Next(line)) {
            if (line.empty())
                continue;
            if (!headerSeen) {
                if (line != Header)
                    Fail("the first line is not \"" + std::string(Header) + "\"");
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
            result.errorLine = lines.Number();
            result.error = error;
            return result;
        }
        result.ok = true;
        result.document = std::move(document);
        return result;
    }

private:
    void Fail(std::string why) {
        if (error.empty())
            error = std::move(why);
    }

    void ParseSection(std::string_view line) {
        if (line.size() < 2 || line.back() != ']')
            return Fail("a key line that does not end with ]");
        const auto path = DecodeUtf8(line.substr(1, line.size() - 2));
        if (!path)
            return Fail("a key path that is not UTF-8");
        if (!IsWritablePath(*path))
            return Fail("an empty, deleting or malformed key path");
        RegistrySection* existing = document.FindSection(*path);
        if (existing != nullptr) {
            current = static_cast<size_t>(existing - document.sections.data());
        } else {
            document.sections.push_back({*path, {}});
            current = document.sections.size() - 1;
        }
        haveSection = true;
    }

    // A quoted string from line[pos] == '"'; pos ends just past the closing quote.
    std::optional<std::u16string> ParseQuoted(std::string_view line, size_t& pos) {
        std::string raw;
        for (++pos; pos < line.size(); ++pos) {
            const char c = line[pos];
            if (c == '"') {
                ++pos;
                auto text = DecodeUtf8(raw);
                if (!text)
                    Fail("a quoted text that is not UTF-8");
                return text;
            }
            if (IsControl(static_cast<unsigned char>(c))) {
                Fail("a control character inside quotes");
                return std::nullopt;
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
        if (pos == line.size())
            return bytes;
        for (;;) {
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

    void ParseValue(std::string_view line) {
        if (!haveSection)
            return Fail("a value before the first [key]");
        size_t pos = 0;
        std::u16string name;
        if (line.front() == '@') {
            pos = 1;
        } else {
            auto quoted = ParseQuoted(line, pos);
            if (!quoted)
                return;
            name = std::move(*quoted);
        }
        if (pos >= line.size() || line[pos] != '=')
            return Fail("= expected after the value name");
        ++pos;
        RegistrySection& section = document.sections[current];
        if (FindValue(section, name) != nullptr)
            return Fail("a value given twice in one key");

        const std::string_view data = line.substr(pos);
        RegistryValue value{std::move(name), 0, {}};
        if (data.starts_with('"')) {
            size_t at = 0;
            auto text = ParseQuoted(data, at);
            if (!text)
                return;
            if (at != data.size())
                return Fail("something after the closing quote");
            value.type = TypeString;
            for (const char16_t unit : *text) {
                value.data.push_back(static_cast<BYTE>(unit & 0xFF));
                value.data.push_back(static_cast<BYTE>(unit >> 8));
            }
            value.data.insert(value.data.end(), {0, 0});
        } else if (StartsWithNoCase(data, "dword:")) {
            size_t at = 6;
            const auto number = ParseHexNumber(data, at);
            if (!number)
                return;
            if (at != data.size())
                return Fail("something after the dword number");
            value.type = TypeNumber;
            for (int shift = 0; shift < 32; shift += 8)
                value.data.push_back(static_cast<BYTE>(*number >> shift));
        } else if (StartsWithNoCase(data, "hex")) {
            size_t at = 3;
            value.type = TypeBinary;
            if (at < data.size() && data[at] == '(') {
                ++at;
                const auto type = ParseHexNumber(data, at);
                if (!type)
                    return;
                if (at >= data.size() || data[at] != ')')
                    return Fail(") expected after the type number");
                ++at;
                value.type = *type;
            }
            if (at >= data.size() || data[at] != ':')
                return Fail(": expected after hex");
            auto bytes = ParseBytes(data, at + 1);
            if (!bytes)
                return;
            value.data = std::move(*bytes);
        } else {
            return Fail("a value that is neither \"text\", dword: nor hex:");
        }
        section.values.push_back(std::move(value));
    }

    LineReader lines;
    RegistryDocument document;
    std::string error;
    size_t current = 0;
    bool haveSection = false;
};

}  // namespace

bool RegistryNamesEqual(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && Fold(a[i]) != Fold(b[i]))
            return false;
    }
    return true;
}

bool IsWritableRegistryName(std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (IsControl(unit))
            return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return false;
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

RegistrySection* RegistryDocument::FindSection(std::u16string_view path) {
    for (auto& section : sections) {
        if (RegistryNamesEqual(section.path, path))
            return &section;
    }
    return nullptr;
}

const RegistrySection* RegistryDocument::FindSection(std::u16string_view path) const {
    return const_cast<RegistryDocument*>(this)->FindSection(path);
}

bool RegistryDocument::HasKey(std::u16string_view path) const {
    for (const auto& section : sections) {
        const std::u16string_view other = section.path;
        if (RegistryNamesEqual(other, path))
            return true;
        if (other.size() > path.size() && other[path.size()] == u'\\' &&
            RegistryNamesEqual(other.substr(0, path.size()), path))
            return true;
    }
    return false;
}

RegistrySection& RegistryDocument::SectionFor(std::u16string_view path) {
    if (RegistrySection* section = FindSection(path))
        return *section;
    sections.push_back({std::u16string(path), {}});
    return sections.back();
}

const RegistryValue* FindValue(const RegistrySection& section, std::u16string_view name) {
    for (const auto& value : section.values) {
        if (RegistryNamesEqual(value.name, name))
            return &value;
    }
    return nullptr;
}

void SetValue(RegistrySection& section, std::u16string_view name, DWORD type, std::vector<BYTE> data) {
    for (auto& value : section.values) {
        if (RegistryNamesEqual(value.name, name)) {
            value.type = type;
            value.data = std::move(data);
            return;
        }
    }
    section.values.push_back({std::u16string(name), type, std::move(data)});
}

RegistryParseResult ParseRegistryText(std::string_view text) {
    return Parser(text).Run();
}

std::string SerializeRegistryText(const RegistryDocument& document) {
    std::string out(Header);
    out += '\n';
    for (const auto& section : document.sections) {
        out += "\n[" + ToUtf8(section.path) + "]\n";
        for (const auto& value : section.values) {
            out += value.name.empty() ? std::string("@") : Quote(value.name);
            out += '=';
            out += SerializeData(value);
            out += '\n';
        }
    }
    return out;
}
