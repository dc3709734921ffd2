/*
 * Points XDG_CONFIG_HOME at a new temporary folder, and on destruction restores the variable and
 * deletes the folder. The file helpers read and write the registry file inside it. The environment
 * belongs to the whole process, so objects whose lives overlap must end in reverse order for the
 * first value to return.
 */
#include "tests/support/SettingsFolderFixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <unistd.h>

ScopedSettingsFolder::ScopedSettingsFolder() {
    // A variable set to an empty string is saved as a value; only an unset one leaves the optional
    // empty.
    if (const char* saved = std::getenv("XDG_CONFIG_HOME"))
        savedConfigHome = saved;
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error)
        base = "/tmp";
    std::string pattern = (base / "trundel-settings-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr)
        ADD_FAILURE() << "cannot make a temporary settings folder under " << base;
    configHome = pattern;
    ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
}

ScopedSettingsFolder::~ScopedSettingsFolder() {
    if (savedConfigHome)
        ::setenv("XDG_CONFIG_HOME", savedConfigHome->c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    // A test may have left the folder read-only; give it back its rights first.
    std::error_code error;
    // Each folder gets its rights before the iterator steps into it on the next increment.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(configHome, error)) {
        if (entry.is_directory(error))
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, error);
    }
    std::filesystem::remove_all(configHome, error);
}

std::optional<std::string> ScopedSettingsFolder::ReadRegistryFile() const {
    std::ifstream in(RegistryPath(), std::ios::binary);
    // An empty file gives an empty string, not nullopt.
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void ScopedSettingsFolder::WriteRegistryFile(const std::string& bytes) const {
    std::filesystem::create_directories(AppFolder());
    std::ofstream out(RegistryPath(), std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out)
        ADD_FAILURE() << "cannot write " << RegistryPath();
}
