#include "platform/Registry.h"
#include "platform/RegistryFile.h"
#include "platform/RegistryText.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/SettingsFolderFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// The path as the key calls take it, below a root handle. FullKeyPath is the same key as it stands
// in the file, with the root's name in front.
constexpr const char16_t* KeyPath = u"Software\\trundel\\trundelgui";
constexpr const char16_t* FullKeyPath = u"HKEY_LOCAL_MACHINE\\Software\\trundel\\trundelgui";
// Ends after its own line. The file form has an empty line before each key, so the expected texts
// add that themselves.
const std::string Header = "Windows Registry Editor Version 5.00\n";

// Gives the bytes as they are stored, low byte first. With the null, u"a" becomes 61 00 00 00, so
// text takes two bytes for each unit and two more. Without it, a test can store text that has no
// end mark.
std::vector<BYTE> Utf16(std::u16string_view text, bool withNull = true) {
    std::vector<BYTE> bytes;
    for (const char16_t unit : text) {
        bytes.push_back(BYTE(unit & 0xFF));
        bytes.push_back(BYTE(unit >> 8));
    }
    if (withNull)
        bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

// Low byte first: 80 becomes 50 00 00 00. The casts to BYTE drop the higher bits.
std::vector<BYTE> Le32(DWORD number) {
    return {BYTE(number), BYTE(number >> 8), BYTE(number >> 16), BYTE(number >> 24)};
}

// ASCII and Latin-1 text (given as UTF-8) as UTF-16LE bytes, without a byte order mark.
std::string Utf16Le(const std::string& text) {
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned unit = static_cast<unsigned char>(text[i]);
        // A lead byte 110xxxxx and the byte after it make one unit: C3 B4 is 0x03 << 6 | 0x34 =
        // 0xF4. Longer UTF-8 forms are not joined, so the input must stay within two bytes a
        // character.
        if ((unit & 0xE0) == 0xC0 && i + 1 < text.size())
            unit = (unit & 0x1F) << 6 | (static_cast<unsigned char>(text[++i]) & 0x3F);
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

// Expects bare line feeds. Text that already had CRLF would get a second carriage return.
std::string WithCrlf(const std::string& text) {
    std::string out;
    for (const char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// A good registry file of at least size bytes.
std::string ManyValues(size_t size) {
    std::string text = Header + "\n[HKEY_LOCAL_MACHINE\\Software\\trundel\\trundelgui]\n";
    // The size is checked between whole lines, so the text ends with a complete value and may run
    // over by less than a line. The number in each name keeps the names apart, since the parser
    // refuses a value given twice.
    for (int n = 0; text.size() < size; ++n)
        text += "\"Value" + std::to_string(n) + "\"=\"" + std::string(40, 'v') + "\"\n";
    return text;
}

std::string Describe(const RegistryDocument& document) { return SerializeRegistryText(document); }

// ---- The text form, without files ----

TEST(RegistryText, AcceptedForms) {
    const RegistryDocument ours{
        {{FullKeyPath, {{u"IP", REG_SZ, Utf16(u"192.168.0.20")}, {u"PORT", REG_DWORD, Le32(80)}}}}};
    const struct Row {
        const char* label;
        std::string text;
        RegistryDocument expected;
    } rows[] = {
        {"nothing at all", "", {}},
        {"blank lines only", "\n  \r\n\n", {}},
        {"header alone", Header, {}},
        {"our own form",
         Header + "\n[HKEY_LOCAL_MACHINE\\Software\\trundel\\trundelgui]\n\"IP\"=\"192.168.0.20\"\n"
                  "\"PORT\"=dword:00000050\n",
         ours},
        {"byte order mark, CRLF, trailing blanks",
         "\xEF\xBB\xBF" + Header.substr(0, Header.size() - 1) +
             " \r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\trundel\\trundelgui]\t\r\n"
             "\"IP\"=\"192.168.0.20\"  \r\n\"PORT\"=DWORD:50\r\n",
         ours},
        {"a key given twice is merged",
         Header +
             "[HKEY_LOCAL_MACHINE\\Software\\trundel\\trundelgui]\n\"IP\"=\"192.168.0.20\"\n"
             "[HKEY_CURRENT_USER\\x]\n[hkey_local_machine\\SOFTWARE\\trundel\\trundelgui]\n\"PORT\"=dword:00000050\n",
         RegistryDocument{{ours.sections[0], {u"HKEY_CURRENT_USER\\x", {}}}}},
        {"hex: is binary, continued over lines", Header + "[A\\b]\n\"B\"=hex:01,02,\\\n  03,ff\n\"U\"=HEX(B):\n",
         RegistryDocument{{{u"A\\b", {{u"B", REG_BINARY, {1, 2, 3, 0xFF}}, {u"U", 0xB, {}}}}}}},
        {"@ and \"\" are the unnamed value; escapes; brackets in a key",
         Header + "[A\\[x] y]\n@=\"a\\\"b\\\\c\"\n[B]\n\"\"=dword:ffffffff\n",
         RegistryDocument{
             {{u"A\\[x] y", {{u"", REG_SZ, Utf16(u"a\"b\\c")}}}, {u"B", {{u"", REG_DWORD, Le32(0xFFFFFFFF)}}}}}},
        {"a tab inside a quoted value is a tab", Header + "[A]\n\"IP\"=\"a\tb\"\n",
         RegistryDocument{{{u"A", {{u"IP", REG_SZ, Utf16(u"a\tb")}}}}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const RegistryParseResult parsed = ParseRegistryText(row.text);
        ASSERT_TRUE(parsed.ok) << "line " << parsed.errorLine << ": " << parsed.error;
        EXPECT_EQ(parsed.document, row.expected) << Describe(parsed.document);
        // Our own text of it is stable and reads back the same.
        const std::string again = SerializeRegistryText(parsed.document);
        const RegistryParseResult reparsed = ParseRegistryText(again);
        ASSERT_TRUE(reparsed.ok) << again;
        EXPECT_EQ(reparsed.document, parsed.document);
        EXPECT_EQ(SerializeRegistryText(reparsed.document), again);
    }
}

TEST(RegistryText, RefusedForms) {
    const std::string key = "[HKEY_LOCAL_MACHINE\\Software]\n";
    const struct Row {
        const char* label;
        std::string text;
        int errorLine;
    } rows[] = {
        {"no header", key, 1},
        {"another header", "REGEDIT4\n\n" + key, 1},
        {"a value before any key", Header + "\n\"IP\"=\"x\"\n", 3},
        {"a comment", Header + key + "; note\n", 3},
        {"blanks around =", Header + key + "\"IP\" = \"x\"\n", 3},
        {"an escape other than \\\\ and \\\"", Header + key + "\"IP\"=\"a\\nb\"\n", 3},
        {"a quote not closed", Header + key + "\"IP\"=\"x\n", 3},
        {"a name not closed", Header + key + "\"IP=\"x\"\n", 3},
        {"a tab inside a quoted name", Header + key + "\"I\tP\"=\"ab\"\n", 3},
        {"a carriage return inside quotes", Header + key + "\"IP\"=\"a\rb\"\n", 3},
        {"a null byte", Header + key + std::string("\"IP\"=\"a\0b\"\n", 11), 3},
        {"bytes that are not UTF-8", Header + key + "\"IP\"=\"\xFF\"\n", 3},
        {"an overlong UTF-8 form", Header + key + "\"IP\"=\"\xC0\xAF\"\n", 3},
        {"an encoded surrogate", Header + key + "\"IP\"=\"\xED\xA0\x80\"\n", 3},
        {"UTF-8 cut short", Header + key + "\"IP\"=\"\xE2\x82\"\n", 3},
        {"something after the text", Header + key + "\"IP\"=\"x\" y\n", 3},
        {"a dword of nine digits", Header + key + "\"P\"=dword:000000050\n", 3},
        {"a dword without digits", Header + key + "\"P\"=dword:\n", 3},
        {"a dword that is not hex", Header + key + "\"P\"=dword:5g\n", 3},
        {"a byte of three digits", Header + key + "\"B\"=hex:012\n", 3},
        {"a byte of one digit", Header + key + "\"B\"=hex:1,02\n", 3},
        {"a comma at the end", Header + key + "\"B\"=hex:01,\n", 3},
        {"a continuation at the end of the file", Header + key + "\"B\"=hex:01,\\\n", 4},
        {"a continuation onto a blank line", Header + key + "\"B\"=hex:01,\\\n\n", 4},
        {"a type of nine digits", Header + key + "\"B\"=hex(000000001):00\n", 3},
        {"a type not closed", Header + key + "\"B\"=hex(1:00\n", 3},
        {"a deleted value", Header + key + "\"IP\"=-\n", 3},
        {"a deleted key", Header + "[-HKEY_LOCAL_MACHINE\\Software]\n", 2},
        {"an empty key path", Header + "[]\n", 2},
        {"an empty component", Header + "[HKEY_LOCAL_MACHINE\\\\Software]\n", 2},
        {"a trailing backslash", Header + "[HKEY_LOCAL_MACHINE\\]\n", 2},
        {"a key line not closed", Header + "[HKEY_LOCAL_MACHINE\n", 2},
        {"the same value twice, other case", Header + key + "\"IP\"=\"a\"\n\"ip\"=\"b\"\n", 4},
        {"the same value twice over merged keys", Header + key + "@=\"a\"\n" + key + "\"\"=\"b\"\n", 5},
        {"a line of junk", Header + key + "IP=x\n", 3},
    };
    std::set<std::string> labels;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_TRUE(labels.insert(row.label).second) << "duplicate row";
        const RegistryParseResult parsed = ParseRegistryText(row.text);
        EXPECT_FALSE(parsed.ok) << Describe(parsed.document);
        EXPECT_EQ(parsed.errorLine, row.errorLine) << parsed.error;
        EXPECT_FALSE(parsed.error.empty());
        EXPECT_TRUE(parsed.document.sections.empty());
    }
}

// ---- Through the file ----

class RegistryTest : public SettingsFolderFixture {
protected:
    // Creating the key also writes the file, so each test starts with the header and an empty key
    // on disk. A test that needs other content replaces the file while the handle stays open.
    void SetUp() override {
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, KeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                 nullptr, &key, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        // Null when SetUp could not create the key. TearDown runs even then.
        if (key != nullptr) {
            EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
        }
    }

    // Returns the status so that the caller can choose between ASSERT and EXPECT. An empty vector
    // may give a null pointer, which goes along with a length of 0.
    LONG Set(const char16_t* name, DWORD type, const std::vector<BYTE>& data) {
        return RegSetValueEx(key, name, 0, type, data.data(), DWORD(data.size()));
    }

    // The type and bytes stored under name, read back through a fresh handle.
    std::optional<std::pair<DWORD, std::vector<BYTE>>> Get(const char16_t* name) {
        HKEY other = nullptr;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, KeyPath, 0, KEY_ALL_ACCESS, &other) != ERROR_SUCCESS)
            return std::nullopt;
        DWORD type = 0;
        DWORD length = 0;
        std::optional<std::pair<DWORD, std::vector<BYTE>>> result;
        // Asks for the length first, then for the data into a buffer of just that size. A missing
        // key and a missing value both come back as nullopt, so a caller cannot tell them apart.
        if (RegQueryValueEx(other, name, nullptr, &type, nullptr, &length) == ERROR_SUCCESS) {
            std::vector<BYTE> data(length);
            if (RegQueryValueEx(other, name, nullptr, nullptr, data.data(), &length) == ERROR_SUCCESS)
                result.emplace(type, std::move(data));
        }
        RegCloseKey(other);
        return result;
    }

    // Finds files put aside by the start of their name, since what follows it differs from file to
    // file. The settings folder must exist, or directory_iterator throws.
    std::vector<std::string> BadFiles() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(settingsFolder.AppFolder())) {
            if (entry.path().filename().string().starts_with("registry.reg.bad-"))
                found.push_back(entry.path().string());
        }
        return found;
    }

    HKEY key = nullptr;
};

TEST_F(RegistryTest, OddValuesKeepTheirTypeAndBytesThroughTheFile) {
    // Text is written in quotes only if that form can give back the same bytes: it has to end in
    // one null and hold no other null, no line break and no lone surrogate. Otherwise it becomes
    // hex(1) with its bytes listed. A number likewise needs four bytes for the dword form: 15000
    // is 00003a98, while three bytes under REG_DWORD become hex(4).
    const struct Row {
        const char* label;
        std::u16string name;
        DWORD type;
        std::vector<BYTE> data;
        std::string line;  // how the value stands in the file
    } rows[] = {
        {"host", u"IP", REG_SZ, Utf16(u"192.168.0.20"), "\"IP\"=\"192.168.0.20\""},
        {"four-digit text stays 10 bytes", u"PORT", REG_SZ, Utf16(u"8080"), "\"PORT\"=\"8080\""},
        {"number", u"RobotPORT", REG_DWORD, Le32(15000), "\"RobotPORT\"=dword:00003a98"},
        {"quotes and backslashes", u"a\"b\\c", REG_SZ, Utf16(u"C:\\dir\\\"q\""),
         "\"a\\\"b\\\\c\"=\"C:\\\\dir\\\\\\\"q\\\"\""},
        {"non-ASCII", u"Zo\u00EB", REG_SZ, Utf16(u"\u20AC \U0001F916"),
         "\"Zo\xC3\xAB\"=\"\xE2\x82\xAC \xF0\x9F\xA4\x96\""},
        {"empty text", u"E", REG_SZ, Utf16(u""), "\"E\"=\"\""},
        {"text without its null", u"NoNull", REG_SZ, Utf16(u"ab", false), "\"NoNull\"=hex(1):61,00,62,00"},
        {"text with an inner null", u"Inner", REG_SZ, Utf16(std::u16string(u"a\0b", 3)),
         "\"Inner\"=hex(1):61,00,00,00,62,00,00,00"},
        {"text of odd length", u"Odd", REG_SZ, {0x61, 0x00, 0x00}, "\"Odd\"=hex(1):61,00,00"},
        {"text with a line break", u"Break", REG_SZ, Utf16(u"a\nb"), "\"Break\"=hex(1):61,00,0a,00,62,00,00,00"},
        {"text with a lone surrogate", u"Lone", REG_SZ, Utf16(std::u16string(1, char16_t(0xD800))),
         "\"Lone\"=hex(1):00,d8,00,00"},
        {"3-byte value", u"Three", REG_BINARY, {0x01, 0x02, 0x03}, "\"Three\"=hex(3):01,02,03"},
        {"3-byte number", u"Short", REG_DWORD, {0x01, 0x02, 0x03}, "\"Short\"=hex(4):01,02,03"},
        {"unknown type", u"Odd type", 0x12345678, {0xFF}, "\"Odd type\"=hex(12345678):ff"},
        {"nothing at all", u"Empty", REG_NONE, {}, "\"Empty\"=hex(0):"},
        {"unnamed value", u"", REG_DWORD, Le32(7), "@=dword:00000007"},
    };
    // All rows are set before any is read back, so the early values have been through the file
    // again with every later write.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ASSERT_EQ(Set(row.name.c_str(), row.type, row.data), ERROR_SUCCESS);
    }
    const std::string text = settingsFolder.ReadRegistryFile().value_or("");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // The line feeds on both sides make this match a whole line. A longer line that merely
        // contains the expected text does not pass.
        EXPECT_NE(text.find("\n" + row.line + "\n"), std::string::npos) << text;
        const auto stored = Get(row.name.c_str());
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->first, row.type);
        EXPECT_EQ(stored->second, row.data);
    }
    // Rewriting the file for one more value leaves every other line as it was.
    ASSERT_EQ(Set(u"Later", REG_DWORD, Le32(1)), ERROR_SUCCESS);
    // The new value goes to the end of its key, which here is also the end of the file.
    EXPECT_EQ(settingsFolder.ReadRegistryFile(), text + "\"Later\"=dword:00000001\n");
}

