#pragma once
// The signals by which a user, a terminal or a session ends a program: SIGTERM, SIGHUP,
// SIGINT and SIGQUIT (those not ignored when the program started). They are blocked in
// every thread and taken by one watcher thread, so no signal handler runs and no
// system call of another thread is interrupted. The
// watcher records the first and wakes the user-interface thread through a pipe; a
// second one ends the process at once, by its default action. What the first one does
// on the user-interface thread is the caller's; ending the process by it, once the
// program's objects are gone, is EndByStopSignal.

#include <functional>

// Blocks the signals in the calling thread, which every thread it starts inherits, and
// starts the watcher. Call it before any other thread is made. False when no watcher
// could be had; the signals then keep their default actions.
bool BlockStopSignals();

// Runs onSignal on the user-interface thread, from Qt's event loop, once the first
// signal has come. Needs the Qt application.
void WatchStopSignals(std::function<void(int signal)> onSignal);

// The first signal taken, or 0.
int StopSignalReceived();

// When a signal was taken: restores its default action and raises it again, so that
// the process ends by it and its parent sees how it ended. Returns when none was.
void EndByStopSignal();

// A file-size limit (ulimit -f, a quota of that kind) makes a write past it fail with
// EFBIG, as a full disk fails one, rather than end the program by SIGXFSZ. Programs the
// process starts inherit the choice.
void IgnoreFileSizeSignal();
