#pragma once
// Saves one camera picture, its JPEG bytes unchanged, under a new name in a folder:
// never overwriting a file, never leaving a partial one. It does not choose the folder
// (UserFolders does) and does not look inside the picture.

#include <chrono>
#include <cstddef>
#include <string>

struct SnapshotOutcome {
    bool saved = false;
    // The name within the folder ("trundel-20261222-101530.123.jpg"), when saved.
    std::string fileName;
    // Why not: "no picture yet", "no room", "no permission", else a short system text.
    std::string reason;
};

class SnapshotWriter {
public:
    // The folder is made when the first snapshot needs it.
    explicit SnapshotWriter(std::string folder);
    virtual ~SnapshotWriter() = default;

    // Writes the bytes to trundel-YYYYMMDD-HHMMSS.mmm.jpg by the local time of when; a
    // name already taken gets a counter ("-2", "-3"...) before ".jpg".
    SnapshotOutcome Save(const unsigned char* jpeg, std::size_t bytes, std::chrono::system_clock::time_point when);

    const std::string& Folder() const { return folder; }

private:
    std::string folder;
};