TEST_F(RegistryTest, QueriesGiveLengthOrDataIntoABufferThatFits) {
    ASSERT_EQ(Set(u"IP", REG_SZ, Utf16(u"192.168.0.20")), ERROR_SUCCESS);
    DWORD type = 0;
    DWORD length = 0;
    EXPECT_EQ(RegQueryValueEx(key, u"IP", nullptr, &type, nullptr, &length), ERROR_SUCCESS);
    // Twelve characters and the null are 13 units of two bytes, so the length counts bytes and
    // includes the null.
    EXPECT_EQ(length, 26u);
    EXPECT_EQ(type, REG_SZ);

    BYTE buffer[32] = {};
    // One byte short. The call must fail and still put the needed 26 into length, so that a caller
    // can get a larger buffer and try again.
    length = 25;
    EXPECT_EQ(RegQueryValueEx(key, u"IP", nullptr, nullptr, buffer, &length), ERROR_MORE_DATA);
    EXPECT_EQ(length, 26u);
    length = 26;
    EXPECT_EQ(RegQueryValueEx(key, u"IP", nullptr, nullptr, buffer, &length), ERROR_SUCCESS);
    EXPECT_EQ(std::vector<BYTE>(buffer, buffer + 26), Utf16(u"192.168.0.20"));
    // Going in, length is the room in the buffer; coming out, it is what was used, so 32 drops to
    // 26.
    length = sizeof buffer;
    EXPECT_EQ(RegQueryValueEx(key, u"IP", nullptr, nullptr, buffer, &length), ERROR_SUCCESS);
    EXPECT_EQ(length, 26u);

    EXPECT_EQ(RegQueryValueEx(key, u"Missing", nullptr, nullptr, nullptr, &length), ERROR_FILE_NOT_FOUND);
    // A buffer without a length is refused because the call could not know how much fits. Further
    // down, a null pointer with a length of 4 is refused for the like reason, and a name with a
    // line break because a line of the file cannot hold it.
    EXPECT_EQ(RegQueryValueEx(key, u"IP", nullptr, nullptr, buffer, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueEx(key, u"Bad\nname", 0, REG_DWORD, buffer, 4), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueEx(key, u"NoData", 0, REG_DWORD, nullptr, 4), ERROR_INVALID_PARAMETER);

    HKEY missing = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Software\\trundel\\other", 0, KEY_ALL_ACCESS, &missing),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(missing, nullptr);
    // The doubled backslash leaves an empty part in the path. That is a bad argument, not a key
    // that happens to be missing.
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Software\\\\trundel", 0, KEY_ALL_ACCESS, &missing),
              ERROR_INVALID_PARAMETER);
    // A key above the one in the file exists too.
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Software\\trundel", 0, KEY_ALL_ACCESS, &missing), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(missing), ERROR_SUCCESS);
    // A closed handle is refused, not followed.
    EXPECT_EQ(RegCloseKey(missing), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueEx(missing, u"IP", nullptr, nullptr, nullptr, &length), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegSetValueEx(nullptr, u"IP", 0, REG_DWORD, buffer, 4), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, CreateMakesTheFileOnceAndKeyNamesIgnoreCase) {
    const std::string first = settingsFolder.ReadRegistryFile().value_or("");
    // This is the file as SetUp's create call left it, before any value was set.
    EXPECT_EQ(first, Header + "\n[HKEY_LOCAL_MACHINE\\Software\\trundel\\trundelgui]\n");
    ASSERT_EQ(Set(u"IP", REG_SZ, Utf16(u"a")), ERROR_SUCCESS);

    HKEY same = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Trundel\\TRUNDELGUI", 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_ALL_ACCESS, nullptr, &same, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    DWORD length = 0;
    EXPECT_EQ(RegQueryValueEx(same, u"ip", nullptr, nullptr, nullptr, &length), ERROR_SUCCESS);
    // u"a" and its null, two bytes each. The value was stored as IP and is found as ip.
    EXPECT_EQ(length, 4u);
    // Setting "Ip" changes "IP" and keeps its first spelling, and the key's.
    ASSERT_EQ(RegSetValueEx(same, u"Ip", 0, REG_DWORD, Le32(9).data(), 4), ERROR_SUCCESS);
    EXPECT_EQ(settingsFolder.ReadRegistryFile(),
              Header + "\n[HKEY_LOCAL_MACHINE\\Software\\trundel\\trundelgui]\n\"IP\"=dword:00000009\n");
    EXPECT_EQ(RegCloseKey(same), ERROR_SUCCESS);

    HKEY fresh = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"Software\\other", 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_ALL_ACCESS, nullptr, &fresh, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    EXPECT_EQ(RegCloseKey(fresh), ERROR_SUCCESS);
}

TEST_F(RegistryTest, KeysItDoesNotUseAreKept) {
    const std::string text = Header +
                             "\n[HKEY_CURRENT_USER\\Software\\Someone]\n\"Size\"=hex(b):01,00,00,00,00,00,00,00\n"
                             "\n[HKEY_LOCAL_MACHINE\\Software\\trundel\\trundelgui]\n\"IP\"=\"192.168.0.20\"\n"
                             "\n[HKEY_LOCAL_MACHINE\\Software\\trundel\\trundelgui\\Sub]\n@=\"x\"\n";
    // Replaces the file while key is open. The handle must go by the key's path and read the file
    // again, or the next write would put back the old content and lose these keys.
    settingsFolder.WriteRegistryFile(text);
    ASSERT_EQ(Set(u"PORT", REG_DWORD, Le32(80)), ERROR_SUCCESS);
    // The key that changes stands between two others, so the new value has to go into its own
    // section and not to the end of the file. The hex(b) value must come through with its type and
    // bytes.
    EXPECT_EQ(
        settingsFolder.ReadRegistryFile(),
        Header +
            "\n[HKEY_CURRENT_USER\\Software\\Someone]\n\"Size\"=hex(b):01,00,00,00,00,00,00,00\n"
            "\n[HKEY_LOCAL_MACHINE\\Software\\trundel\\trundelgui]\n\"IP\"=\"192.168.0.20\"\n\"PORT\"=dword:00000050\n"
            "\n[HKEY_LOCAL_MACHINE\\Software\\trundel\\trundelgui\\Sub]\n@=\"x\"\n");
}

TEST_F(RegistryTest, UnparseableFileIsMovedAsideWhole) {
    const std::string valueLine = "\"PORT\"=dword:00000050\n";
    // The rows fail at different points: the bytes, the header, or a single line after good ones.
    // In the UTF-16 row the lone W leaves half a unit at the end. The row of 2 MiB is made of good
    // lines only, so what it tests is the size.
    const struct Row {
        const char* label;
        std::string bytes;
    } rows[] = {
        {"binary", std::string("\x00\x01\xFE\xFFjunk\n\x00", 10)},
        {"a good file with one bad line",
         Header + "\n[HKEY_LOCAL_MACHINE\\Software\\trundel\\trundelgui]\n" + valueLine + "\"IP\"=\"unclosed\n"},
        {"another program's form", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software]\n"},
        {"UTF-16 cut in the middle of a unit", "\xFF\xFE" + Utf16Le(Header) + "W"},
        {"a good file of 2 MiB", ManyValues(2 * 1024 * 1024)},
    };
    // Grows by one entry with each row, since files put aside earlier must still be there.
    // Comparing contents rather than names leaves the rest of the file name open.
    std::multiset<std::string> expectedAside;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        settingsFolder.WriteRegistryFile(row.bytes);
        testing::internal::CaptureStderr();
        // The next access finds the file, moves it aside and goes on from empty.
        EXPECT_EQ(RegQueryValueEx(key, u"PORT", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
        const std::string said = testing::internal::GetCapturedStderr();
        // One line for the user, no more, and it names the file that was put aside.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find("registry.reg.bad-"), std::string::npos) << said;
        // The query moves the bad file away but puts no new one in its place. That waits for the
        // next write.
        EXPECT_FALSE(std::filesystem::exists(settingsFolder.RegistryPath()));

        // Nothing of it is lost, and no earlier file put aside is overwritten, even
        // within the same second.
        expectedAside.insert(row.bytes);
        std::multiset<std::string> aside;
        for (const std::string& path : BadFiles()) {
            std::ifstream in(path, std::ios::binary);
            aside.insert(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
        }
        EXPECT_EQ(aside, expectedAside);

        // The handle is older than the loss of its section, so setting a value must create the
        // section again.
        ASSERT_EQ(Set(u"PORT", REG_DWORD, Le32(80)), ERROR_SUCCESS);
        EXPECT_EQ(settingsFolder.ReadRegistryFile(),
                  Header + "\n[HKEY_LOCAL_MACHINE\\Software\\trundel\\trundelgui]\n" + valueLine);
    }
}

// The forms the registry editor and we write: each file is read, and written back
// in its own form after a change.
TEST_F(RegistryTest, FileIsWrittenBackInTheFormItWasReadIn) {
    // Used in all three rows, so they differ only in encoding, mark and line ends.
    const std::string section = "\n[HKEY_LOCAL_MACHINE\\Software\\trundel\\trundelgui]\n";
    const std::string before = Header + section + "\"IP\"=\"h\u00f4te\"\n";
    const std::string after = before + "\"PORT\"=dword:00000050\n";
    // The encoding and the byte order mark are kept, the line ends are not: the UTF-16 row is read
    // with CRLF and written back with bare line feeds.
    const struct Row {
        const char* label;
        std::string bytes;    // as found
        std::string written;  // after PORT is set
    } rows[] = {
        {"UTF-8", before, after},
        {"UTF-8 with a byte order mark", "\xEF\xBB\xBF" + before, "\xEF\xBB\xBF" + after},
        {"UTF-16LE with a byte order mark, as the editor exports", "\xFF\xFE" + Utf16Le(WithCrlf(before)),
         "\xFF\xFE" + Utf16Le(after)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        settingsFolder.WriteRegistryFile(row.bytes);
        // Reads before anything is written, so a fault in decoding shows here and not as a wrong
        // file afterwards.
        EXPECT_EQ(Get(u"IP"), std::make_optional(std::make_pair(REG_SZ, Utf16(u"h\u00f4te"))));
        ASSERT_EQ(Set(u"PORT", REG_DWORD, Le32(80)), ERROR_SUCCESS);
        EXPECT_EQ(settingsFolder.ReadRegistryFile(), row.written);
        EXPECT_TRUE(BadFiles().empty());
    }
}

// Settings kept as a link into another folder: the link stays a link, and the file
// it points to gets the change, also when it does not exist yet.
TEST_F(RegistryTest, LinkedFileIsChangedWhereTheLinkPoints) {
    const std::filesystem::path dotfiles = settingsFolder.ConfigHome() + "/dotfiles";
    std::filesystem::create_directories(dotfiles);
    const std::filesystem::path target = dotfiles / "registry.reg";
    const std::filesystem::path link = settingsFolder.RegistryPath();
    // SetUp has already made a real file at this path, and create_symlink fails if the name is
    // taken.
    std::filesystem::remove(link);
    // A relative link counts from the folder that holds it, not from the working folder, so ..
    // leads up to the config home and from there into dotfiles.
    std::filesystem::create_symlink("../dotfiles/registry.reg", link);
    for (const bool targetThere : {true, false}) {
        SCOPED_TRACE(targetThere ? "target there" : "link that points nowhere yet");
        // In the second round this removes the file from the first and leaves the link pointing to
        // nothing.
        std::filesystem::remove(target);
        if (targetThere)
            std::ofstream(target) << Header << "\n[HKEY_LOCAL_MACHINE\\Software\\trundel\\trundelgui]\n\"IP\"=\"x\"\n";
        ASSERT_EQ(Set(u"PORT", REG_DWORD, Le32(80)), ERROR_SUCCESS);
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        std::ifstream in(target);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("\"PORT\"=dword:00000050"), std::string::npos) << text;
        // The old value must survive when there was a file to read, and must be absent when the
        // write started a new one.
        EXPECT_EQ(text.find("\"IP\"") != std::string::npos, targetThere) << text;
        // A temporary file could have been made beside the target or beside the link, so both
        // places are checked.
        EXPECT_FALSE(std::filesystem::exists(target.string() + ".tmp"));
        EXPECT_FALSE(std::filesystem::exists(link.string() + ".tmp"));
    }
}

TEST(RegistryPath, FollowsXdgConfigHome) {
    ScopedSettingsFolder folder;
    EXPECT_EQ(RegistryFile::DefaultPath(), folder.ConfigHome() + "/trundel/registry.reg");

    // getenv returns a pointer into the environment, which setenv may change, so the value is
    // copied before HOME is replaced. The null check is needed because HOME may be unset, and the
    // end of the test restores that case too.
    const char* savedHome = std::getenv("HOME");
    const std::string home = savedHome ? savedHome : "";
    ::setenv("HOME", "/home/someone", 1);
    ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    // A relative XDG_CONFIG_HOME counts as not set, so the path falls back to .config under HOME,
    // just as it does below with the variable removed.
    EXPECT_EQ(RegistryFile::DefaultPath(), "/home/someone/.config/trundel/registry.reg");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(RegistryFile::DefaultPath(), "/home/someone/.config/trundel/registry.reg");
    if (savedHome)
        ::setenv("HOME", home.c_str(), 1);
    else
        ::unsetenv("HOME");
}

// The stage at which KillAtStage ends the process. It is set in the child together with the hook,
// so the parent's own writes run to their end.
RegistryWriteStage killAt;

// SIGKILL cannot be caught, so no destructor, exit handler or flush runs: the disk is left as the
// write stood at that stage.
void KillAtStage(RegistryWriteStage stage) {
    if (stage == killAt)
        std::raise(SIGKILL);
}

TEST_F(RegistryTest, WriterKilledMidWriteLeavesAWholeFile) {
    ASSERT_EQ(Set(u"IP", REG_SZ, Utf16(u"192.168.0.20")), ERROR_SUCCESS);
    const std::string old = settingsFolder.ReadRegistryFile().value_or("");
    // Long enough that half of the new text is not a parseable file by chance.
    const std::vector<BYTE> big(600, 0xAB);
    const struct Row {
        const char* label;
        RegistryWriteStage stage;
        bool newFileInPlace;
    } rows[] = {
        {"half the temporary file written", RegistryWriteStage::TempPartWritten, false},
        {"temporary file whole, not renamed", RegistryWriteStage::TempWritten, false},
        {"renamed, folder not synced", RegistryWriteStage::Renamed, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Puts back the state before the row, without the values that the row before it added.
        settingsFolder.WriteRegistryFile(old);
        ChildProcess child([&] {
            killAt = row.stage;
            RegistryFile::SetWriteHook(KillAtStage);
            Set(u"Big", REG_BINARY, big);
            // If the hook never fires, the child ends normally without a signal, and the check of
            // outcome.signal reports it.
            return 0;  // not reached when the hook fires
        });
        const auto outcome = child.Wait(std::chrono::seconds(20));
        ASSERT_EQ(outcome.signal, SIGKILL) << "the writer was not stopped at its stage";

        const std::string text = settingsFolder.ReadRegistryFile().value_or("");
        const RegistryParseResult parsed = ParseRegistryText(text);
        ASSERT_TRUE(parsed.ok) << "line " << parsed.errorLine << ": " << parsed.error;
        // The rename is the dividing line. Before it the file must be byte for byte the old one;
        // after it the new value must be readable, even though the folder was not yet synced.
        if (row.newFileInPlace) {
            EXPECT_EQ(Get(u"Big"), std::make_optional(std::make_pair(REG_BINARY, big)));
        } else {
            EXPECT_EQ(text, old);
        }
        // The dead writer's lock and temporary file stand in nobody's way.
        ASSERT_EQ(Set(u"After", REG_DWORD, Le32(1)), ERROR_SUCCESS);
        EXPECT_TRUE(Get(u"IP").has_value());
        EXPECT_TRUE(Get(u"After").has_value());
        // The next write must use up or clear away the temporary file that the killed child left.
        EXPECT_FALSE(std::filesystem::exists(settingsFolder.RegistryPath() + ".tmp"));
        EXPECT_TRUE(BadFiles().empty());
    }
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceBothKeepTheirValues) {
    constexpr int WritesEach = 30;
    // A pipe used as a starting gate. Nothing is written to it: a read returns 0 once every copy
    // of the write end is closed, which lets both children go at about the same time.
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    auto writer = [&](char16_t prefix) {
        // The prefix is copied because writer has returned by the time the child calls this. The
        // child first closes its own copy of the write end; otherwise its read would wait for a
        // close that only it could make. The return codes 1, 2 and 3 tell which step failed.
        return [&, prefix] {
            ::close(start[1]);
            char go;
            if (::read(start[0], &go, 1) != 0)  // both begin when the parent closes the pipe
                return 2;
            HKEY own = nullptr;
            if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, KeyPath, 0, KEY_ALL_ACCESS, &own) != ERROR_SUCCESS)
                return 3;
            for (int i = 0; i < WritesEach; ++i) {
                // Two digits give A00 to A29 and B00 to B29, so the names of the two writers do
                // not collide. The data holds the prefix too: A27 is 0x41 << 8 | 27 = 0x411B,
                // which shows a value stored under the wrong name.
                const char16_t name[] = {prefix, char16_t(u'0' + i / 10), char16_t(u'0' + i % 10), 0};
                const auto data = Le32(DWORD(prefix) << 8 | DWORD(i));
                if (RegSetValueEx(own, name, 0, REG_DWORD, data.data(), 4) != ERROR_SUCCESS)
                    return 1;
            }
            RegCloseKey(own);
            return 0;
        };
    };
    // Both children are started before the parent closes its ends. The close has to come before
    // the waits, or the children would stay at the gate until the time runs out.
    ChildProcess first(writer(u'A'));
    ChildProcess second(writer(u'B'));
    ::close(start[0]);
    ::close(start[1]);
    const auto firstOutcome = first.Wait(std::chrono::seconds(60));
    const auto secondOutcome = second.Wait(std::chrono::seconds(60));
    // The code counts only if the child exited by itself; one ended by a signal fails on the first
    // half.
    EXPECT_TRUE(firstOutcome.exited && firstOutcome.code == 0) << firstOutcome.code;
    EXPECT_TRUE(secondOutcome.exited && secondOutcome.code == 0) << secondOutcome.code;

    const RegistryParseResult parsed = ParseRegistryText(settingsFolder.ReadRegistryFile().value_or(""));
    ASSERT_TRUE(parsed.ok);
    // Points into parsed, which must stay alive as long as section is used.
    const RegistrySection* section = parsed.document.FindSection(FullKeyPath);
    ASSERT_NE(section, nullptr);
    std::map<std::u16string, std::vector<BYTE>> found;
    for (const auto& value : section->values)
        found[value.name] = value.data;
    // Each write reads the file, changes it and replaces it. If the two processes were not kept
    // apart for that whole step, one would write back a text without the other's latest value, and
    // fewer than 60 would remain.
    ASSERT_EQ(found.size(), size_t(2 * WritesEach));
    for (const char16_t prefix : {u'A', u'B'}) {
        for (int i = 0; i < WritesEach; ++i) {
            const std::u16string name = {prefix, char16_t(u'0' + i / 10), char16_t(u'0' + i % 10)};
            EXPECT_EQ(found[name], Le32(DWORD(prefix) << 8 | DWORD(i)));
        }
    }
}

}  // namespace
