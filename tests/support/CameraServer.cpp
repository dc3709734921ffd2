/*
 * Plays scripted cameras to a client in the same process. A single thread accepts connections in
 * turn, pairs the first with the first script and so on, and sends a chunk, then waits for the
 * client to read it before going on. Test threads add scripts and wait for results through the
 * shared lists, which one mutex guards; a condition variable announces new connections, received
 * bytes and finished steps. Waits for input are cut into 20 ms polls so that the destructor's stop
 * request is noticed.
 */
#include "tests/support/CameraServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t RequestBytes = 128;
// Longest that any one wait of the server may take.
constexpr int StepTimeoutMs = 5000;

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// Asks the kernel for the port, since BindLoopback binds to port 0 and leaves the choice to the
// system.
std::uint16_t BoundPort(int socket) {
    sockaddr_in address = {};
    socklen_t size = sizeof address;
    getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

// The socket is bound but not yet listening. Until a caller calls listen, connection attempts to
// its port are refused, which RefusingPort relies on.
int BindLoopback() {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(0);
    bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return s;
}

bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_family == b.sin_family && a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

// The two ends of one connection: the server's and the client's local addresses.
struct Ends {
    sockaddr_in server = {};
    sockaddr_in client = {};
};

// Is `fd` the client's end of the connection?
bool IsClientEnd(int fd, const Ends& ends) {
    sockaddr_in local = {}, peer = {};
    socklen_t localSize = sizeof local, peerSize = sizeof peer;
    // The server's own end has the same two addresses the other way round, so checking both in
    // this order tells the ends apart. A closed descriptor or one that is no socket fails the
    // first call, and a listening socket fails the second.
    return getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) == 0 &&
           getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0 && SameAddress(local, ends.client) &&
           SameAddress(peer, ends.server);
}

// The client runs in this process: find its socket among the open descriptors.
int FindClientEnd(int accepted, Ends* ends) {
    socklen_t size = sizeof ends->server;
    getsockname(accepted, reinterpret_cast<sockaddr*>(&ends->server), &size);
    size = sizeof ends->client;
    getpeername(accepted, reinterpret_cast<sockaddr*>(&ends->client), &size);
    // The number found still belongs to the client, so it is only watched here and must not be
    // closed.
    for (int fd = 0; fd < 4096; ++fd)
        if (fd != accepted && IsClientEnd(fd, *ends))
            return fd;
    return -1;
}

// Waits until the client's TCP has received every byte sent so far and nothing waits
// in its receive queue: the client has read the last chunk.
bool WaitClientRead(int client, const Ends& ends, std::uint64_t sent) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(StepTimeoutMs);
    while (Clock::now() < deadline) {
        tcp_info info = {};
        socklen_t size = sizeof info;
        int waiting = 0;
        // Checked again on every turn because the client may close its socket meanwhile and the
        // number may be reused for something else.
        if (!IsClientEnd(client, ends) || getsockopt(client, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
            ioctl(client, FIONREAD, &waiting) != 0)
            return false;
        // Both tests are needed. After chunks of 100 and 50 bytes, sent is 150: an empty queue
        // with 100 received means the second chunk is still on its way, while 150 received with 50
        // waiting means it has not been read.
        if (info.tcpi_bytes_received >= sent && waiting == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return false;
}

}  // namespace

CameraServer::CameraServer() {
    listener = BindLoopback();
    listen(listener, 8);
    port = BoundPort(listener);
    // Started last, when the listener is ready and the port is known, so a client may connect as
    // soon as the constructor returns.
    thread = std::thread([this] { Run(); });
}

CameraServer::~CameraServer() {
    {
        // The lock must be released before the join, because the thread takes it to see the flag.
        // The sockets are closed only after the join, as the thread may still be polling the
        // listener.
        std::lock_guard guard(lock);
        stopping = true;
    }
    thread.join();
    for (int s : fillers)
        close(s);
    for (int s : {listener, refusing, unanswered})
        if (s != -1)
            close(s);
}

// Scripts go to connections by order of acceptance, so a script must be added before its
// connection is accepted.
void CameraServer::AddScript(Script script) {
    std::lock_guard guard(lock);
    scripts.push_back(std::move(script));
}

bool CameraServer::WaitScriptDone(int index, int timeoutMs) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
        // The bounds check lets a test start waiting before the connection exists.
        return index < static_cast<int>(connections.size()) && connections[index].scriptDone;
    });
}

// Succeeds only for scripts without closeAfter; with it, Serve returns before setting this flag
// and the wait runs out.
bool CameraServer::WaitClientClosed(int index, int timeoutMs) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
        return index < static_cast<int>(connections.size()) && connections[index].clientClosed;
    });
}

std::string CameraServer::Received(int index) const {
    std::lock_guard guard(lock);
    return index < static_cast<int>(connections.size()) ? connections[index].received : std::string();
}

int CameraServer::Connections() const {
    std::lock_guard guard(lock);
    return static_cast<int>(connections.size());
}

bool CameraServer::InStep() const {
    std::lock_guard guard(lock);
    return inStep;
}

// Keeps the socket bound without listening, so the port stays reserved while connections to it are
// refused. Later calls give the same port.
std::uint16_t CameraServer::RefusingPort() {
    if (refusing == -1)
        refusing = BindLoopback();
    return BoundPort(refusing);
}

