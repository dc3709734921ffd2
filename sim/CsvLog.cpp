/*
 * Writes rows through one stdio handle, where null means closed and makes Write and Flush do
 * nothing. Rows collect in stdio's buffer until Flush or Close pushes them out.
 */
#include "sim/CsvLog.h"

#include <cerrno>
#include <cstring>

int CsvLog::Open(const std::string& path, std::string* error) {
    Close();
    file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        *error = path + ": " + std::strerror(errno);
        return 0;
    }
    std::fprintf(file, "%s\n", HeaderLine);
    Flush();
    return 1;
}

void CsvLog::Write(double time, long connection, std::uint8_t first, std::uint8_t second, const WheelSpeeds* speeds) {
    if (file == nullptr)
        return;
    // Null speeds mark an invalid message; its two empty fields keep the row at seven columns.
    if (speeds != nullptr)
        std::fprintf(file, "%.6f,%ld,0x%02x,0x%02x,%d,%d,1\n", time, connection, first, second, speeds->first,
                     speeds->second);
    else
        std::fprintf(file, "%.6f,%ld,0x%02x,0x%02x,,,0\n", time, connection, first, second);
}

void CsvLog::Flush() {
    if (file != nullptr)
        std::fflush(file);
}

void CsvLog::Close() {
    if (file != nullptr)
        std::fclose(file);
    // Cleared so that a later Close, such as the destructor's, does not close the handle twice.
    file = nullptr;
}
