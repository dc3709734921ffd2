#pragma once
// Where snapshots and recordings go: the user's pictures and videos folders as
// xdg-user-dir names them, else ~/Pictures and ~/Videos, each with "trundel" added.
// The folders are only named here; the writers make them when they first need them.

#include <string>

std::string SnapshotFolder();
std::string RecordingFolder();

// The user folder xdg-user-dir gives for kind ("PICTURES", "VIDEOS"), run without a
// shell and waited for a bounded time; empty when it is missing, fails, is slow, or
// names no absolute folder other than the home folder itself.
std::string XdgUserDir(const std::string& kind);
