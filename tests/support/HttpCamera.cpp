#include "tests/support/HttpCamera.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

// The longest that reading a request may take, and the most of it that is read.
constexpr auto RequestPatience = std::chrono::seconds(5);
constexpr std::size_t MaxRequestBytes = 64 * 1024;

}  // namespace

std::string HttpHead(const std::string& contentType, const std::string& status, const std::string& moreHeaders) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + contentType + "\r\n" + moreHeaders + "\r\n";
}

HttpCamera::HttpCamera(Answer given) : HttpCamera([given](const std::string&, int) { return given; }) {}

HttpCamera::HttpCamera(Chooser chooser) : choose(std::move(chooser)) {
    StartServing(8, [this] { Run(); });  // a camera that failed to listen has port 0, which no test reaches
}

// Stops here because Run uses members that are already gone when the base's destructor runs.
HttpCamera::~HttpCamera() { StopServing(); }

int HttpCamera::Connections() const {
    std::lock_guard guard(lock);
    return static_cast<int>(requests.size());
}

std::string HttpCamera::Request(int index) const {
    std::lock_guard guard(lock);
    return index < static_cast<int>(requests.size()) ? requests[static_cast<std::size_t>(index)] : std::string();
}

bool HttpCamera::WaitRequests(int count, std::chrono::milliseconds timeout) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, timeout, [&] {
        int read = 0;
        // An entry exists from the moment of accepting, so only those holding the empty line count
        // as read.
        for (const std::string& request : requests)
            read += request.find("\r\n\r\n") != std::string::npos ? 1 : 0;
        return read >= count;
    });
}

bool HttpCamera::WaitClientClosed(int index, std::chrono::milliseconds timeout) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, timeout, [&] {
        // An index not yet accepted counts as still open, so the wait may begin before the client
        // connects.
        return index < static_cast<int>(closed.size()) && closed[static_cast<std::size_t>(index)];
    });
}

void HttpCamera::Run() {
    ServeInTurn([this](int s) {
        int index = 0;
        {
            // Both vectors grow under one lock, so an index valid in one is valid in the other.
            // Serving then runs unlocked, which lets a test query meanwhile.
            std::lock_guard guard(lock);
            index = static_cast<int>(requests.size());
            requests.emplace_back();
            closed.push_back(false);
        }
        Serve(s, index);
        close(s);
        {
            std::lock_guard guard(lock);
            closed[static_cast<std::size_t>(index)] = true;
        }
        changed.notify_all();
    });
}

bool HttpCamera::ReadRequest(int socket, int index) {
    // One deadline covers the whole request, so a client sending a byte at a time cannot extend
    // it.
    const auto deadline = Clock::now() + RequestPatience;
    std::string request;
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < MaxRequestBytes) {
        if (!AwaitReadable(socket, deadline))
            return false;
        char buffer[4096];
        const ssize_t got = recv(socket, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        request.append(buffer, static_cast<std::size_t>(got));
        std::lock_guard guard(lock);
        // Stored after every read, so that Request shows a partial request too.
        requests[static_cast<std::size_t>(index)] = request;
    }
    changed.notify_all();
    return true;
}

bool HttpCamera::Write(int socket, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // The wake event is polled as well, since a client that stops reading would otherwise hold
        // the thread here.
        pollfd waiting[2] = {{socket, POLLOUT, 0}, {wake.Fd(), POLLIN, 0}};
        if (poll(waiting, 2, 1000) < 0 || Stopping())
            return false;
        if ((waiting[0].revents & (POLLERR | POLLHUP)) != 0)
            return false;
        if ((waiting[0].revents & POLLOUT) == 0)
            continue;
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the
        // test program. A short send is continued: with 4000 of 10000 bytes taken, the next starts
        // at 4000.
        const ssize_t done = send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (done <= 0)
            return false;
        sent += static_cast<std::size_t>(done);
    }
    return true;
}

bool HttpCamera::Pause(std::chrono::milliseconds pause) {
    // Even without a pause the stop flag is checked, which is what ends a repeated body.
    if (pause.count() <= 0)
        return !Stopping();
    pollfd waiting{wake.Fd(), POLLIN, 0};
    poll(&waiting, 1, static_cast<int>(pause.count()));
    return !Stopping();
}

void HttpCamera::Serve(int socket, int index) {
    if (!ReadRequest(socket, index))
        return;
    const Answer answer = choose(Request(index), index);
    if (!Write(socket, answer.head))
        return;
    do {
        for (const std::string& piece : answer.body) {
            if (!Pause(answer.pause))
                return;
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            // An empty chunk would end the body.
            if (!piece.empty() && !Write(socket, answer.chunked ? size + piece + "\r\n" : piece))
                return;
        }
    } while (answer.repeat && !answer.body.empty());
    if (answer.chunked && !Write(socket, "0\r\n\r\n"))
        return;
    if (answer.closeAfter)
        return;
    // Held open until the client closes it, or the server stops.
    while (AwaitReadable(socket, NoDeadline)) {
        char buffer[512];
        if (recv(socket, buffer, sizeof buffer, 0) <= 0)
            return;
    }
}
