/*
 * Finds a user folder by running xdg-user-dir as a child process and reading its answer through a
 * pipe, with a folder under the home folder as the fallback. One deadline, set after the spawn,
 * covers both reading the output and waiting for the exit, so a slow child cannot use the time
 * twice. Nothing is cached: each request runs the program again.
 */
#include "media/UserFolders.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// xdg-user-dir reads one small file; a program that takes longer is not waited for.
constexpr std::chrono::milliseconds XdgWait{2000};
constexpr std::size_t XdgOutputLimit = 4096;

// HOME counts only when it is an absolute path; otherwise the password database is asked, and "/"
// is the last resort.
std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/";
}

std::string WithoutTrailingSlashes(std::string path) {
    // Stopping at one character keeps the root folder "/" from becoming empty.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Reads the child's output until it closes it, the limit, or the deadline.
std::string ReadUntil(int fd, std::chrono::steady_clock::time_point deadline) {
    std::string output;
    char buffer[512];
    // The limit is checked before each read, so the result can pass it by up to 511 bytes: 4095
    // held plus a full 512 makes 4607.
    while (output.size() < XdgOutputLimit) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A negative timeout would make poll wait forever, so a passed deadline must leave here.
        // The cast drops fractions, so less than 1 ms counts as passed.
        if (left.count() <= 0)
            break;
        struct pollfd watch {
            fd, POLLIN, 0
        };
        const int ready = ::poll(&watch, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is end of file. Errors and timeouts also return what was read so far; the caller
        // judges the child by its exit status.
        if (got <= 0)
            break;
        output.append(buffer, static_cast<std::size_t>(got));
    }
    return output;
}

// Waits for the child until the deadline; a child still running then is killed.
bool Reap(pid_t child, std::chrono::steady_clock::time_point deadline) {
    int status = 0;
    for (;;) {
        // WNOHANG returns at once, so the loop can watch the deadline between short sleeps.
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0 && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            // The killed child must still be collected, or it would stay as a zombie; a signal
            // only restarts the wait.
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// With HOME "/home/u/" and no usable answer, "Pictures" gives "/home/u/Pictures/trundel".
std::string UserFolder(const char* kind, const char* fallback) {
    std::string folder = XdgUserDir(kind);
    if (folder.empty())
        folder = WithoutTrailingSlashes(HomeFolder()) + "/" + fallback;
    return WithoutTrailingSlashes(folder) + "/trundel";
}

}  // namespace

std::string XdgUserDir(const std::string& kind) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Both pipe ends close on exec, but the duplicate on standard output does not, so the program
    // keeps just that one.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program = "xdg-user-dir";
    std::string argument = kind;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t child = -1;
    const int spawned = ::posix_spawnp(&child, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        return {};
    }
    const auto deadline = std::chrono::steady_clock::now() + XdgWait;
    // End of file needs every write end closed, including the parent's own; left open, it would
    // hold this read until the deadline.
    std::string output = ReadUntil(pipeEnds[0], deadline);
    ::close(pipeEnds[0]);
    if (!Reap(child, deadline))
        return {};
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    // One absolute path; without a folder of its own the tool names the home folder,
    // which is no pictures or videos folder.
    if (output.empty() || output[0] != '/' || output.find('\n') != std::string::npos ||
        output.find('\0') != std::string::npos)
        return {};
    output = WithoutTrailingSlashes(output);
    // Both sides are trimmed, so "/home/u/" and "/home/u" compare equal.
    if (output == WithoutTrailingSlashes(HomeFolder()))
        return {};
    return output;
}

std::string SnapshotFolder() { return UserFolder("PICTURES", "Pictures"); }

std::string RecordingFolder() { return UserFolder("VIDEOS", "Videos"); }
