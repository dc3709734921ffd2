#pragma once
// The camera: an HTTP/1.0 server that answers "GET /VIDEO.CGI" with a status line,
// headers and then, at the frame rate, one picture of the robot's view after another.
// Each frame leaves in two writes, the 51-byte header text and then the JPEG with the
// boundary text, with a short pause between them and no Nagle delay, so that a reader
// that cuts frames per received chunk sees the header open a chunk and the boundary
// end one. "GET /stream" gets the same pictures as an ordinary multipart stream and
// "GET /snapshot.jpg" one picture (both with or without a query), for any MJPEG
// client. Every other request gets a 404. Each client has its own thread; a thread
// writes a frame only after the previous frame's bytes have all been sent.

#include "sim/FaultPlan.h"
#include "sim/SharedRobot.h"
#include "sim/StopSignal.h"
#include "sim/World.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct CameraSettings {
    double fps = 10.0;
    int quality = 75;
    FaultPlan faults;
    // Lets the header arrive as a chunk of its own before the picture follows.
    std::chrono::milliseconds headerPause{3};
};

class CameraServer {
public:
    static constexpr int MaxClients = 16;
    static constexpr std::size_t MaxRequestLength = 8192;
    static constexpr std::chrono::seconds RequestTimeout{5};
    static constexpr int SendTimeoutMilliseconds = 2000;
    // How long a snapshot's connection waits for the client to close first, so that
    // bytes it sent after its request cannot turn the close into a reset that loses
    // the picture on its way.
    static constexpr std::chrono::seconds LingerTimeout{1};

    // report may be null (silent) or a stream for one line per client event.
    CameraServer(const World& world, SharedRobot& robot, CameraSettings settings, std::FILE* report);
    CameraServer(const CameraServer&) = delete;
    CameraServer& operator=(const CameraServer&) = delete;
    virtual ~CameraServer() { Stop(); }

    // Listens on address:port and starts accepting. Returns 1, or 0 with a message.
    int Start(const std::string& address, int port, std::string* error);
    // Ends every client and the accepting thread, waits for them, closes all sockets.
    void Stop();
    int Port() const { return boundPort; }

    long FramesSent() const { return framesSent.load(); }
    long ClientsServed() const { return clientsServed.load(); }
    long SnapshotsSent() const { return snapshotsSent.load(); }  // for tests

private:
    struct Client {
        int fd = -1;
        long number = 0;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void AcceptLoop();
    void ReapFinished();
    void Serve(Client& client);
    // Returns 1 with the request's head (up to its empty line), 0 when none came.
    int ReadRequest(int fd, std::string* head);
    // How the pictures of a stream are framed: the console's two writes, or parts.
    enum class Framing { Console, Multipart };
    // Returns the number of frames sent before the stream ended.
    long Stream(Client& client, Framing framing);
    // Sends one picture with its length, then waits for the client to close. Returns 1
    // when the picture went out.
    int Snapshot(Client& client);
    // Reads and drops whatever the client sends while streaming; 0 once it closed.
    int DrainInput(int fd);

    const World& world;
    SharedRobot& robot;
    const CameraSettings settings;
    std::FILE* report;
    StopSignal stop;
    std::thread acceptThread;
    int listenFd = -1;
    int boundPort = 0;
    std::mutex clientsMutex;
    std::list<std::unique_ptr<Client>> clients;
    long clientNumbers = 0;
    std::atomic<long> framesSent{0};
    std::atomic<long> clientsServed{0};
    std::atomic<long> snapshotsSent{0};
};
