#pragma once
// Captures what the process writes on standard error (file descriptor 2) while it
// exists, for tests that check the exact diagnostic lines of a call.

#include <string>
#include <vector>

class StderrFixture {
public:
    StderrFixture();
    StderrFixture(const StderrFixture&) = delete;
    StderrFixture& operator=(const StderrFixture&) = delete;
    ~StderrFixture();

    // Ends the capture (once) and returns everything written since it began.
    std::string Text();
    // The text cut into lines, without their line ends.
    std::vector<std::string> Lines();

private:
    void Stop();

    int savedFd = -1;
    int captureFd = -1;
    std::string captured;
};
