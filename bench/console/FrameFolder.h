#pragma once
// The frames of the console's measuring tools when a peer encoder made them: the JPEG
// files of a folder, read whole.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

// The JPEG files of a folder, in name order.
inline std::vector<std::vector<unsigned char>> ReadFrames(const std::string& folder) {
    std::vector<std::filesystem::path> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == ".jpg")
            names.push_back(entry.path());
    std::sort(names.begin(), names.end());
    std::vector<std::vector<unsigned char>> frames;
    for (const auto& name : names) {
        std::ifstream in(name, std::ios::binary);
        frames.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return frames;
}
