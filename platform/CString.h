#pragma once
// UTF-16 text object: the text type of the dialogs, the read-outs and the settings.
// It formats one number with "%d" and lends a writable buffer whose text ends at its
// first null once released. Conversion to UTF-8 happens only at the Qt and socket edges.

#include <optional>
#include <string>
#include <string_view>

class CString {
public:
    CString() = default;
    CString(const char16_t* text);  // a null pointer gives the empty text
    CString(std::u16string text);

    // Replaces the text with the format, where "%d" stands for value and "%%" for "%".
    void Format(const char16_t* format, int value);

    // A writable buffer of at least minChars characters plus a null. After writing,
    // ReleaseBuffer cuts the text at its first null character.
    char16_t* GetBuffer(int minChars);
    void ReleaseBuffer();

    int GetLength() const { return static_cast<int>(text.size()); }
    const char16_t* c_str() const { return text.c_str(); }
    operator const char16_t*() const { return text.c_str(); }
    const std::u16string& str() const { return text; }

    friend bool operator==(const CString& a, const CString& b) { return a.text == b.text; }

private:
    std::u16string text;
};

// Conversion at the edges. Invalid sequences become U+FFFD.
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);
// None when the text is not valid UTF-8 (overlong forms and surrogates included).
std::optional<std::u16string> FromUtf8Strict(std::string_view text);
