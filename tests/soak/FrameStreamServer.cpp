/*
 * Plays a fixed list of frames to one accepted connection after another. Serve hands an accepted
 * socket to Stream, which takes in the request, sends chunks in step with the client's reading and
 * then drains until the client closes. Both report through Count, the one place that changes the
 * counts. The position in the frame list belongs to the server and not to a connection, so a new
 * connection carries on where the last one stopped.
 */
#include "tests/soak/FrameStreamServer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// Longest that the client may take to read one chunk, or to close after its frames.
constexpr std::chrono::seconds StepTimeout{5};

bool SendAll(int socket, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a send to a closed connection into an error; otherwise SIGPIPE could
        // end the process, and the client under test with it.
        const ssize_t sent = ::send(socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

}  // namespace

FrameStreamServer::FrameStreamServer(std::vector<Frame> frames, std::uint64_t framesPerConnection)
    : frames(std::move(frames)), framesPerConnection(framesPerConnection) {}

// Serving must end here and not in the base destructor, because Serve uses members of this class
// that are gone by then.
FrameStreamServer::~FrameStreamServer() { StopServing(); }

bool FrameStreamServer::Listen() {
    // An empty list is refused because Stream indexes frames and takes a remainder by its size.
    return !frames.empty() && StartServing(8, [this] { Serve(); });
}

FrameStreamServer::Counts FrameStreamServer::Now() const {
    std::lock_guard<std::mutex> hold(lock);
    return counts;
}

template <class Change>
void FrameStreamServer::Count(Change change) {
    std::lock_guard<std::mutex> hold(lock);
    change(counts);
    changed.notify_all();
}

void FrameStreamServer::Serve() {
    ServeInTurn([this](int accepted) {
        Count([](Counts& c) { ++c.connections; });
        Stream(accepted);
        ::close(accepted);
        // Counted after the close, so whoever sees this count knows that the server's descriptor
        // is gone and can sample descriptors.
        Count([](Counts& c) { ++c.closed; });
    });
}

void FrameStreamServer::Stream(int socket) {
    // The request: read up to its empty line (the client pads it with zero bytes,
    // which are read and dropped with whatever else it sends later).
    char buffer[512];
    std::size_t requestBytes = 0;
    bool requestSeen = false;
    const auto requestDeadline = Clock::now() + StepTimeout;
    while (!requestSeen && AwaitReadable(socket, requestDeadline)) {
        const ssize_t got = ::recv(socket, buffer + requestBytes, sizeof buffer - 1 - requestBytes, 0);
        if (got <= 0)
            return;
        requestBytes += static_cast<std::size_t>(got);
        buffer[requestBytes] = '\0';
        // A full buffer of 511 bytes also counts as a request, since the next recv would have no
        // room left. The last byte is kept for the terminator that strstr needs.
        requestSeen = std::strstr(buffer, "\r\n\r\n") != nullptr || requestBytes == sizeof buffer - 1;
    }
    const ClientEnd client(requestSeen ? socket : -1);
    if (!client.Found()) {
        Count([](Counts& c) { ++c.outOfStep; });
        return;
    }

    std::uint64_t sent = 0;
    for (std::uint64_t frame = 0; frame < framesPerConnection; ++frame) {
        for (const std::string& chunk : frames[nextFrame]) {
            if (Stopping() || !SendAll(socket, chunk))
                return;
            // Runs over the whole connection and is not reset between frames.
            sent += chunk.size();
            if (!client.WaitRead(sent, StepTimeout)) {
                Count([](Counts& c) { ++c.outOfStep; });
                return;
            }
        }
        // Moves on only after a whole frame, so one cut short is sent again from its first chunk
        // on the next connection. With 50 frames and 1020 per connection, the second connection
        // starts at index 20.
        nextFrame = (nextFrame + 1) % frames.size();
        Count([](Counts& c) { ++c.framesSent; });
    }

    // The frames are out: wait for the client to close, dropping what it sends.
    const auto closeDeadline = Clock::now() + StepTimeout;
    while (AwaitReadable(socket, closeDeadline)) {
        const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
        if (got == 0 || (got < 0 && errno != EINTR))
            return;
    }
}
