// Runs a command behind the tests' silent name server (SilentNameServerFixture.h): in a
// network namespace with only loopback and a mount namespace whose resolver asks
// 127.0.0.1:53, where the queries are never answered. For scripts/check-real-window.sh.
//   silent_name_server COMMAND [ARGS...]
// Exits with the command's status; 77 when the name server cannot be set up here.

#include "tests/support/SilentNameServerFixture.h"

#include <cstdio>

#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: silent_name_server COMMAND [ARGS...]\n");
        return 2;
    }
    SilentNameServer nameServer;
    if (const std::string why = nameServer.Enter(); !why.empty()) {
        std::fprintf(stderr, "silent_name_server: %s\n", why.c_str());
        return NoPrivateNameServer;
    }
    // The server's socket stays open here while the command runs in a child.
    const pid_t child = ::fork();
    if (child < 0)
        return 1;
    if (child == 0) {
        ::execvp(argv[1], argv + 1);
        std::perror("silent_name_server: exec");
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
