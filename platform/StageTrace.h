#pragma once
// Where a video road's picture spent its time, for measuring the running console from
// outside: with TRUNDEL_RTSP_TRACE naming a file, each picture the road shows appends
// one line to it (the road writes the line; times in CLOCK_MONOTONIC nanoseconds).
// Without the variable StageTracing() is false and the road notes nothing. The file is
// for a measuring tool; the console never reads it.

bool StageTracing();
// One whole line, newline included, in one write.
void TraceStageLine(const char* line, int length);