std::uint16_t CameraServer::UnansweredPort() {
    if (unanswered != -1)
        return BoundPort(unanswered);
    unanswered = BindLoopback();
    listen(unanswered, 0);
    const sockaddr_in address = Loopback(BoundPort(unanswered));
    // Fill the queue of connections that nobody accepts, until one is left unanswered.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // Kept open until the destructor, since a closed filler could free its place in the queue.
        fillers.push_back(s);
        if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            continue;
        pollfd waiting{s, POLLOUT, 0};
        // No answer within 300 ms shows that the queue is full, so a further client will be left
        // waiting as well. The first call therefore takes at least that long when it succeeds in
        // filling the queue.
        if (poll(&waiting, 1, 300) == 0)
            break;
    }
    return BoundPort(unanswered);
}

void CameraServer::Run() {
    for (;;) {
        {
            std::lock_guard guard(lock);
            if (stopping)
                return;
        }
        pollfd waiting{listener, POLLIN, 0};
        if (poll(&waiting, 1, 20) <= 0)
            continue;
        const int s = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (s == -1)
            continue;
        // A copy, because Serve works without the lock while AddScript may move the list's
        // storage. A connection beyond the last script keeps this default one.
        Script script;
        int index = 0;
        {
            std::lock_guard guard(lock);
            index = static_cast<int>(connections.size());
            connections.emplace_back();
            if (index < static_cast<int>(scripts.size()))
                script = scripts[index];
        }
        changed.notify_all();
        Serve(s, index, script);
        close(s);
    }
}

void CameraServer::Serve(int s, int index, const Script& script) {
    ReadAtLeast(s, index, RequestBytes, StepTimeoutMs);
    Ends ends;
    const int client = FindClientEnd(s, &ends);
    std::uint64_t sent = 0;
    for (const std::string& chunk : script.chunks) {
        // A short or failed send ends the script, whereas a chunk that is not read in time only
        // clears inStep and the remaining chunks still go out.
        if (send(s, chunk.data(), chunk.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(chunk.size())) {
            std::lock_guard guard(lock);
            inStep = false;
            break;
        }
        sent += chunk.size();
        if (client == -1 || !WaitClientRead(client, ends, sent)) {
            std::lock_guard guard(lock);
            inStep = false;
        }
    }
    // Set even when the script broke off, so a test must check InStep as well to know that the
    // chunks were read one by one.
    Mark(index, &Connection::scriptDone);
    if (script.closeAfter)
        return;
    // Hold the connection and record what else comes, until the client closes.
    ReadAtLeast(s, index, static_cast<std::size_t>(-1), -1);
    Mark(index, &Connection::clientClosed);
}

// Returns true once the wanted bytes are in, and false on a stop, a timeout, an error or the
// client's close. A negative timeout means no deadline; Serve combines it with the largest size to
// read until the connection ends.
bool CameraServer::ReadAtLeast(int s, int index, std::size_t bytes, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t total = 0;
    char buffer[4096];
    while (total < bytes) {
        {
            std::lock_guard guard(lock);
            if (stopping)
                return false;
        }
        if (timeoutMs >= 0 && Clock::now() >= deadline)
            return false;
        pollfd waiting{s, POLLIN, 0};
        if (poll(&waiting, 1, 20) <= 0)
            continue;
        // Asks for no more than is still wanted: after 100 of 128 bytes, at most 28. Anything
        // beyond stays in the socket for the next call.
        const ssize_t count = recv(s, buffer, std::min(sizeof buffer, bytes - total), 0);
        if (count <= 0)
            return false;
        total += static_cast<std::size_t>(count);
        {
            std::lock_guard guard(lock);
            connections[index].received.append(buffer, static_cast<std::size_t>(count));
        }
        changed.notify_all();
    }
    return true;
}

void CameraServer::Mark(int index, bool Connection::*flag) {
    {
        std::lock_guard guard(lock);
        connections[index].*flag = true;
    }
    changed.notify_all();
}

std::vector<std::string> CameraFrameChunks(const std::string& picture, std::size_t maxChunk) {
    std::string header = "Content-length: " + std::to_string(picture.size()) + "\r\nContent-type: image/jpeg\r\n";
    // Pads with spaces so that the header is 51 bytes with its final line end, whatever the
    // length's digits. The text takes 44 bytes plus the digits, so a 4800-byte picture gets one
    // space and five digits fill it exactly; longer lengths do not fit.
    header.resize(49, ' ');
    header += "\r\n";
    const std::string frame = header + picture + "\r\n--video boundary--\r\n";
    std::vector<std::string> chunks;
    // maxChunk must be above zero, or the loop would not advance.
    for (std::size_t at = 0; at < frame.size(); at += maxChunk)
        chunks.push_back(frame.substr(at, maxChunk));
    // Guarantees at least two chunks. A 1000-byte picture makes a frame of 51 + 1000 + 22 = 1073
    // bytes; with maxChunk 9000 it is split into 1043 and 30, and the last piece holds the 22-byte
    // boundary text whole after 8 bytes of picture.
    if (chunks.size() == 1) {
        chunks.push_back(chunks[0].substr(chunks[0].size() - 30));
        chunks[0].resize(chunks[0].size() - 30);
    }
    return chunks;
}
