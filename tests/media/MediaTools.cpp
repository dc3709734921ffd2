/*
 * Runs ffprobe and ffmpeg as child processes and turns what they print or write into values,
 * packets and text entries for tests to compare. RunProgram spawns the tool, drains both its pipes
 * under one deadline and reaps it; the functions above it in the call chain build the arguments
 * and parse the result. A tool that fails shows in the result, as an exited flag left false, a
 * code or an empty list, so callers check before they index. The last part runs a body in a child
 * process with a mount of its own.
 */
#include "tests/media/MediaTools.h"

#include "tests/support/JpegFixture.h"
#include "tests/support/WaitUntil.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

TemporaryFolder::TemporaryFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/trundel-media-XXXXXX";
    // mkdtemp fills in the X's in place, so pattern is a real folder only after success. On
    // failure path stays empty, which the destructor takes as nothing to remove.
    if (::mkdtemp(pattern.data()))
        path = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;  // a folder left behind in the temporary folder harms no later test
    if (!path.empty())
        std::filesystem::remove_all(path, ignored);
}

// A file that cannot be opened reads as empty, so a caller may poll for one that does not exist
// yet.
Bytes ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWhole(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified; VideoPackets relies on this sort to get its numbered files
    // back in packet order.
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// Reads both of the child's outputs until both close or the deadline passes.
void Collect(int outFd, int errFd, std::chrono::steady_clock::time_point deadline, ProgramRun* run) {
    struct pollfd watch[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* into[2] = {&run->out, &run->err};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        // Worked out anew each round, so a child that keeps printing cannot push the deadline
        // back.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return;
        const int ready = ::poll(watch, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return;
        for (int i = 0; i < 2; ++i) {
            if (watch[i].fd < 0 || watch[i].revents == 0)
                continue;
            // Reached for a hang-up as well as for data, since that is how the end shows: read
            // then gives 0. Serving both pipes in turn keeps the child from blocking on a full one
            // while the other is awaited.
            const ssize_t got = ::read(watch[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                into[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                // poll skips a negative descriptor and clears its revents, so a closed output no
                // longer wakes the loop.
                watch[i].fd = -1;
                --open;
            }
        }
    }
}

}  // namespace

// argv must hold at least the program's name. When a pipe or the spawn fails, or time runs out,
// exited stays false and code stays -1.
ProgramRun RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
    ProgramRun run;
    int out[2], err[2];
    // Close-on-exec keeps the pipes' own descriptors out of the program; the dup2 copies on 1 and
    // 2 lack the flag and survive.
    if (::pipe2(out, O_CLOEXEC) != 0)
        return run;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // The spawn call wants writable char pointers. They point into copies, which must not change
    // until the call is done.
    std::vector<std::string> copies = argv;
    std::vector<char*> pointers;
    for (std::string& each : copies)
        pointers.push_back(each.data());
    pointers.push_back(nullptr);
    pid_t child = -1;
    const int spawned = ::posix_spawnp(&child, copies[0].c_str(), &actions, nullptr, pointers.data(), environ);
    // The parent's write ends must be closed before Collect: while one is open, read never reports
    // the end and every run would last until its deadline.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned == 0) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        Collect(out[0], err[0], deadline, &run);
        int status = 0;
        pid_t done = 0;
        // With WNOHANG, 0 means still running, so both the child's id and an error of -1 end the
        // wait; only the id counts as an ending.
        WaitUntil(deadline, [&] { return (done = ::waitpid(child, &status, WNOHANG)) != 0; });
        if (done == child) {
            run.exited = WIFEXITED(status);
            run.code = run.exited ? WEXITSTATUS(status) : -1;
        } else {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
    }
    ::close(out[0]);
    ::close(err[0]);
    return run;
}

std::string Probe::Value(const std::string& key) const {
    const auto found = values.find(key);
    return found == values.end() ? std::string() : found->second;
}

int Probe::StreamOf(const std::string& type) const {
    for (int i = 0; i < 8; ++i)
        if (Value("streams.stream." + std::to_string(i) + ".codec_type") == type)
            return i;
    return -1;
}

// Strings come quoted and numbers bare, so codec_type="video" is stored as video and width=320 as
// 320. The two count options make ffprobe go through the whole file to fill the nb_read fields.
Probe ProbeFile(const std::string& file) {
    Probe probe;
    probe.run =
        RunProgram({"ffprobe", "-v", "error", "-count_packets", "-count_frames", "-show_entries",
                    "stream=index,codec_type,codec_name,width,height,nb_read_packets,nb_read_frames:format=duration",
                    "-of", "flat", file});
    std::istringstream lines(probe.run.out);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string value = line.substr(equals + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        probe.values[line.substr(0, equals)] = value;
    }
    return probe;
}

// The image2 format writes one file per packet, and every name in the folder is taken for a
// packet, so the folder must hold nothing else.
std::vector<Bytes> VideoPackets(const std::string& file, const std::string& scratch) {
    std::vector<Bytes> packets;
    const std::string folder = scratch + "/packets";
    std::filesystem::create_directories(folder);
    const ProgramRun run = RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-map", "0:v", "-c", "copy",
                                       "-f", "image2", folder + "/p%05d.jpg"});
    if (!run.exited || run.code != 0)
        return packets;
    for (const std::string& name : FolderNames(folder))
        packets.push_back(ReadWhole(folder + "/" + name));
    // Cleared so that a later call with the same scratch folder does not pick up these packets
    // too.
    std::filesystem::remove_all(folder);
    return packets;
}

