/*
 * Plays scripted replies to one client at a time and notes what the client sent. On the serving
 * thread, Serve gives each accepted connection the next index and the script with that index, and
 * Play reads the request, sends the chunks in step with the client's reads and sets the flags that
 * tests wait on. Scripts, connections and inStep are shared with the test thread under the base
 * class's lock. A script has to be added before its connection is accepted; otherwise that
 * connection gets an empty one and is held open.
 */
#include "tests/support/ScriptedCamera.h"

#include "camera/CameraClient.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t RequestBytes = CameraClient::RequestBytes;
// Longest that any one wait of the server may take.
constexpr std::chrono::milliseconds StepTimeout{5000};

}  // namespace

ScriptedCamera::ScriptedCamera() {
    // A camera that failed to listen has port 0, which no test connects to.
    StartServing(8, [this] { ServeInTurn([this](int socket) { Serve(socket); }); });
}

ScriptedCamera::~ScriptedCamera() { StopServing(); }

void ScriptedCamera::AddScript(Script script) {
    std::lock_guard guard(lock);
    scripts.push_back(std::move(script));
}

bool ScriptedCamera::WaitScriptDone(int index, std::chrono::milliseconds timeout) {
    return WaitFor(timeout,
                   [&] { return index < static_cast<int>(connections.size()) && connections[index].scriptDone; });
}

bool ScriptedCamera::WaitClientClosed(int index, std::chrono::milliseconds timeout) {
    return WaitFor(timeout,
                   [&] { return index < static_cast<int>(connections.size()) && connections[index].clientClosed; });
}

std::string ScriptedCamera::ClientSent(int index) const {
    std::lock_guard guard(lock);
    return index < static_cast<int>(connections.size()) ? connections[index].received : std::string();
}

int ScriptedCamera::Connections() const {
    std::lock_guard guard(lock);
    return static_cast<int>(connections.size());
}

// One flag for all connections: once a chunk fails or times out, it stays false.
bool ScriptedCamera::InStep() const {
    std::lock_guard guard(lock);
    return inStep;
}

void ScriptedCamera::Serve(int s) {
    Script script;
    int index = 0;
    {
        std::lock_guard guard(lock);
        index = static_cast<int>(connections.size());
        connections.emplace_back();
        // Copied, so that Play can run without the lock while a test adds further scripts.
        if (index < static_cast<int>(scripts.size()))
            script = scripts[index];
    }
    changed.notify_all();
    Play(s, index, script);
    close(s);
}

void ScriptedCamera::Play(int s, int index, const Script& script) {
    ReadAtLeast(s, index, RequestBytes, Clock::now() + StepTimeout);
    const ClientEnd client(s);
    std::uint64_t sent = 0;
    for (const std::string& chunk : script.chunks) {
        // MSG_NOSIGNAL turns a send to a closed client into an error instead of a SIGPIPE that
        // would end the test process. A partial send counts as a failure too.
        if (send(s, chunk.data(), chunk.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(chunk.size())) {
            std::lock_guard guard(lock);
            inStep = false;
            break;
        }
        sent += chunk.size();
        // WaitRead is given the total since the connection began: chunks of 8000 and 500 bytes
        // wait for 8000, then 8500. A timeout is noted, but the script goes on.
        if (!client.WaitRead(sent, StepTimeout)) {
            std::lock_guard guard(lock);
            inStep = false;
        }
    }
    // Set after a failed send as well, so a test that needs every chunk delivered also checks
    // InStep.
    Mark(index, &Connection::scriptDone);
    if (script.closeAfter)
        return;
    // Hold the connection and record what else comes, until the client closes.
    ReadAtLeast(s, index, static_cast<std::size_t>(-1), NoDeadline);
    Mark(index, &Connection::clientClosed);
}

// Takes no more than the bytes asked for, so anything after the request is left for the later
// read. The deadline covers the whole read, not each receive. False means a timeout, a stop, an
// error or the client's close.
bool ScriptedCamera::ReadAtLeast(int s, int index, std::size_t bytes, Clock::time_point deadline) {
    std::size_t total = 0;
    char buffer[4096];
    while (total < bytes) {
        if (!AwaitReadable(s, deadline))
            return false;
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

void ScriptedCamera::Mark(int index, bool Connection::*flag) {
    {
        std::lock_guard guard(lock);
        connections[index].*flag = true;
    }
    changed.notify_all();
}

std::vector<std::string> CameraFrameChunks(const std::string& picture, std::size_t maxChunk) {
    std::string header = "Content-length: " + std::to_string(picture.size()) + "\r\nContent-type: image/jpeg\r\n";
    // For a 1000-byte picture the two lines take 48 characters, so one space is added, and the
    // line end below makes 51. A five-digit size fills the 49 exactly, so longer sizes do not fit.
    header.resize(49, ' ');
    header += "\r\n";
    const std::string frame = header + picture + "\r\n--video boundary--\r\n";
    std::vector<std::string> chunks;
    // maxChunk must be above zero, or the loop would not advance.
    for (std::size_t at = 0; at < frame.size(); at += maxChunk)
        chunks.push_back(frame.substr(at, maxChunk));
    // A 1000-byte picture makes a frame of 51 + 1000 + 22 = 1073 bytes, one chunk at the default
    // size. It becomes 1043 and 30 bytes, the second holding the closing boundary. The tail is
    // copied before the first chunk is shortened.
    if (chunks.size() == 1) {
        chunks.push_back(chunks[0].substr(chunks[0].size() - 30));
        chunks[0].resize(chunks[0].size() - 30);
    }
    return chunks;
}
