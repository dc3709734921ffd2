#pragma once
// Pausing the calling thread.

#include "platform/WinTypes.h"

#include <chrono>
#include <thread>

inline void Sleep(DWORD milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