namespace {

// "00:00:01,207" gives 1207; text of another shape gives -1.
std::int64_t SubRipTime(const std::string& text) {
    int h = 0, m = 0, s = 0, ms = 0;
    if (std::sscanf(text.c_str(), "%d:%d:%d,%d", &h, &m, &s, &ms) != 4)
        return -1;
    return ((h * 60LL + m) * 60 + s) * 1000 + ms;
}

}  // namespace

// Without -copyts ffmpeg may shift the times towards zero, and they could not be compared with the
// stamps that were sent.
std::vector<TextEntry> TextEntries(const std::string& file) {
    std::vector<TextEntry> entries;
    const ProgramRun run = RunProgram(
        {"ffmpeg", "-nostdin", "-v", "error", "-copyts", "-i", file, "-map", "0:s", "-c", "copy", "-f", "srt", "-"});
    if (!run.exited || run.code != 0)
        return entries;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t arrow = line.find(" --> ");
        if (arrow == std::string::npos)
            continue;
        TextEntry entry;
        entry.startMs = SubRipTime(line.substr(0, arrow));
        entry.endMs = SubRipTime(line.substr(arrow + 5));
        std::string text;
        // An entry's text runs to the next blank line; several lines are joined with a newline.
        while (std::getline(lines, text) && !text.empty())
            entry.text += (entry.text.empty() ? "" : "\n") + text;
        entries.push_back(entry);
    }
    return entries;
}

Bytes NumberedPicture(int n) {
    static const std::vector<unsigned char> scene = CameraScene(320, 240, 7);
    JpegOptions options;
    options.samples = scene;
    options.quality = 75;
    options.comment = "picture " + std::to_string(n);
    return MakeJpeg(options);
}

// Stops at the first picture not found and searches on from the end of the last match, so a result
// of 3 means pictures 0, 1 and 2.
std::size_t WholePicturesInOrder(const Bytes& file, const std::vector<Bytes>& pictures) {
    std::size_t found = 0;
    auto from = file.begin();
    for (const Bytes& picture : pictures) {
        const auto at = std::search(from, file.end(), picture.begin(), picture.end());
        if (at == file.end())
            break;
        ++found;
        from = at + static_cast<std::ptrdiff_t>(picture.size());
    }
    return found;
}

namespace {

bool WriteProcFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The kernel takes an id map in a single write, so a short one counts as failure and is not
    // continued.
    const bool wrote = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return wrote;
}

// Root makes a mount namespace; anyone else first a user namespace that maps them to
// its root, where such namespaces are allowed.
bool EnterPrivateMountNamespace() {
    if (::geteuid() == 0)
        return ::unshare(CLONE_NEWNS) == 0;
    // Read before unshare: in a new user namespace without a map, both calls give the overflow id
    // instead.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    // The order matters: an unprivileged process may write gid_map only after setgroups is denied.
    // "0 1000 1" maps root inside to id 1000 outside, for one id.
    return WriteProcFile("/proc/self/setgroups", "deny") &&
           WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
           WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

}  // namespace

ChildProcess::Outcome RunInPrivateMount(const std::string& mountPoint, const PrivateMount& mount,
                                        const std::function<int()>& body) {
    ChildProcess child([&]() -> int {
        if (!EnterPrivateMountNamespace())
            return NoPrivateMount;
        // Nothing mounted here reaches the rest of the system.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return NoPrivateMount;
        const std::string options = "size=" + std::to_string(mount.bytes) + ",mode=0755";
        if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
            return NoPrivateMount;
        // Runs while the mount is still writable, so it can lay out files for a read-only test.
        // Its failure gives 78, apart from the 77 that means no mount.
        if (mount.prepare && !mount.prepare())
            return NoPrivateMount + 1;
        if (mount.readOnly &&
            ::mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) != 0)
            return NoPrivateMount;
        // Runs in the child, so what it changes in captured variables never reaches the caller;
        // only the exit code and files outside the mount do.
        return body();
    });
    return child.Wait(std::chrono::seconds(60));
}
