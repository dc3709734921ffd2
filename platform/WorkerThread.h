#pragma once
// A worker thread that runs one procedure at normal priority with the default stack.
// Unlike a fire-and-forget thread, its owner can wait for it: every owner joins its
// worker before the objects that the worker uses go away.

#include <thread>
#include <utility>

class WorkerThread {
public:
    WorkerThread() = default;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    ~WorkerThread() { Join(); }

    // Starts procedure(argument) at once. Returns 1, or 0 when a thread still runs here.
    template <class Procedure, class Argument>
    int Start(Procedure procedure, Argument argument) {
        if (thread.joinable())
            return 0;
        thread = std::thread(std::move(procedure), std::move(argument));
        return 1;
    }

    // Waits for the procedure to return. Harmless when no thread was started.
    void Join() {
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
            thread.join();
    }

    bool Joinable() const { return thread.joinable(); }

private:
    std::thread thread;
};
