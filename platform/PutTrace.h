#pragma once
// When the window's picture went to the display server, for measuring the running
// console from outside: with TRUNDEL_PUT_TRACE naming a file, every put of the window
// appends one line to it, the CLOCK_MONOTONIC time in nanoseconds just after the put
// was handed to the display connection. Without the variable a put costs one test of
// a flag. The file is for a measuring tool; the console never reads it.

void TracePicturePut();
