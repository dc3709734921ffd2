#include "tests/support/SecretServiceFixture.h"

#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

PrivateSecretService& PrivateSecretService::Shared() {
    static PrivateSecretService service;
    return service;
}

PrivateSecretService::PrivateSecretService() {
    if (std::system("command -v dbus-run-session gnome-keyring-daemon secret-tool > /dev/null 2>&1") != 0) {
        why = "dbus-run-session, gnome-keyring-daemon or secret-tool is missing (scripts/setup.sh installs them)";
        return;
    }
    std::string pattern = testing::TempDir() + "trundel-secrets-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        why = "no temporary folder";
        return;
    }
    folder = pattern;
    keyrings = folder + "/data/keyrings";
    // The shell inside the session starts the keyring (unlocked with a password of the
    // test's), writes the bus address and its own id, and then waits to be ended.
    const std::string script = "export HOME=" + Quoted(folder) + " XDG_DATA_HOME=" + Quoted(folder + "/data") +
                               " XDG_RUNTIME_DIR=" + Quoted(folder + "/run") + "; mkdir -m 700 \"$XDG_RUNTIME_DIR\"; " +
                               "printf unlock | gnome-keyring-daemon --unlock --components=secrets --daemonize " +
                               "> /dev/null 2>&1; echo \"$DBUS_SESSION_BUS_ADDRESS\" > " + Quoted(folder + "/bus.new") +
                               "; echo $$ > " + Quoted(folder + "/holder") + "; mv " + Quoted(folder + "/bus.new") +
                               " " + Quoted(folder + "/bus") + "; exec sleep 600";
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // The bus's own complaints (an fd limit it may not raise) are not the test's.
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0)
            dup2(quiet, 2);
        execlp("dbus-run-session", "dbus-run-session", "--", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    runner = child;
    const bool started = WaitUntil(std::chrono::steady_clock::now() + std::chrono::seconds(10), [&] {
        return !ReadFile(folder + "/bus").empty() || waitpid(runner, nullptr, WNOHANG) != 0;
    });
    std::string address = ReadFile(folder + "/bus");
    while (!address.empty() && address.back() == '\n')
        address.pop_back();
    if (!started || address.empty()) {
        why = "the private session bus did not start";
        return;
    }
    holder = std::atoi(ReadFile(folder + "/holder").c_str());
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
}

PrivateSecretService::~PrivateSecretService() {
    // Ending the shell ends the session: its bus, and the keyring with the bus.
    if (holder > 0)
        kill(holder, SIGTERM);
    if (runner > 0) {
        if (!WaitUntil(std::chrono::steady_clock::now() + std::chrono::seconds(5),
                       [&] { return waitpid(runner, nullptr, WNOHANG) != 0; })) {
            kill(runner, SIGKILL);
            waitpid(runner, nullptr, 0);
        }
    }
    if (!folder.empty())
        (void)!std::system(("rm -rf " + Quoted(folder)).c_str());  // a folder left behind costs nothing
}

std::string PrivateSecretService::Lookup(const std::string& url) const {
    if (!Ready())
        return {};
    const std::string command = "secret-tool lookup application trundelgui url " + Quoted(url) + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    std::string found;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        found += buffer;
    pclose(pipe);
    return found;
}
