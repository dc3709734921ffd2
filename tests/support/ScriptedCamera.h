#pragma once
// A camera for tests on 127.0.0.1, on an ephemeral port. For each connection it
// accepts, it reads the client's request, then writes the next script's chunks one
// by one, each only once the client has read the one before (the server finds the
// client's end of the connection in this process and watches it), so that every chunk
// arrives as exactly one receive. A script may end by closing the connection; else
// the server holds it open, recording whatever else the client sends, until the
// client closes. Connections are served one after another. Ports that refuse or never
// answer are in tests/support/Loopback.h.

#include "tests/support/ServingPeer.h"

#include <chrono>
#include <string>
#include <vector>

class ScriptedCamera : public ServingPeer {
public:
    struct Script {
        std::vector<std::string> chunks;
        bool closeAfter = false;
    };

    ScriptedCamera();
    ScriptedCamera(const ScriptedCamera&) = delete;
    ScriptedCamera& operator=(const ScriptedCamera&) = delete;
    ~ScriptedCamera();

    // The script for the next connection not yet scripted (the first, then the second...).
    void AddScript(Script script);

    // Waits until connection `index` (from 0) has been accepted and its script
    // written and read by the client (or closed after it). False at the deadline.
    bool WaitScriptDone(int index, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Waits until the client has closed connection `index`; false at the deadline.
    bool WaitClientClosed(int index, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Everything the client sent on connection `index` so far.
    std::string ClientSent(int index) const;
    int Connections() const;
    // True when every chunk so far was read by the client before the next was written.
    bool InStep() const;

private:
    struct Connection {
        std::string received;
        bool scriptDone = false;
        bool clientClosed = false;
    };

    void Serve(int socket);
    void Play(int socket, int index, const Script& script);
    bool ReadAtLeast(int socket, int index, std::size_t bytes, std::chrono::steady_clock::time_point deadline);
    void Mark(int index, bool Connection::*flag);

    std::vector<Script> scripts;
    std::vector<Connection> connections;
    bool inStep = true;
};

// One frame as a camera sends it: "Content-length: N" and the content type, padded to
// the 51 bytes that come before the picture, then the picture and
// "\r\n--video boundary--\r\n", cut into chunks of at most maxChunk bytes (two at least,
// since the chunk that opens a frame never closes it).
std::vector<std::string> CameraFrameChunks(const std::string& picture, std::size_t maxChunk = 8000);
