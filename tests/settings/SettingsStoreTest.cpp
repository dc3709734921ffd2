/*
 * Runs the settings store on a registry that is kept as a file in the fixture's folder, and
 * compares what the store returns with what plain registry calls find under the same key and with
 * the text of that file. The reading and writing tests are tables: a row may plant a value with
 * Store, then calls the store, and StoredValue shows what the key holds afterwards. Reads are
 * checked for their write-back too, since reading a missing value can change the file. The last
 * test puts the store under a read-only folder or a file size limit inside child processes, so
 * that the test process keeps its own rights.
 */
#include "settings/SettingsStore.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/SettingsFolderFixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The stores under test and the raw helpers below share this path, so both sides look at the same
// key.
constexpr const char16_t* KeyPath = u"Software\\trundel\\trundelgui";

// A registry value as raw data. Equality covers the type as well as the bytes: Text(u"1") and
// Number(0x31) both hold 31 00 00 00, yet they differ because one is REG_SZ and the other
// REG_DWORD. GoogleTest finds the output operator and uses it to print values that do not match.
struct Stored {
    DWORD type = 0;
    std::vector<BYTE> bytes;
    friend bool operator==(const Stored&, const Stored&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Stored& value) {
        out << "type " << value.type << ", " << value.bytes.size() << " bytes:";
        // The cast to int prints a byte as a number and not as a character. Going back to std::dec
        // keeps the length of the next value printed on this stream decimal.
        for (const BYTE b : value.bytes)
            out << ' ' << std::hex << int(b) << std::dec;
        return out;
    }
};

// Builds a REG_SZ value as UTF-16 with the low byte first. Text(u"ab") gives 61 00 62 00 and the
// closing null 00 00, six bytes; with withNull false it gives the first four. The length comes
// from the view, so a null inside the text is kept as data.
Stored Text(std::u16string_view text, bool withNull = true) {
    Stored value{REG_SZ, {}};
    for (const char16_t unit : text) {
        value.bytes.push_back(BYTE(unit & 0xFF));
        value.bytes.push_back(BYTE(unit >> 8));
    }
    if (withNull)
        value.bytes.insert(value.bytes.end(), {0, 0});
    return value;
}

// Lays the number out low byte first: 15000 is 0x3A98 and becomes 98 3A 00 00. Negative settings
// are written in the tables as their two's complement, so -2 appears as 0xFFFFFFFE.
Stored Number(std::uint32_t number) {
    return {REG_DWORD, {BYTE(number), BYTE(number >> 8), BYTE(number >> 16), BYTE(number >> 24)}};
}

// What the key holds under name, read past the store.
std::optional<Stored> StoredValue(const char16_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, KeyPath, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return std::nullopt;
    Stored value;
    DWORD length = 0;
    std::optional<Stored> result;
    // The first query passes no buffer and yields only the type and the length; the second fills a
    // buffer of that length. A value that exists with zero bytes therefore comes back as a Stored
    // without bytes, while a missing key or value gives nullopt.
    if (RegQueryValueEx(key, name, nullptr, &value.type, nullptr, &length) == ERROR_SUCCESS) {
        value.bytes.resize(length);
        if (RegQueryValueEx(key, name, nullptr, nullptr, value.bytes.data(), &length) == ERROR_SUCCESS)
            result = value;
    }
    RegCloseKey(key);
    return result;
}

// Creates the key if it is missing, so a row can plant its value before any store has been opened.
// A failed ASSERT_EQ leaves only this helper: the failure is recorded, but the calling test runs
// on.
void Store(const char16_t* name, const Stored& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, KeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                             &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueEx(key, name, 0, value.type, value.bytes.data(), DWORD(value.bytes.size())), ERROR_SUCCESS);
    RegCloseKey(key);
}

class SettingsStoreTest : public SettingsFolderFixture {};

