#include "platform/StopSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

std::atomic<int> received{0};
// Written by the watcher, read in Qt's loop; never closed, since the watcher may write
// to it until the process ends.
int wakeFds[2] = {-1, -1};

// The signals that keep their default action: one ignored when the program started
// (nohup ignores SIGHUP) stays ignored.
sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        struct sigaction action {};
        if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN)
            sigaddset(&set, signal);
    }
    return set;
}

[[noreturn]] void EndBy(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(signal);
    // Every one of these ends the process by default; this only guards against a raise
    // that did not.
    ::_exit(128 + signal);
}

void Watch(sigset_t set) {
    for (;;) {
        int signal = 0;
        if (::sigwait(&set, &signal) != 0)
            continue;
        int none = 0;
        // A second signal while the first one's close runs: the user insists.
        if (!received.compare_exchange_strong(none, signal))
            EndBy(signal);
        const char byte = 1;
        // One byte keeps the read end readable; nothing more is ever written.
        [[maybe_unused]] const ssize_t ignored = ::write(wakeFds[1], &byte, 1);
    }
}

}  // namespace

bool BlockStopSignals() {
    if (wakeFds[0] >= 0)
        return true;
    const sigset_t set = StopSet();
    if (::sigisemptyset(&set))
        return true;  // all of them ignored: nothing to watch
    if (::pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        wakeFds[0] = wakeFds[1] = -1;
        return false;
    }
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    try {
        // It holds nothing that goes away, so it is left to end with the process.
        std::thread(Watch, set).detach();
    } catch (const std::system_error&) {
        ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        return false;
    }
    return true;
}

void WatchStopSignals(std::function<void(int)> onSignal) {
    if (wakeFds[0] < 0 || QCoreApplication::instance() == nullptr)
        return;
    auto* notifier = new QSocketNotifier(wakeFds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, onSignal = std::move(onSignal)] {
        char byte;
        while (::read(wakeFds[0], &byte, 1) == 1) {
        }
        // Only the first signal is handed on; a second one ends the process in the watcher.
        notifier->setEnabled(false);
        onSignal(received.load());
    });
}

int StopSignalReceived() { return received.load(); }

void EndByStopSignal() {
    if (const int signal = received.load(); signal != 0)
        EndBy(signal);
}

void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }
