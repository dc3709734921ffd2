#pragma once
// A camera for long runs on 127.0.0.1 (a port the system picks): on each connection it
// reads the client's request, then writes the frames it was given, round and round,
// each frame as its chunks in turn, and each chunk only once the client has read the
// one before, so every chunk arrives as exactly one receive. The client must run in
// this process: the server finds the client's end of the connection among the
// process's descriptors and watches its receive queue. After the frames of one
// connection it writes nothing more and waits for the client to close.
//
// It serves one connection at a time and keeps counts only, so its memory and
// descriptors stay the same however many frames and connections pass.

#include "tests/support/ServingPeer.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FrameStreamServer : public ServingPeer {
public:
    using Frame = std::vector<std::string>;

    struct Counts {
        std::uint64_t connections = 0;
        std::uint64_t framesSent = 0;
        std::uint64_t closed = 0;
        // Connections given up: the client did not read a chunk in time, or could not be found.
        std::uint64_t outOfStep = 0;
    };

    FrameStreamServer(std::vector<Frame> frames, std::uint64_t framesPerConnection);
    FrameStreamServer(const FrameStreamServer&) = delete;
    FrameStreamServer& operator=(const FrameStreamServer&) = delete;
    ~FrameStreamServer();

    // Starts listening and serving. Returns false when that fails.
    bool Listen();

    Counts Now() const;
    template <class Condition>
    bool WaitFor(std::chrono::milliseconds timeout, Condition condition) const {
        return ServingPeer::WaitFor(timeout, [&] { return condition(counts); });
    }

private:
    void Serve();
    void Stream(int socket);
    template <class Change>
    void Count(Change change);

    const std::vector<Frame> frames;
    const std::uint64_t framesPerConnection;
    std::size_t nextFrame = 0;
    Counts counts;
};
