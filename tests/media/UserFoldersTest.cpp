// The user folders, as the desktop's own xdg-user-dir names them.

#include "media/UserFolders.h"
#include "tests/media/MediaTools.h"
#include "tests/support/NamedRows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace {

// Sets an environment variable for one test and puts it back after.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name(name) {
        if (const char* old = std::getenv(name))
            saved = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (saved)
            ::setenv(name, saved->c_str(), 1);
        else
            ::unsetenv(name);
    }

private:
    const char* name;
    std::optional<std::string> saved;
};

struct FolderRow {
    const char* name;
    const char* userDirs;  // the user-dirs.dirs file, or nullptr for none
    bool toolOnPath;
    const char* pictures;  // below the home folder
    const char* videos;
};
void PrintTo(const FolderRow& row, std::ostream* out) { *out << row.name; }

class UserFoldersTest : public testing::TestWithParam<FolderRow> {};

TEST_P(UserFoldersTest, NameTheDesktopsFoldersElseTheUsualOnes) {
    const FolderRow& row = GetParam();
    TemporaryFolder home;
    std::filesystem::create_directories(home.Path() + "/config");
    if (row.userDirs)
        WriteWhole(home.Path() + "/config/user-dirs.dirs", row.userDirs);
    ScopedVariable homeVariable("HOME", home.Path());
    ScopedVariable config("XDG_CONFIG_HOME", home.Path() + "/config");
    const char* path = std::getenv("PATH");
    ScopedVariable search("PATH", row.toolOnPath ? std::string(path ? path : "/usr/bin:/bin") : home.Path());
    EXPECT_EQ(SnapshotFolder(), home.Path() + row.pictures);
    EXPECT_EQ(RecordingFolder(), home.Path() + row.videos);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UserFoldersTest,
    testing::Values(
        FolderRow{"DesktopNamesThem", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\nXDG_VIDEOS_DIR=\"$HOME/Filme/\"\n", true,
                  "/Bilder/trundel", "/Filme/trundel"},
        FolderRow{"NoneConfigured", nullptr, true, "/Pictures/trundel", "/Videos/trundel"},
        // The tool's answer for a folder set to the home folder itself is no media folder.
        FolderRow{"SetToHome", "XDG_PICTURES_DIR=\"$HOME/\"\nXDG_VIDEOS_DIR=\"$HOME/V\"\n", true, "/Pictures/trundel",
                  "/V/trundel"},
        FolderRow{"NoTool", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", false, "/Pictures/trundel", "/Videos/trundel"}),
    RowName());

}  // namespace
