#include "platform/RegistryText.h"

#include "platform/RegistryValueTypes.h"

#include "platform/CString.h"

#include <QChar>

#include <cstdio>
#include <optional>

namespace {

// Works on one unit at a time, so a name keeps its length when folded. Surrogates have no upper
// case of their own, so characters written as pairs compare exactly.
char16_t Fold(char16_t unit) { return static_cast<char16_t>(QChar::toUpper(static_cast<char32_t>(unit))); }

bool IsControl(unsigned c) { return c < 0x20 || c == 0x7F; }

// The bytes of a REG_SZ that may be written in quotes: its text without the null.
std::optional<std::u16string_view> QuotableText(const RegistryValue& value, std::u16string& scratch) {
    const auto& data = value.data;
    if (value.type != REG_SZ || data.size() < 2 || data.size() % 2 != 0)
        return std::nullopt;
    scratch.clear();
    for (size_t i = 0; i < data.size(); i += 2)
        scratch.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    if (scratch.back() != u'\0')
        return std::nullopt;
    const std::u16string_view text(scratch.data(), scratch.size() - 1);
    if (!IsWritableRegistryText(text))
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
    // A REG_DWORD of another length has no dword: form and falls through to hex(4):, which keeps
    // its length.
    if (value.type == REG_DWORD && value.data.size() == 4) {
        // The top byte is widened to DWORD before the shift, because 0x80 or more shifted by 24
        // does not fit a signed int. The bytes 50 00 00 00 give dword:00000050.
        const DWORD number =
            value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) | (DWORD(value.data[3]) << 24);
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

}  // namespace

bool RegistryNamesEqual(std::u16string_view a, std::u16string_view b) {
    // Folding never changes the length, so names of different lengths cannot be equal.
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
        // A high surrogate needs a low one right after it, and the pair is then skipped together.
        // A low surrogate met by the loop itself therefore has no partner. Without this check the
        // text could not go through UTF-8 and come back the same.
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

bool IsWritableRegistryText(std::u16string_view text) {
    std::u16string withoutTabs(text);
    for (char16_t& unit : withoutTabs)
        if (unit == u'\t')
            unit = u' ';
    return IsWritableRegistryName(withoutTabs);
}

std::u16string FoldRegistryName(std::u16string_view name) {
    std::u16string folded(name);
    for (char16_t& unit : folded)
        unit = Fold(unit);
    return folded;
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
        // The backslash test keeps the match to whole components: a section A\Bc makes A exist,
        // but not A\B. The size test comes first so that the index stays in range.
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
    // The reference holds only until another section is added, which may move them all.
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

// The same document gives the same text each time, with '\n' line ends and a blank line before
// each section.
std::string SerializeRegistryText(const RegistryDocument& document) {
    std::string out(RegistryHeader);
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
