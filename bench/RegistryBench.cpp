// One settings query as the console makes it, against a registry file of about
// 100 KiB with many values: every query reads and parses the whole file again, so
// this is what a large file costs each "ComON", "DCS900" and "p".
#include "platform/Registry.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

constexpr const char16_t* KeyPath = u"Software\\trundel\\trundelgui";

// A private settings folder holding a file of at least size bytes; the value the
// query asks for comes last, so the whole file is read before it is found.
class LargeSettingsFile {
public:
    explicit LargeSettingsFile(std::size_t size) {
        std::string pattern = (std::filesystem::temp_directory_path() / "trundel-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
        ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        std::filesystem::create_directories(folder + "/trundel");
        std::string text =
            "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\trundel\\trundelgui]\n";
        for (int n = 0; text.size() < size; ++n)
            text += "\"Value" + std::to_string(n) + "\"=\"" + std::string(24, 'v') + "\"\n";
        text += "\"RobotPORT\"=dword:00003a98\n";
        std::ofstream(folder + "/trundel/registry.reg", std::ios::binary) << text;
        bytes = text.size();
    }
    ~LargeSettingsFile() { std::filesystem::remove_all(folder); }

    std::size_t bytes = 0;

private:
    std::string folder;
};

void SettingsQueryIn100KiBFile(benchmark::State& state) {
    const LargeSettingsFile file(100 * 1024);
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, KeyPath, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
        state.SkipWithError("the key does not open");
        return;
    }
    for (auto _ : state) {
        BYTE data[4] = {};
        DWORD length = sizeof data;
        if (RegQueryValueEx(key, u"RobotPORT", nullptr, nullptr, data, &length) != ERROR_SUCCESS) {
            state.SkipWithError("the value does not read");
            break;
        }
        benchmark::DoNotOptimize(data);
    }
    state.counters["file_bytes"] = static_cast<double>(file.bytes);
    RegCloseKey(key);
}
BENCHMARK(SettingsQueryIn100KiBFile)->Unit(benchmark::kMillisecond);

}  // namespace