// Each of the four reads finds nothing and writes its default back, which is enough to build the
// whole file. The exact text pins the order of the values, which is the order of the reads, and
// the eight hex digits of a number: 80 is 00000050 and 15000 is 00003a98.
TEST_F(SettingsStoreTest, FirstReadsFillTheKeyWithTheDefaults) {
    SettingsStore store(HKEY_LOCAL_MACHINE, KeyPath, 1);
    ASSERT_TRUE(store.IsOpen());
    EXPECT_EQ(store.ReadString(u"IP", u"192.168.0.20").str(), u"192.168.0.20");
    EXPECT_EQ(store.ReadNumber(u"PORT", 80), 80);
    EXPECT_EQ(store.ReadString(u"RobotIP", u"192.168.0.101").str(), u"192.168.0.101");
    EXPECT_EQ(store.ReadNumber(u"RobotPORT", 15000), 15000);
    EXPECT_EQ(settingsFolder.ReadRegistryFile(),
              "Windows Registry Editor Version 5.00\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\Software\\trundel\\trundelgui]\n"
              "\"IP\"=\"192.168.0.20\"\n"
              "\"PORT\"=dword:00000050\n"
              "\"RobotIP\"=\"192.168.0.101\"\n"
              "\"RobotPORT\"=dword:00003a98\n");

    // A second store, as in the next run of the program, reads what the first left.
    SettingsStore next(HKEY_LOCAL_MACHINE, KeyPath, 0);
    // The defaults here differ from what is stored, so a store that fell back to them would be
    // noticed. Opening with 0 works because the first store has already made the key.
    EXPECT_EQ(next.ReadNumber(u"RobotPORT", 1), 15000);
    EXPECT_EQ(next.ReadString(u"IP", u"x").str(), u"192.168.0.20");
}

// A stored value counts as a number when it has exactly four bytes, even if its type is text: u"1"
// with its null is 31 00 00 00 and reads as 0x31. Other lengths, such as the ten bytes of u"8080",
// give the default, which then replaces the stored value. The default 57072 is the exception: it
// is returned but not written, so whatever was there stays. A stored 57072 is read like any other
// number.
TEST_F(SettingsStoreTest, ReadNumber) {
    const std::vector<BYTE> two = {0x50, 0x00};
    const struct Row {
        const char* label;
        std::optional<Stored> before;
        int defaultValue;
        int expected;
        std::optional<Stored> after;
    } rows[] = {
        {"missing, written back", std::nullopt, 80, 80, Number(80)},
        {"missing, robot port", std::nullopt, 15000, 15000, Number(0x3A98)},
        {"missing, largest", std::nullopt, INT_MAX, INT_MAX, Number(0x7FFFFFFF)},
        {"missing, smallest", std::nullopt, INT_MIN, INT_MIN, Number(0x80000000)},
        {"missing, -1", std::nullopt, -1, -1, Number(0xFFFFFFFF)},
        {"missing, marker writes nothing", std::nullopt, 57072, 57072, std::nullopt},
        {"stored number", Number(8080), 80, 8080, Number(8080)},
        {"stored marker value", Number(57072), 80, 57072, Number(57072)},
        {"text of four digits is overwritten", Text(u"8080"), 80, 80, Number(80)},
        {"text of four digits kept under the marker", Text(u"8080"), 57072, 57072, Text(u"8080")},
        {"4-byte text read as its bytes", Text(u"1"), 80, 0x31, Text(u"1")},
        {"2-byte data is overwritten", Stored{REG_BINARY, two}, 80, 80, Number(80)},
        {"empty data is overwritten", Stored{REG_DWORD, {}}, 15000, 15000, Number(15000)},
        {"3-byte number kept under the marker", Stored{REG_DWORD, {1, 2, 3}}, 57072, 57072,
         Stored{REG_DWORD, {1, 2, 3}}},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Each row has a name of its own, so rows cannot see each other's values.
        const std::u16string name = u"N" + std::u16string(1, char16_t(u'a' + index++));
        // Rows without an earlier value leave their name absent, which is the missing case.
        if (row.before)
            Store(name.c_str(), *row.before);
        // Opening with 1 makes the key even when no row has stored anything yet. The snapshot of
        // the file is taken after this, so a change caused by opening is not counted against the
        // peek or the read.
        SettingsStore store(HKEY_LOCAL_MACHINE, KeyPath, 1);
        const auto fileBefore = settingsFolder.ReadRegistryFile();
        // A peek gives what the read will, and writes nothing.
        EXPECT_EQ(store.PeekNumber(name.c_str(), row.defaultValue), row.expected);
        EXPECT_EQ(settingsFolder.ReadRegistryFile(), fileBefore) << "the peek wrote";
        // The read has to come after the peek: it may write the default, and a later peek would
        // then find that value and no longer show what a peek does when the value is missing.
        EXPECT_EQ(store.ReadNumber(name.c_str(), row.defaultValue), row.expected);
        EXPECT_EQ(StoredValue(name.c_str()), row.after);
        // This also holds for a value that is missing before and after. Comparing the whole file
        // shows that the values left by earlier rows were not touched either.
        if (row.before == row.after) {
            EXPECT_EQ(settingsFolder.ReadRegistryFile(), fileBefore) << "the file was rewritten";
        }
    }
}

