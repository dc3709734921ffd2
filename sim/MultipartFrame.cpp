/*
 * Joins header text and picture bytes for an HTTP client; Content-Length counts the JPEG alone,
 * not the line break that closes a part.
 */
#include "sim/MultipartFrame.h"

std::vector<std::uint8_t> MultipartFrame::Part(const std::vector<std::uint8_t>& jpeg) {
    const std::string head = "--" + std::string(Boundary) +
                             "\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) +
                             "\r\n\r\n";
    std::vector<std::uint8_t> part;
    // The 2 covers the closing CR and LF, so the part grows without a second allocation.
    part.reserve(head.size() + jpeg.size() + 2);
    part.insert(part.end(), head.begin(), head.end());
    part.insert(part.end(), jpeg.begin(), jpeg.end());
    part.push_back('\r');
    part.push_back('\n');
    return part;
}

std::string MultipartFrame::SnapshotHead(std::size_t length) {
    // The empty line at the end closes the headers, so the next byte sent must be the picture's
    // first.
    return "HTTP/1.0 200 OK\r\n"
           "Server: trundel-sim\r\n"
           "Connection: close\r\n"
           "Cache-Control: no-cache\r\n"
           "Pragma: no-cache\r\n"
           "Content-Type: image/jpeg\r\n"
           "Content-Length: " +
           std::to_string(length) + "\r\n\r\n";
}
