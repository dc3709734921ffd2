#include "platform/RegistryFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <ctime>
#include <thread>

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A lock holder only reads and writes a small file; one that keeps the lock longer is
// stuck (stopped, or on a hung file system), and the change fails rather than block
// the console.
constexpr auto LockWait = std::chrono::milliseconds(2000);
constexpr auto LockRetry = std::chrono::milliseconds(2);
constexpr int MaxBadNames = 100;
constexpr int MaxLinkHops = 40;

std::atomic<RegistryWriteHook> writeHook{nullptr};

void Reached(RegistryWriteStage stage) {
    if (const RegistryWriteHook hook = writeHook.load())
        hook(stage);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { Close(); }
    int Get() const { return fd; }
    void Reset(int value) {
        Close();
        fd = value;
    }
    // The result of close itself: on some file systems a failed write shows only here.
    int Close() {
        const int result = fd >= 0 ? ::close(fd) : 0;
        fd = -1;
        return result;
    }

private:
    int fd;
};

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Reads at most limit + 1 bytes, so that a file past the limit is known as such
// without reading all of it.
int ReadWhole(const std::string& path, std::string& text, bool& exists, size_t limit) {
    text.clear();
    exists = false;
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0)
        return errno == ENOENT ? 0 : errno;
    exists = true;
    struct stat info {};
    if (::fstat(file.Get(), &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<unsigned long long>(info.st_size) > limit) {
        text.resize(limit + 1);
        return 0;
    }
    char buffer[8192];
    while (text.size() <= limit) {
        const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            return 0;
        text.append(buffer, static_cast<size_t>(got));
    }
    return 0;
}

// The file that path names once symbolic links are followed; it need not exist. A
// chain too long or a link that cannot be read leaves the path where it stopped.
std::string FollowLinks(std::string path) {
    for (int hops = 0; hops < MaxLinkHops; ++hops) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            break;
        std::string target(static_cast<size_t>(PATH_MAX), '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<size_t>(length) >= target.size())
            break;
        target.resize(static_cast<size_t>(length));
        path = target.front() == '/' ? target : FolderOf(path) + "/" + target;
    }
    return path;
}

int WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return errno;
        data += put;
        size -= static_cast<size_t>(put);
    }
    return 0;
}

int MakeFolders(const std::string& folder) {
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string prefix = folder.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return errno;
        if (slash == std::string::npos)
            break;
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return errno;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

int TakeLock(const std::string& lockPath, FileDescriptor& lock) {
    lock.Reset(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock.Get() < 0)
        return errno;
    const auto deadline = std::chrono::steady_clock::now() + LockWait;
    for (;;) {
        if (::flock(lock.Get(), LOCK_EX | LOCK_NB) == 0)
            return 0;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return errno;
        if (std::chrono::steady_clock::now() >= deadline)
            return ETIMEDOUT;
        std::this_thread::sleep_for(LockRetry);
    }
}

// Renames from to to unless to exists.
int RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without RENAME_NOREPLACE: a hard link refuses an existing name too.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    return ::unlink(from.c_str()) == 0 ? 0 : errno;
}

int MoveAside(const std::string& path, std::string& badPath) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    int result = EEXIST;
    for (int n = 1; n <= MaxBadNames && result == EEXIST; ++n) {
        badPath = path + ".bad-" + stamp;
        if (n > 1)
            badPath.append("-").append(std::to_string(n));
        result = RenameNoReplace(path, badPath);
    }
    return result;
}

void SyncFolder(const std::string& folder) {
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The rename has happened and the file is whole either way; some file systems do
    // not sync folders, so a failure here does not fail the change.
    if (dir.Get() >= 0)
        ::fsync(dir.Get());
}

// Where and what the fault of a file that does not parse is.
std::string Fault(const RegistryParseResult& parsed) {
    return parsed.errorLine > 0 ? "line " + std::to_string(parsed.errorLine) + ": " + parsed.error : parsed.error;
}

// The one line for a file that does not parse and cannot be moved aside.
void ReportUnmovable(const std::string& path, const RegistryParseResult& parsed, int error) {
    std::fprintf(stderr,
                 "registry: load: %s is not a registry file (%s) and cannot be moved aside (%s); "
                 "reading it as empty, changing nothing\n",
                 path.c_str(), Fault(parsed).c_str(), std::strerror(error));
}

}  // namespace

void RegistryFile::SetWriteHook(RegistryWriteHook hook) { writeHook.store(hook); }

