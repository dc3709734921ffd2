#pragma once
// The tests' one wait for something that no one signals: asks condition() every few
// milliseconds until it holds or the deadline passes, and gives its last answer. A
// fixture that is told of each change waits on its own condition variable instead; a
// wait that must keep Qt's events flowing is QTest::qWaitFor.

#include <chrono>
#include <thread>

template <class Condition>
bool WaitUntil(std::chrono::steady_clock::time_point deadline, Condition condition) {
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