// Stored bytes are read as UTF-16 up to the first null, whatever their type: Number(80) is 50 00
// 00 00 and reads as "P". An odd last byte becomes a unit of its own, so 41 00 42 gives "AB".
// Unlike in ReadNumber, empty data counts as a stored value: it reads as the empty text and is not
// replaced by the default. A null default gives the empty text and writes nothing.
TEST_F(SettingsStoreTest, ReadString) {
    const struct Row {
        const char* label;
        std::optional<Stored> before;
        const char16_t* defaultText;
        std::u16string expected;
        std::optional<Stored> after;
    } rows[] = {
        {"missing, camera host written back", std::nullopt, u"192.168.0.20", u"192.168.0.20", Text(u"192.168.0.20")},
        {"missing, robot host written back", std::nullopt, u"192.168.0.101", u"192.168.0.101", Text(u"192.168.0.101")},
        {"missing, empty default stores the null", std::nullopt, u"", u"", Stored{REG_SZ, {0, 0}}},
        {"missing, absent default writes nothing", std::nullopt, nullptr, u"", std::nullopt},
        {"stored host, without its null", Text(u"192.168.0.101"), u"x", u"192.168.0.101", Text(u"192.168.0.101")},
        {"stored without any null", Text(u"ab", false), u"x", u"ab", Text(u"ab", false)},
        {"stored with an inner null", Text(std::u16string(u"ab\0cd", 5)), u"x", u"ab",
         Text(std::u16string(u"ab\0cd", 5))},
        {"odd length, last byte alone", Stored{REG_SZ, {0x41, 0x00, 0x42}}, u"x", u"AB",
         Stored{REG_SZ, {0x41, 0x00, 0x42}}},
        {"a number read as its bytes", Number(80), u"x", u"P", Number(80)},
        {"empty data reads as the empty text", Stored{REG_SZ, {}}, u"x", u"", Stored{REG_SZ, {}}},
        {"non-ASCII text", Text(u"Zo\u00EB \u20AC \U0001F916"), nullptr, u"Zo\u00EB \u20AC \U0001F916",
         Text(u"Zo\u00EB \u20AC \U0001F916")},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Names count up from Sa, one letter for each row.
        const std::u16string name = u"S" + std::u16string(1, char16_t(u'a' + index++));
        if (row.before)
            Store(name.c_str(), *row.before);
        SettingsStore store(HKEY_LOCAL_MACHINE, KeyPath, 1);
        const auto fileBefore = settingsFolder.ReadRegistryFile();
        EXPECT_EQ(store.PeekString(name.c_str(), row.defaultText).str(), row.expected);
        EXPECT_EQ(settingsFolder.ReadRegistryFile(), fileBefore) << "the peek wrote";
        EXPECT_EQ(store.ReadString(name.c_str(), row.defaultText).str(), row.expected);
        EXPECT_EQ(StoredValue(name.c_str()), row.after);
        if (row.before == row.after) {
            EXPECT_EQ(settingsFolder.ReadRegistryFile(), fileBefore) << "the file was rewritten";
        }
    }
}

