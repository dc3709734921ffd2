#pragma once
// What snapshots and recordings share about their files: the time-stamped name, the
// folder made when needed, and the short reason a failed write gives the user.

#include <chrono>
#include <string>

// "trundel-YYYYMMDD-HHMMSS.mmm.EXT" by the local time of when; a counter above 0 adds
// "-N" (N = counter + 1) before the extension, for a name already taken.
std::string StampedName(std::chrono::system_clock::time_point when, unsigned counter, const char* extension);

// Makes the folder and any missing parents (0755 before the umask); 0 or the errno.
int MakeFolders(const std::string& path);

// "no room", "no permission", or the system's short text for the error.
std::string FileErrorReason(int error);

// How many names a writer tries before it gives up on a millisecond whose names are
// all taken.
inline constexpr unsigned MaxNameTries = 1000;
