/*
 * Points descriptor 2 at a temporary file and reads that file back once the capture ends. Text,
 * Lines and the destructor all go through Stop, which puts the old descriptor back and does its
 * work only once.
 */
#include "tests/support/StderrFixture.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

StderrFixture::StderrFixture() {
    char path[] = "/tmp/trundel-stderr-XXXXXX";
    captureFd = mkstemp(path);
    if (captureFd < 0)
        return;
    // The open descriptor keeps the file usable without its name, so nothing stays behind in /tmp.
    unlink(path);
    // Text buffered before the capture must reach the old descriptor, not the file.
    std::fflush(stderr);
    savedFd = dup(2);
    dup2(captureFd, 2);
}

StderrFixture::~StderrFixture() { Stop(); }

void StderrFixture::Stop() {
    if (savedFd < 0)
        return;
    std::fflush(stderr);
    dup2(savedFd, 2);
    close(savedFd);
    savedFd = -1;
    // Descriptor 2 shared this file offset, so the writes left it at the end.
    lseek(captureFd, 0, SEEK_SET);
    char buffer[4096];
    for (ssize_t got; (got = read(captureFd, buffer, sizeof buffer)) > 0;)
        captured.append(buffer, static_cast<std::size_t>(got));
    close(captureFd);
    captureFd = -1;
}

std::string StderrFixture::Text() {
    Stop();
    return captured;
}

std::vector<std::string> StderrFixture::Lines() {
    Stop();
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < captured.size()) {
        const std::size_t end = captured.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(captured.substr(start));
            break;
        }
        lines.push_back(captured.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}
