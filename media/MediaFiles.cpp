#include "media/MediaFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <sys/stat.h>

std::string StampedName(std::chrono::system_clock::time_point when, unsigned counter, const char* extension) {
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<milliseconds>(when.time_since_epoch()).count();
    std::int64_t seconds = sinceEpoch / 1000;
    std::int64_t millis = sinceEpoch % 1000;
    // Division truncates toward zero, so a time before 1970 leaves a negative remainder: -1 ms
    // gives 0 s and -1, corrected here to -1 s and 999 ms.
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    const std::time_t whole = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&whole, &local);
    char suffix[16] = "";
    if (counter > 0)
        std::snprintf(suffix, sizeof suffix, "-%u", counter + 1);
    char name[128];
    std::snprintf(name, sizeof name, "trundel-%04d%02d%02d-%02d%02d%02d.%03d%s.%s", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(millis),
                  suffix, extension);
    return name;
}

int MakeFolders(const std::string& path) {
    if (path.empty())
        return ENOENT;
    // Searching from 1 skips a leading slash, so "/a/b" makes "/a", then "/a/b".
    std::size_t from = 1;
    for (;;) {
        const std::size_t slash = path.find('/', from);
        const std::string part = path.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return errno;
        if (slash == std::string::npos)
            break;
        from = slash + 1;
    }
    // EEXIST is accepted above even when a plain file has the name, so only this check proves the
    // path is a directory.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return errno;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

std::string FileErrorReason(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT: return "no room";
    case EFBIG: return "file too large";
    case EACCES:
    case EPERM:
    case EROFS: return "no permission";
    default: break;
    }
    char buffer[128];
    // The GNU form: it returns the text, which need not be in buffer.
    const char* text = ::strerror_r(error, buffer, sizeof buffer);
    std::string reason = text ? text : "error";
    if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z' && (reason.size() < 2 || reason[1] > 'Z'))
        reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
    return reason;
}
