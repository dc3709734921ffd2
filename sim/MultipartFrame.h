#pragma once
// The camera's answers to an ordinary HTTP client: a multipart/x-mixed-replace stream,
// each part opened by the boundary line and carrying its own Content-Type and
// Content-Length, as MJPEG streamers send them; and a single picture for a snapshot
// address. The pictures are the same ones the console's stream carries.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class MultipartFrame {
public:
    static constexpr std::string_view Boundary = "trundelsimframe";

    // The status line and headers that open the stream.
    static constexpr std::string_view StreamResponse =
        "HTTP/1.0 200 OK\r\n"
        "Server: trundel-sim\r\n"
        "Connection: close\r\n"
        "Cache-Control: no-cache\r\n"
        "Pragma: no-cache\r\n"
        "Content-Type: multipart/x-mixed-replace; boundary=trundelsimframe\r\n"
        "\r\n";

    // "--trundelsimframe\r\nContent-Type: image/jpeg\r\nContent-Length: N\r\n\r\n",
    // the JPEG, then "\r\n": one part, sent as one write.
    static std::vector<std::uint8_t> Part(const std::vector<std::uint8_t>& jpeg);

    // The status line and headers of a snapshot of length bytes; the JPEG follows them.
    static std::string SnapshotHead(std::size_t length);
};
