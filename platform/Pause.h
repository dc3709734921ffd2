#pragma once
// Pausing the calling thread.

#include <chrono>
#include <thread>

inline void Sleep(std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }
