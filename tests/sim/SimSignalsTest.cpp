// trundel-sim as it runs: each of the signals that end a program stops both servers,
// writes the summary line and ends the simulator by that signal.

#include "tests/support/NamedRows.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ostream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

struct SignalRow {
    const char* name;
    int signal;
};

void PrintTo(const SignalRow& row, std::ostream* out) { *out << row.name; }

// Reads from fd until text holds a line starting with start, or the deadline.
bool ReadLine(int fd, const std::string& start, std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // text keeps what earlier reads left in it, so a line split over two reads is found once its
    // newline arrives.
    while (text.find(start) == std::string::npos || text.find('\n', text.find(start)) == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd readable{fd, POLLIN, 0};
        char buffer[256];
        // The time left is checked first because poll takes a negative timeout as no limit at all.
        if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0)
            return false;
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

class SimSignals : public testing::TestWithParam<SignalRow> {};

TEST_P(SimSignals, StopTheServersAndEndTheSimulatorByTheSignal) {
    int out[2], err[2];
    // The copies dup2 makes do not inherit the close-on-exec flag, so the simulator keeps these
    // pipes only as its descriptors 1 and 2.
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // SIGQUIT dumps core by default; the zero limit survives the exec and prevents the file.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::execl(TRUNDEL_SIM_PATH, "trundel-sim", "--robot-port", "0", "--camera-port", "0",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // With the parent's write ends closed, a simulator that dies early gives end of file, and
    // ReadLine fails at once instead of waiting out its timeout.
    std::string ports, errors;
    EXPECT_TRUE(ReadLine(out[0], "robot-port=", ports, 10s)) << "no ports: " << ports;
    ::kill(pid, GetParam().signal);
    EXPECT_TRUE(ReadLine(err[0], "trundel-sim: " + std::string(strsignal(GetParam().signal)), errors, 5s)) << errors;
    int status = 0;
    // waitpid gives 0 while the child runs and its pid once it is reaped, with status filled in.
    WaitUntil(std::chrono::steady_clock::now() + 5s, [&] { return ::waitpid(pid, &status, WNOHANG) != 0; });
    // Signal 0 only asks whether the pid exists, and after the reaping above it does not. A child
    // that is still there is killed and reaped so that it does not outlive the test.
    if (::kill(pid, 0) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "still running 5 s after the signal";
    }
    ::close(out[0]);
    ::close(err[0]);
    // An exit code such as 128 + 15 is not enough: the process must have ended by the signal
    // itself.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), GetParam().signal);
}

const SignalRow rows[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}, {"SIGQUIT", SIGQUIT}};

INSTANTIATE_TEST_SUITE_P(Rows, SimSignals, testing::ValuesIn(rows), RowName());

}  // namespace