// Lambdas without captures convert to plain function pointers, so one table can hold calls of
// different methods. A write returns 1 when it succeeds and 0 when the name or the text is null.
// The host row checks the size as well: 12 characters and the null are 13 units, or 26 bytes. In
// the last row expected is the length of the text read, not a result code.
TEST_F(SettingsStoreTest, Writes) {
    const struct Row {
        const char* label;
        int (*write)(SettingsStore&);
        int expected;
        const char16_t* name;  // where the value lands, or null when nothing may be written
        Stored after;
    } rows[] = {
        {"empty text is the null alone", [](SettingsStore& s) { return s.WriteString(u"IP", u""); }, 1, u"IP",
         Stored{REG_SZ, {0, 0}}},
        {"host is 26 bytes", [](SettingsStore& s) { return s.WriteString(u"IP", u"192.168.0.20"); }, 1, u"IP",
         Text(u"192.168.0.20")},
        {"text with quotes and backslashes", [](SettingsStore& s) { return s.WriteString(u"RobotIP", u"a\"b\\c"); }, 1,
         u"RobotIP", Text(u"a\"b\\c")},
        {"number", [](SettingsStore& s) { return s.WriteNumber(u"PORT", 15000); }, 1, u"PORT", Number(15000)},
        {"negative number", [](SettingsStore& s) { return s.WriteNumber(u"PORT", -2); }, 1, u"PORT",
         Number(0xFFFFFFFE)},
        {"number, absent name", [](SettingsStore& s) { return s.WriteNumber(nullptr, 5); }, 0, nullptr, {}},
        {"text, absent name", [](SettingsStore& s) { return s.WriteString(nullptr, u"x"); }, 0, nullptr, {}},
        {"text, absent text", [](SettingsStore& s) { return s.WriteString(u"IP", nullptr); }, 0, nullptr, {}},
        {"read, absent name", [](SettingsStore& s) { return s.ReadString(nullptr, u"x").GetLength(); }, 0, nullptr, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // The rows share one key, so a later row for IP or PORT overwrites the value of an earlier
        // one. This checks that a longer text fully replaces a shorter one.
        SettingsStore store(HKEY_LOCAL_MACHINE, KeyPath, 1);
        const auto fileBefore = settingsFolder.ReadRegistryFile();
        EXPECT_EQ(row.write(store), row.expected);
        if (row.name != nullptr) {
            EXPECT_EQ(StoredValue(row.name), row.after);
        } else {
            EXPECT_EQ(settingsFolder.ReadRegistryFile(), fileBefore) << "something was written";
            // A null name stands for the key's unnamed value in the registry functions, so a call
            // with an absent name could have landed there.
            EXPECT_EQ(StoredValue(nullptr), std::nullopt);
        }
    }
}

TEST_F(SettingsStoreTest, KeyThatCannotBeOpenedGivesDefaultsAndWritesNothing) {
    // Without createKey a missing key stays missing.
    {
        SettingsStore store(HKEY_LOCAL_MACHINE, KeyPath, 0);
        // A closed store can still be used: reads hand back the caller's default and writes return
        // 0, so callers need not ask IsOpen first.
        EXPECT_FALSE(store.IsOpen());
        EXPECT_EQ(store.ReadNumber(u"PORT", 80), 80);
        EXPECT_EQ(store.ReadString(u"IP", u"192.168.0.20").str(), u"192.168.0.20");
        EXPECT_EQ(store.WriteNumber(u"PORT", 80), 0);
        EXPECT_EQ(store.WriteString(u"IP", u"x"), 0);
        // Neither the opening nor the refused calls may leave a folder behind.
        EXPECT_FALSE(std::filesystem::exists(settingsFolder.AppFolder()));
    }
    // With createKey, a folder that cannot be made leaves the key closed too.
    std::ofstream(settingsFolder.AppFolder()) << "not a folder";
    SettingsStore store(HKEY_LOCAL_MACHINE, KeyPath, 1);
    EXPECT_FALSE(store.IsOpen());
    EXPECT_EQ(store.ReadNumber(u"RobotPORT", 15000), 15000);
    EXPECT_EQ(store.WriteString(u"RobotIP", u"192.168.0.101"), 0);
    // The plain file that blocks the folder must survive; the store may not replace it to make
    // room.
    EXPECT_TRUE(std::filesystem::is_regular_file(settingsFolder.AppFolder()));
}

// Takes away the rights that let root write into any folder, so that a folder's
// permission bits hold for this process as they do for a user.
bool DropFileOverrides() {
    // Version 3 of this interface spreads the capabilities over two 32-bit words, hence the array
    // of two. Pid 0 means the caller. The current sets are fetched first so that the other
    // capabilities stay as they are.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        // Capability n is bit n % 32 of word n / 32; CAP_DAC_OVERRIDE is 1, so it is bit 1 of word
        // 0. Both sets are cleared because the kernel refuses an effective capability that is not
        // permitted.
        data[cap / 32].effective &= ~(1u << (cap % 32));
        data[cap / 32].permitted &= ~(1u << (cap % 32));
    }
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Exit code of a child that could not set up its restriction. It must differ from the 0, 1 and 2
// that the child's own checks return, since the parent turns it into a skip and not a failure.
constexpr int CannotRestrict = 77;

// In a child: makes the folder read-only for this process, and checks that it now
// refuses a new file.
int MakeFolderReadOnly(const std::string& folder) {
    // The chmod comes before the rights are dropped, because changing a folder owned by another
    // user needs CAP_FOWNER.
    if (::chmod(folder.c_str(), 0555) != 0 || !DropFileOverrides())
        return CannotRestrict;
    const std::string probe = folder + "/probe";
    // O_EXCL demands a new directory entry, so the open tests the folder's permission and cannot
    // succeed by way of a file that already exists.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.c_str());
        return CannotRestrict;
    }
    return 0;
}

