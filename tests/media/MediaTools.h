#pragma once
// What the media tests share: a temporary folder, files read whole, the real players'
// tools (ffprobe, ffmpeg) run with a deadline, numbered camera pictures, and a child
// process with a private mount namespace for a read-only or a small file system.

#include "tests/support/ChildProcess.h"

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// A fresh folder under the temporary folder, removed with everything in it at the end.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::string& Path() const { return path; }

private:
    std::string path;
};

Bytes ReadWhole(const std::string& path);
void WriteWhole(const std::string& path, const std::string& text);
// The names in a folder, sorted; hidden ones too.
std::vector<std::string> FolderNames(const std::string& folder);

struct ProgramRun {
    bool exited = false;  // ended by itself within the time
    int code = -1;
    std::string out;
    std::string err;
};
// Runs a program by name from PATH, without a shell; killed at the deadline.
ProgramRun RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds limit = std::chrono::seconds(60));

// ffprobe's reading of a file, every packet read and every picture decoded: its flat
// output, "streams.stream.0.codec_type" -> "video".
struct Probe {
    ProgramRun run;
    std::map<std::string, std::string> values;
    std::string Value(const std::string& key) const;
    // The index of the first stream of the type, or -1.
    int StreamOf(const std::string& type) const;
};
Probe ProbeFile(const std::string& file);
// Every video packet's bytes, as ffmpeg copies them out of the file (no decoding).
std::vector<Bytes> VideoPackets(const std::string& file, const std::string& scratch);
struct TextEntry {
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    std::string text;
};
// The text track as ffmpeg writes it out in SubRip form, its times as the file holds them.
std::vector<TextEntry> TextEntries(const std::string& file);

// Camera picture number n: a 320 x 240 scene with "picture n" in a comment, so every
// number has bytes of its own.
Bytes NumberedPicture(int n);
// How many of the pictures 0, 1, ... stand whole, in order, in the file's bytes.
std::size_t WholePicturesInOrder(const Bytes& file, const std::vector<Bytes>& pictures);

// A child process in a mount namespace of its own, where mountPoint (an existing
// folder) is a fresh tmpfs of the given size; after prepare ran in it, it is made
// read-only when asked. The body's result is the child's exit code.
struct PrivateMount {
    std::size_t bytes = 1024 * 1024;
    bool readOnly = false;
    std::function<bool()> prepare;
};
// Exit code of a child that could not make the namespace or the mount.
inline constexpr int NoPrivateMount = 77;
ChildProcess::Outcome RunInPrivateMount(const std::string& mountPoint, const PrivateMount& mount,
                                        const std::function<int()>& body);