std::string RegistryFile::DefaultPath() {
    std::string base;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') {
            passwd entry{};
            passwd* found = nullptr;
            char buffer[4096];
            if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr)
                return {};
            home = found->pw_dir;
            if (home == nullptr || home[0] != '/')
                return {};
        }
        base = std::string(home) + "/.config";
    }
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/trundel/registry.reg";
}

int RegistryFile::Read(Contents& contents) const {
    contents = {};
    if (const int result = ReadWhole(path, contents.bytes, contents.exists, MaxFileBytes))
        return result;
    if (!contents.exists)
        return 0;
    if (contents.bytes.size() > MaxFileBytes) {
        contents.parsed.errorLine = 0;
        contents.parsed.error = "larger than " + std::to_string(MaxFileBytes / 1024) + " KiB";
        return 0;
    }
    RegistryDecoded decoded = DecodeRegistryBytes(contents.bytes);
    contents.encoding = decoded.encoding;
    if (!decoded.ok) {
        contents.parsed.errorLine = 1;
        contents.parsed.error = decoded.error;
        return 0;
    }
    contents.parsed = ParseRegistryText(decoded.text);
    return 0;
}

int RegistryFile::Load(RegistryDocument& document) const {
    document = {};
    if (path.empty())
        return ENOENT;
    Contents contents;
    if (const int result = Read(contents))
        return result;
    if (contents.exists && !contents.parsed.ok) {
        // Move it aside under the lock, so that a writer who has just replaced it with
        // a good file is not moved aside by mistake.
        FileDescriptor lock;
        if (const int result = TakeLock(path + ".lock", lock)) {
            ReportUnmovable(path, contents.parsed, result);
            return 0;
        }
        if (LoadLocked(contents) != 0)
            return 0;
    }
    document = std::move(contents.parsed.document);
    return 0;
}

int RegistryFile::LoadLocked(Contents& contents) const {
    if (const int result = Read(contents))
        return result;
    if (!contents.exists || contents.parsed.ok)
        return 0;
    std::string badPath;
    const std::string target = FollowLinks(path);
    const int result = MoveAside(target, badPath);
    if (result != 0) {
        ReportUnmovable(path, contents.parsed, result);
        return result;
    }
    std::fprintf(stderr,
                 "registry: load: %s is not a registry file (%s); moved it aside as %s "
                 "and going on from an empty registry\n",
                 path.c_str(), Fault(contents.parsed).c_str(), badPath.c_str());
    contents = {};
    contents.parsed.ok = true;
    return 0;
}

int RegistryFile::Update(const std::function<bool(RegistryDocument&)>& change) const {
    if (path.empty())
        return ENOENT;
    if (const int result = MakeFolders(FolderOf(path)))
        return result;
    FileDescriptor lock;
    if (const int result = TakeLock(path + ".lock", lock))
        return result;
    Contents contents;
    if (const int result = LoadLocked(contents))
        return result;
    if (!change(contents.parsed.document))
        return 0;
    // Written back in the form it was read in; a new file is UTF-8.
    const std::string bytes = EncodeRegistryText(SerializeRegistryText(contents.parsed.document), contents.encoding);
    if (contents.exists && bytes == contents.bytes)
        return 0;
    return Replace(bytes);
}

int RegistryFile::Replace(const std::string& text) const {
    // A link stays a link: the file it points to is the one replaced, by a temporary
    // file beside it, since a rename works only within one file system.
    const std::string target = FollowLinks(path);
    const std::string tempPath = target + ".tmp";
    struct stat old {};
    const bool hasOld = ::stat(target.c_str(), &old) == 0;
    // A temporary file left by a writer that died is ours to truncate: we hold the lock.
    FileDescriptor temp(::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (temp.Get() < 0)
        return errno;
    const size_t half = text.size() / 2;
    int result = hasOld && ::fchmod(temp.Get(), old.st_mode & 07777) != 0 ? errno : 0;
    if (result == 0)
        result = WriteAll(temp.Get(), text.data(), half);
    if (result == 0) {
        Reached(RegistryWriteStage::TempPartWritten);
        result = WriteAll(temp.Get(), text.data() + half, text.size() - half);
    }
    if (result == 0 && ::fsync(temp.Get()) != 0)
        result = errno;
    if (temp.Close() != 0 && result == 0)
        result = errno;
    if (result == 0) {
        Reached(RegistryWriteStage::TempWritten);
        if (::rename(tempPath.c_str(), target.c_str()) != 0)
            result = errno;
    }
    if (result != 0) {
        ::unlink(tempPath.c_str());
        return result;
    }
    Reached(RegistryWriteStage::Renamed);
    SyncFolder(FolderOf(target));
    return 0;
}
