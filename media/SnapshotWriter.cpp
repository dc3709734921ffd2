#include "media/SnapshotWriter.h"

#include "media/MediaFiles.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace {

// Owns a file descriptor for the length of one save.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

// A hidden name of the folder for the picture before it has its own; unique within
// this process by a counter, and among processes by the process id.
std::string TemporaryName(unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    char name[96];
    std::snprintf(name, sizeof name, ".trundel-%ld-%u-%u.part", static_cast<long>(::getpid()), counter++, attempt);
    return name;
}

int WriteAll(int fd, const unsigned char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t wrote = ::write(fd, bytes, size);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        bytes += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return 0;
}

// Gives the finished temporary file a name of its own that no file has yet: an
// atomic rename that refuses to replace, or where the file system cannot do that, a
// hard link (which refuses as well) and the temporary's removal. 0, or the errno.
int PlaceWithoutReplacing(int folder, const std::string& temporary, const std::string& name) {
    if (::renameat2(folder, temporary.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (::linkat(folder, temporary.c_str(), folder, name.c_str(), 0) != 0)
        return errno;
    ::unlinkat(folder, temporary.c_str(), 0);  // the picture has its name; a left temporary only costs space
    return 0;
}

SnapshotOutcome Failed(int error) {
    SnapshotOutcome outcome;
    outcome.reason = FileErrorReason(error);
    return outcome;
}

}  // namespace

SnapshotWriter::SnapshotWriter(std::string folder) : folder(std::move(folder)) {}

SnapshotOutcome SnapshotWriter::Save(const unsigned char* jpeg, std::size_t bytes,
                                     std::chrono::system_clock::time_point when) {
    if (jpeg == nullptr || bytes == 0) {
        SnapshotOutcome outcome;
        outcome.reason = "no picture yet";
        return outcome;
    }
    if (const int error = MakeFolders(folder))
        return Failed(error);
    Descriptor directory;
    directory.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory.fd < 0)
        return Failed(errno);

    std::string temporary;
    Descriptor file;
    for (unsigned attempt = 0; attempt < MaxNameTries && file.fd < 0; ++attempt) {
        temporary = TemporaryName(attempt);
        file.fd = ::openat(directory.fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (file.fd < 0 && errno != EEXIST)
            return Failed(errno);
    }
    if (file.fd < 0)
        return Failed(EEXIST);

    int error = WriteAll(file.fd, jpeg, bytes);
    if (error == 0 && ::fsync(file.fd) != 0)
        error = errno;
    const int closed = ::close(file.fd);
    file.fd = -1;
    if (error == 0 && closed != 0)
        error = errno;

    SnapshotOutcome outcome;
    for (unsigned counter = 0; error == 0 && counter < MaxNameTries; ++counter) {
        const std::string name = StampedName(when, counter, "jpg");
        const int placed = PlaceWithoutReplacing(directory.fd, temporary, name);
        if (placed == 0) {
            outcome.saved = true;
            outcome.fileName = name;
            break;
        }
        if (placed != EEXIST)
            error = placed;
    }
    if (!outcome.saved) {
        ::unlinkat(directory.fd, temporary.c_str(), 0);  // on every failure: no partial picture stays
        return Failed(error ? error : EEXIST);
    }
    // The name's own durability across a power cut; the picture is in place either way.
    ::fsync(directory.fd);
    return outcome;
}
