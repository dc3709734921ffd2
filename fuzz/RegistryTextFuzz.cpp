// The registry file reader fed any file. A file it takes must come back whole through
// our own writer: the store rewrites the file from the parsed form, so a document that
// does not survive parse -> write -> parse would lose or change values on the next write.
#include "platform/RegistryText.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void Fault(const char* what, const std::string& text) {
    std::fprintf(stderr, "registry text: %s\n--- text ---\n%s\n--- end ---\n", what, text.c_str());
    std::abort();
}

// What the writer needs of every name and path (see SerializeRegistryText).
bool Writable(const RegistryDocument& document) {
    for (const RegistrySection& section : document.sections) {
        if (section.path.empty() || !IsWritableRegistryName(section.path))
            return false;
        for (const RegistryValue& value : section.values)
            if (!IsWritableRegistryName(value.name))
                return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const RegistryParseResult parsed = ParseRegistryText(text);
    if (!parsed.ok) {
        if (parsed.errorLine < 1 || parsed.error.empty() || !parsed.document.sections.empty())
            Fault("a refused file without a line, a reason, or with a document", std::string(text));
        return 0;
    }
    if (!Writable(parsed.document))
        Fault("a file taken whose names the writer cannot write", std::string(text));

    const std::string written = SerializeRegistryText(parsed.document);
    const RegistryParseResult again = ParseRegistryText(written);
    if (!again.ok)
        Fault(("our own text is refused: line " + std::to_string(again.errorLine) + ": " + again.error).c_str(),
              written);
    if (!(again.document == parsed.document))
        Fault("our own text reads back as another document", written);
    if (SerializeRegistryText(again.document) != written)
        Fault("writing the document again gives other text", written);

    // The look-ups agree with the document: every section and value is found by its
    // own name, and in its own section.
    for (const RegistrySection& section : parsed.document.sections) {
        if (parsed.document.FindSection(section.path) != &section || !parsed.document.HasKey(section.path))
            Fault("a section that its own path does not find", written);
        for (const RegistryValue& value : section.values)
            if (FindValue(section, value.name) != &value)
                Fault("a value that its own name does not find", written);
    }
    return 0;
}