// In a child: no file may grow past limit bytes, as on a full disk.
int LimitFileSize(rlim_t limit) {
    std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
    // The hard limit is lowered along with the soft one, and a process without privileges cannot
    // raise it again, so only a process that is about to end should do this.
    const rlimit size{limit, limit};
    return ::setrlimit(RLIMIT_FSIZE, &size) == 0 ? 0 : CannotRestrict;
}

// For each row the parent plants an old file, and a child restricts itself and tries to write. The
// child reports by exit code, since a failed expectation there would not reach the parent: 0 for
// success, 1 for a wrong return value, 2 for a wrong failure record. The parent then checks that
// the old file is unchanged.
TEST_F(SettingsStoreTest, FailedWritesReturnZeroAndKeepTheOldFile) {
    const std::string good =
        "Windows Registry Editor Version 5.00\n\n"
        "[HKEY_LOCAL_MACHINE\\Software\\trundel\\trundelgui]\n"
        "\"IP\"=\"192.168.0.20\"\n"
        "\"PORT\"=dword:00000050\n";
    // The length is passed because the literal starts with a null, which would otherwise end the
    // string at once and leave it empty.
    const std::string garbage = std::string("\x00\xFF garbage \n[", 13);
    const struct Row {
        const char* label;
        const std::string* old;
        bool lockFileThere;  // after an earlier write the lock file exists and stays writable
        bool readOnly;       // else the disk is full
        int reason;          // the system's error that the store gives as its reason
    } rows[] = {
        {"read-only folder", &good, true, true, EACCES},
        {"read-only folder, no lock file yet", &good, false, true, EACCES},
        {"unparseable file in a read-only folder", &garbage, true, true, EACCES},
        {"disk full", &good, true, false, EFBIG},
    };
    std::string skipped;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Removes what the previous row left, its lock file included. This works without root's
        // rights only because the folder was set back to 0700 after that row's child.
        std::filesystem::remove_all(settingsFolder.AppFolder());
        settingsFolder.WriteRegistryFile(*row.old);
        if (row.lockFileThere)
            std::ofstream(settingsFolder.RegistryPath() + ".lock");
        const std::string folder = settingsFolder.AppFolder();
        // The old file fits within this limit, but neither new version does: the line for NewPORT
        // adds 25 bytes and the longer host 35, both more than the 8 to spare.
        const rlim_t limit = row.old->size() + 8;
        ChildProcess child([&] {
            if ((row.readOnly ? MakeFolderReadOnly(folder) : LimitFileSize(limit)) != 0)
                return CannotRestrict;
            SettingsStore store(HKEY_LOCAL_MACHINE, KeyPath, 1);
            // Each of these would make the file longer than the size limit.
            int refused = 0;
            // Each comparison adds 1 when the write returned 0, so refused must end at 2.
            refused += store.WriteNumber(u"NewPORT", 8080) == 0;
            refused += store.WriteString(u"IP", u"a host name long enough to make the file larger") == 0;
            // Taken before the ReadNumber below, whose failing write-back could replace the record
            // of these writes.
            const RegistryFailure failure = store.LastFailure();
            if (failure.reason != FromUtf8(std::strerror(row.reason)) ||
                failure.file != FromUtf8(settingsFolder.RegistryPath()))
                return 2;
            // The default still comes back; its write-back fails with a line on standard error.
            return refused == 2 && store.ReadNumber(u"RobotPORT", 15000) == 15000 ? 0 : 1;
        });
        const auto outcome = child.Wait(std::chrono::seconds(20));
        // Comes before every check and before the continue, so that the folder is writable again
        // for the next row and for cleaning up, whatever the child reported.
        ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
        // A row that could not be restricted is noted and passed over, and the rows after it still
        // run. The skip is declared only after the loop.
        if (outcome.exited && outcome.code == CannotRestrict) {
            skipped += std::string(skipped.empty() ? "" : ", ") + row.label;
            continue;
        }
        EXPECT_TRUE(outcome.exited && outcome.code == 0)
            << "code " << outcome.code << " (2: not the expected reason or file), signal " << outcome.signal;
        // The comparison is byte for byte, so even the file that cannot be parsed must be left as
        // it was.
        EXPECT_EQ(settingsFolder.ReadRegistryFile(), *row.old);
        EXPECT_FALSE(std::filesystem::exists(settingsFolder.RegistryPath() + ".tmp"));
    }
    if (!skipped.empty())
        GTEST_SKIP() << "cannot take write rights away from this process for: " << skipped;
}

}  // namespace
