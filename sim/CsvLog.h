#pragma once
// The robot's message log: one CSV line per 2-byte message, with its arrival time in
// seconds since the simulator started, the connection it came on, both bytes in hex,
// the decoded signed speeds (empty for an invalid message) and 1 or 0 for valid.
// Used by the robot server's thread only.

#include <cstdint>
#include <cstdio>
#include <string>

#include "sim/CommandDecoder.h"

class CsvLog {
public:
    static constexpr const char* HeaderLine = "time,connection,first_byte,second_byte,first_speed,second_speed,valid";

    CsvLog() = default;
    CsvLog(const CsvLog&) = delete;
    CsvLog& operator=(const CsvLog&) = delete;
    virtual ~CsvLog() { Close(); }

    // Creates or truncates the file and writes the header line. Returns 1, or 0 with
    // a message in error.
    int Open(const std::string& path, std::string* error);
    void Write(double time, long connection, std::uint8_t first, std::uint8_t second, const WheelSpeeds* speeds);
    // Pushes buffered lines to the file, so that a reader sees them while we run.
    void Flush();
    void Close();
    bool IsOpen() const { return file != nullptr; }

private:
    std::FILE* file = nullptr;
};
