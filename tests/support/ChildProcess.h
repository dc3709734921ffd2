#pragma once
// A forked child process for tests that need a second program: one that is killed in
// the middle of something, writes at the same time as another, or runs with fewer
// rights. The child runs its body and ends with the body's result as exit code; it
// must not use GoogleTest's assertions. Waiting has a deadline; a child still running
// when the object goes is killed and reaped.

#include "tests/support/WaitUntil.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <thread>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

class ChildProcess {
public:
    struct Outcome {
        bool exited = false;  // ended by _exit; code holds its result
        int code = -1;
        int signal = 0;         // the signal that ended it, if any
        bool timedOut = false;  // still running at the deadline, then killed
    };

    explicit ChildProcess(const std::function<int()>& body) {
        std::fflush(nullptr);  // so that buffered output is not written twice
        pid = ::fork();
        if (pid == 0)
            ::_exit(body());
    }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    ~ChildProcess() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    bool Started() const { return pid > 0; }
    // The child's process id while it runs (for a signal of the test's choosing).
    pid_t Id() const { return pid; }

    Outcome Wait(std::chrono::milliseconds limit) {
        Outcome outcome;
        if (pid <= 0)
            return outcome;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        pid_t done = 0;
        WaitUntil(deadline, [&] { return (done = ::waitpid(pid, &status, WNOHANG)) != 0; });
        if (done != pid) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            outcome.timedOut = done == 0;
        }
        pid = -1;
        if (outcome.timedOut)
            return outcome;
        outcome.exited = WIFEXITED(status);
        outcome.code = outcome.exited ? WEXITSTATUS(status) : -1;
        outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return outcome;
    }

private:
    pid_t pid = -1;
};
