#pragma once
// An HTTP camera for the HTTP road's tests, on 127.0.0.1 on an ephemeral port. For
// each connection it reads the request up to its empty line and records it, then
// writes the answer: the head as given (status line and headers; a head without its
// empty line never ends), then each body piece (a chunk of its own when chunked), with
// a pause between pieces. With `repeat` the body is written again and again; then the
// connection is closed (closeAfter) or held until the client closes it. Connections
// are served one after another, as a snapshot camera is asked.

#include "tests/support/ServingPeer.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class HttpCamera : public ServingPeer {
public:
    struct Answer {
        std::string head;
        std::vector<std::string> body;
        bool chunked = false;
        bool repeat = false;
        bool closeAfter = false;
        std::chrono::milliseconds pause{0};
    };

    explicit HttpCamera(Answer answer);
    // The answer chosen for each connection from its request and its index (from 0):
    // a camera that asks for a password, or changes its mind.
    using Chooser = std::function<Answer(const std::string& request, int index)>;
    explicit HttpCamera(Chooser choose);
    HttpCamera(const HttpCamera&) = delete;
    HttpCamera& operator=(const HttpCamera&) = delete;
    ~HttpCamera();

    int Connections() const;
    // The request of connection `index` (from 0), as far as it was read.
    std::string Request(int index) const;
    // Waits until `count` connections were accepted and their requests read.
    bool WaitRequests(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Waits until the client has closed connection `index`.
    bool WaitClientClosed(int index, std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    void Run();
    void Serve(int socket, int index);
    bool ReadRequest(int socket, int index);
    bool Write(int socket, const std::string& bytes);
    bool Pause(std::chrono::milliseconds pause);

    const Chooser choose;
    std::vector<std::string> requests;
    std::vector<bool> closed;
};

// "HTTP/1.1 200 OK", the Content-Type given and the empty line.
std::string HttpHead(const std::string& contentType, const std::string& status = "200 OK",
                     const std::string& moreHeaders = "");
