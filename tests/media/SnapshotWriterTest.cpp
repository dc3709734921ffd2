// Snapshots: the camera's bytes as they came, under a name of their own, never over
// another file, and nothing left behind when the folder refuses them.

#include "media/MediaFiles.h"
#include "media/SnapshotWriter.h"
#include "tests/media/MediaTools.h"
#include "tests/support/NamedRows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include <sys/stat.h>

namespace {

using namespace std::chrono;

// 2026-12-22 10:15:30.123 UTC.
const system_clock::time_point Moment = system_clock::from_time_t(1797934530) + milliseconds(123);

// A counter of 0 adds nothing to the name, while 1 adds "-2", so the suffix counts pictures from
// one and the counter from zero.
struct NameRow {
    const char* name;
    const char* zone;
    unsigned counter;
    const char* extension;
    const char* expected;
};
void PrintTo(const NameRow& row, std::ostream* out) { *out << row.name; }

// TZ belongs to the whole process, so the fixture records it before a row changes it and restores
// it afterwards; otherwise one row's zone would leak into later tests.
class StampedNameTest : public testing::TestWithParam<NameRow> {
protected:
    void SetUp() override {
        // The value is copied into a string because the pointer from getenv may no longer hold
        // once setenv changes the variable. The flag keeps an unset TZ apart from one set to an
        // empty string.
        if (const char* zone = std::getenv("TZ"))
            saved = zone, hadZone = true;
    }
    // The final tzset makes the C library take up the restored zone; changing the variable alone
    // need not update what it has already read.
    void TearDown() override {
        if (hadZone)
            ::setenv("TZ", saved.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    std::string saved;
    bool hadZone = false;
};

TEST_P(StampedNameTest, NamesTheLocalTimeToTheMillisecond) {
    ::setenv("TZ", GetParam().zone, 1);
    ::tzset();
    // POSIX zone strings count hours west of Greenwich, so "CET-1" lies one hour east: 10:15:30
    // UTC becomes 111530 in the name, and the 123 ms follow the dot unchanged.
    EXPECT_EQ(StampedName(Moment, GetParam().counter, GetParam().extension), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, StampedNameTest,
                         testing::Values(NameRow{"Utc", "UTC0", 0, "jpg", "trundel-20261222-101530.123.jpg"},
                                         NameRow{"AnHourEast", "CET-1", 0, "jpg", "trundel-20261222-111530.123.jpg"},
                                         NameRow{"SecondName", "UTC0", 1, "jpg", "trundel-20261222-101530.123-2.jpg"},
                                         NameRow{"Recording", "UTC0", 0, "mkv", "trundel-20261222-101530.123.mkv"}),
                         RowName());

TEST(SnapshotWriterTest, KeepsTheBytesAsTheyCameInAFolderMadeForThem) {
    TemporaryFolder temporary;
    // Neither Pictures nor trundel exists yet, so Save has to create two levels.
    const std::string folder = temporary.Path() + "/Pictures/trundel";
    const Bytes picture = NumberedPicture(1);
    SnapshotWriter writer(folder);
    const SnapshotOutcome outcome = writer.Save(picture.data(), picture.size(), Moment);
    ASSERT_TRUE(outcome.saved) << outcome.reason;
    EXPECT_EQ(outcome.fileName, StampedName(Moment, 0, "jpg"));
    EXPECT_EQ(ReadWhole(folder + "/" + outcome.fileName), picture);
    // Only the picture: no temporary stays beside it.
    EXPECT_EQ(FolderNames(folder), std::vector<std::string>{outcome.fileName});
}

// The three saves share one Moment, so the stamped part of their names is identical and only the
// counter, going 0, 1, 2, can separate them. Reading each file back shows that no later save
// replaced an earlier one.
TEST(SnapshotWriterTest, ASecondInTheSameMillisecondGetsAnotherName) {
    TemporaryFolder temporary;
    SnapshotWriter writer(temporary.Path());
    const Bytes first = NumberedPicture(1);
    const Bytes second = NumberedPicture(2);
    const Bytes third = NumberedPicture(3);
    const SnapshotOutcome a = writer.Save(first.data(), first.size(), Moment);
    const SnapshotOutcome b = writer.Save(second.data(), second.size(), Moment);
    const SnapshotOutcome c = writer.Save(third.data(), third.size(), Moment);
    ASSERT_TRUE(a.saved && b.saved && c.saved);
    EXPECT_EQ(b.fileName, StampedName(Moment, 1, "jpg"));
    EXPECT_EQ(c.fileName, StampedName(Moment, 2, "jpg"));
    EXPECT_EQ(ReadWhole(temporary.Path() + "/" + a.fileName), first);
    EXPECT_EQ(ReadWhole(temporary.Path() + "/" + b.fileName), second);
    EXPECT_EQ(ReadWhole(temporary.Path() + "/" + c.fileName), third);
    EXPECT_EQ(FolderNames(temporary.Path()).size(), 3u);
}

TEST(SnapshotWriterTest, WithoutAPictureSavesNothing) {
    TemporaryFolder temporary;
    const std::string folder = temporary.Path() + "/trundel";
    SnapshotWriter writer(folder);
    // This byte gives the second case below a valid pointer with size 0. The third case is the
    // reverse, a size of 5 without a pointer; both must be refused like the plain empty one.
    const unsigned char one = 0xFF;
    for (const auto& [bytes, size] :
         {std::pair<const unsigned char*, std::size_t>{nullptr, 0}, {&one, 0}, {nullptr, 5}}) {
        SCOPED_TRACE(std::string(bytes ? "bytes" : "no bytes") + ", size " + std::to_string(size));
        const SnapshotOutcome outcome = writer.Save(bytes, size, Moment);
        EXPECT_FALSE(outcome.saved);
        EXPECT_EQ(outcome.reason, "no picture yet");
    }
    // The refusal has to come before the folder is made, so an empty save leaves no trace on disk.
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(SnapshotWriterTest, AFileWhereTheFolderShouldBeIsNotAFolder) {
    TemporaryFolder temporary;
    WriteWhole(temporary.Path() + "/trundel", "a file");
    const Bytes picture = NumberedPicture(1);
    const SnapshotOutcome outcome =
        SnapshotWriter(temporary.Path() + "/trundel").Save(picture.data(), picture.size(), Moment);
    EXPECT_FALSE(outcome.saved);
    EXPECT_EQ(outcome.reason, "not a directory");
    // The plain file is still the sole entry: nothing was written next to it.
    EXPECT_EQ(FolderNames(temporary.Path()), std::vector<std::string>{"trundel"});
}

// Folders that refuse the picture, made in a child's own mount namespace so that they
// refuse root as well: a read-only file system, and one too small for the picture.
struct RefusalRow {
    const char* name;
    bool readOnly;
    // Size given to the mounted file system, not to the picture.
    std::size_t bytes;
    bool folderMadeBefore;  // else the writer has to make it
    int pictureCopies;      // the picture is this many pictures long
    const char* reason;
};
void PrintTo(const RefusalRow& row, std::ostream* out) { *out << row.name; }

class SnapshotRefusalTest : public testing::TestWithParam<RefusalRow> {};

TEST_P(SnapshotRefusalTest, GivesTheReasonAndLeavesNoFile) {
    const RefusalRow& row = GetParam();
    TemporaryFolder temporary;
    const std::string mountPoint = temporary.Path() + "/Pictures";
    const std::string folder = mountPoint + "/trundel";
    // The report lies outside the mount point, so the child can write it even when the mount is
    // read-only or full, and the parent can read it after the child has ended.
    const std::string report = temporary.Path() + "/report";
    std::filesystem::create_directories(mountPoint);
    Bytes picture;
    // Sixteen pictures joined together must exceed the 65536 bytes of the NoRoom row, whereas one
    // picture is enough where the file system refuses writes anyway.
    for (int i = 0; i < row.pictureCopies; ++i) {
        const Bytes one = NumberedPicture(i);
        picture.insert(picture.end(), one.begin(), one.end());
    }
    PrivateMount mount;
    mount.bytes = row.bytes;
    mount.readOnly = row.readOnly;
    // For ReadOnlyFolder this mkdir has to succeed, so it must run while the mount is still
    // writable. With nothing to prepare it reports success.
    mount.prepare = [&] { return !row.folderMadeBefore || ::mkdir(folder.c_str(), 0755) == 0; };
    const auto outcome = RunInPrivateMount(mountPoint, mount, [&] {
        const SnapshotOutcome saved = SnapshotWriter(folder).Save(picture.data(), picture.size(), Moment);
        std::string names;
        for (const std::string& name : FolderNames(folder))
            names += name + " ";
        // The outcome crosses from child to parent as text, such as "refused no room|", with the
        // names of files left in the folder after the bar.
        WriteWhole(report, (saved.saved ? "saved " : "refused ") + saved.reason + "|" + names);
        return 0;
    });
    // A machine that forbids such mounts skips the row, since that says nothing about the writer.
    if (outcome.exited && outcome.code == NoPrivateMount)
        GTEST_SKIP() << "no private mount namespace and tmpfs allowed here";
    ASSERT_TRUE(outcome.exited && outcome.code == 0) << outcome.code;
    const Bytes said = ReadWhole(report);
    // Nothing may follow the bar, so one comparison checks the refusal, its reason and the absence
    // of a leftover file.
    EXPECT_EQ(std::string(said.begin(), said.end()), std::string("refused ") + row.reason + "|");
}

INSTANTIATE_TEST_SUITE_P(Rows, SnapshotRefusalTest,
                         testing::Values(RefusalRow{"ReadOnlyFolder", true, 1 << 20, true, 1, "no permission"},
                                         RefusalRow{"ReadOnlyParent", true, 1 << 20, false, 1, "no permission"},
                                         RefusalRow{"NoRoom", false, 64 * 1024, true, 16, "no room"}),
                         RowName());

}  // namespace
