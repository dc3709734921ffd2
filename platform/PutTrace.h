#pragma once
// When the window's picture went to the display server, for measuring the running
// console from outside: with TRUNDEL_PUT_TRACE naming a file, every put of the window
// appends one line to it, the CLOCK_MONOTONIC time in nanoseconds just after the put
// was handed to the display connection. Without the variable a put costs one test of
// a flag. The file is for a measuring tool; the console never reads it.

void TracePicturePut();

// The trace file that the environment variable `variable` names, opened to append
// (owner only); -1 when the variable is unset or empty, or the file cannot be opened.
int OpenTraceNamedBy(const char* variable);
