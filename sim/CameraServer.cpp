/*
 * Serves the simulated camera over HTTP, with one thread accepting connections and one thread per
 * client. A client's thread reads the request head, routes its first line and sends a stream, a
 * single picture or an error, then marks itself done; the accept thread later joins it and closes
 * its socket. The client list is guarded by clientsMutex, which the serving code here does not
 * take, so both Stop and the reaper can join while holding it. The stop signal is part of the
 * polls and pauses, so raising it ends the loops without waiting for a full timeout.
 */
#include "sim/CameraServer.h"

#include "sim/CameraFrame.h"
#include "sim/FrameMaker.h"
#include "sim/MultipartFrame.h"
#include "sim/SocketIo.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The longest single poll. It also bounds how long an ended client waits to be reaped while nobody
// connects.
constexpr int PollMilliseconds = 200;

constexpr std::string_view StreamResponse =
    "HTTP/1.0 200 OK\r\n"
    "Server: trundel-sim\r\n"
    "Cache-Control: no-cache\r\n"
    "Pragma: no-cache\r\n"
    "Content-Type: multipart/x-mixed-replace;boundary=--video boundary--\r\n"
    "\r\n";

constexpr std::string_view NotFoundResponse =
    "HTTP/1.0 404 Not Found\r\n"
    "Server: trundel-sim\r\n"
    "Content-Type: text/plain\r\n"
    "Content-Length: 10\r\n"
    "\r\n"
    "Not Found\n";

constexpr std::string_view BadRequestResponse =
    "HTTP/1.0 400 Bad Request\r\n"
    "Server: trundel-sim\r\n"
    "Content-Type: text/plain\r\n"
    "Content-Length: 12\r\n"
    "\r\n"
    "Bad Request\n";

// The end of a request's head: an empty line, with or without carriage returns.
std::size_t HeadEnd(const std::string& text) {
    const std::size_t crlf = text.find("\r\n\r\n");
    const std::size_t lf = text.find("\n\n");
    // The earlier of the two endings wins, and the result is the offset just past it: "GET /
    // HTTP/1.0" followed by two CRLF pairs has its match at 14 and gives 18.
    if (crlf != std::string::npos && (lf == std::string::npos || crlf < lf))
        return crlf + 4;
    return lf == std::string::npos ? std::string::npos : lf + 2;
}

enum class Answer { BadRequest, ConsoleStream, MultipartStream, Snapshot, NotFound };

// What a request line gets. The console's address is matched whole, as its camera
// would; the addresses for other clients take a query, which they ignore.
Answer Route(const std::string& line) {
    const std::size_t firstSpace = line.find(' ');
    const std::size_t secondSpace = line.find(' ', firstSpace == std::string::npos ? 0 : firstSpace + 1);
    // The order of the tests matters: the version is compared only once both spaces are known to
    // exist. A line ending in its second space compares an empty rest and is a bad request.
    if (firstSpace == std::string::npos || secondSpace == std::string::npos ||
        line.compare(secondSpace + 1, 5, "HTTP/") != 0)
        return Answer::BadRequest;
    // A well-formed request with another method gets the 404 answer, not the 400 one.
    if (line.compare(0, firstSpace, "GET") != 0)
        return Answer::NotFound;
    const std::string target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    // Without a question mark the whole target is the path. "/stream?x=1" becomes "/stream" and
    // matches below, while "/VIDEO.CGI?x=1" fails the whole-target test and ends as not found.
    const std::string path = target.substr(0, target.find('?'));
    if (target == "/VIDEO.CGI")
        return Answer::ConsoleStream;
    if (path == "/stream")
        return Answer::MultipartStream;
    if (path == "/snapshot.jpg")
        return Answer::Snapshot;
    return Answer::NotFound;
}

}  // namespace

CameraServer::CameraServer(const World& world, SharedRobot& robot, CameraSettings settings, std::FILE* report)
    : world(world), robot(robot), settings(settings), report(report) {}

// Returns 1 once the accept thread runs, or 0 with the reason in error. The listener is opened
// before the thread starts, because AcceptLoop polls listenFd from its first round.
int CameraServer::Start(const std::string& address, int port, std::string* error) {
    if (acceptThread.joinable()) {
        *error = "the camera server already runs";
        return 0;
    }
    if (!SocketIo::OpenListener(address, port, &listenFd, &boundPort, error))
        return 0;
    acceptThread = std::thread([this] { AcceptLoop(); });
    return 1;
}

void CameraServer::Stop() {
    // The signal goes first, since the accept thread leaves its loop only on it. Joining that
    // thread before walking the list means that no client can be added or reaped meanwhile.
    stop.Raise();
    if (acceptThread.joinable())
        acceptThread.join();
    std::lock_guard<std::mutex> lock(clientsMutex);
    // Shutting a socket down wakes a thread blocked in a send on it; the descriptor
    // stays open, and so cannot be reused, until that thread has ended.
    for (const auto& client : clients)
        shutdown(client->fd, SHUT_RDWR);
    for (const auto& client : clients) {
        client->thread.join();
        close(client->fd);
    }
    clients.clear();
    if (listenFd >= 0)
        close(listenFd);
    listenFd = -1;
}

void CameraServer::AcceptLoop() {
    while (!stop.Raised()) {
        pollfd fds[2] = {{stop.PollFd(), POLLIN, 0}, {listenFd, POLLIN, 0}};
        const int ready = poll(fds, 2, PollMilliseconds);
        // Reaped before the new connection is looked at, so that clients which have ended no
        // longer count against MaxClients.
        ReapFinished();
        // A timeout or a failed poll just starts another round, and the loop condition then checks
        // the stop signal.
        if (ready <= 0 || fds[1].revents == 0 || stop.Raised())
            continue;
        const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard<std::mutex> lock(clientsMutex);
        if (clients.size() >= std::size_t(MaxClients)) {
            if (report != nullptr)
                std::fprintf(report, "trundel-sim: camera refused a client: %d already connected\n", MaxClients);
            close(fd);
            continue;
        }
        auto client = std::make_unique<Client>();
        client->fd = fd;
        client->number = ++clientNumbers;
        // The list holds pointers, so this reference stays valid when other entries are added or
        // erased. The thread is started inside the stored object, where the reaper and Stop find
        // it to join.
        Client& started = *client;
        clients.push_back(std::move(client));
        started.thread = std::thread([this, &started] { Serve(started); });
    }
}

void CameraServer::ReapFinished() {
    std::lock_guard<std::mutex> lock(clientsMutex);
    for (auto it = clients.begin(); it != clients.end();) {
        // Serve sets done as its last step, so the join below waits only for the thread to return,
        // although the lock is held.
        if (!(*it)->done.load()) {
            ++it;
            continue;
        }
        (*it)->thread.join();
        // Closed only after the join: closed earlier, the number could be given to a new
        // connection while the old thread still used it.
        close((*it)->fd);
        it = clients.erase(it);
    }
}

void CameraServer::Serve(Client& client) {
    SocketIo::SetNoDelay(client.fd);
    SocketIo::SetSendTimeout(client.fd, SendTimeoutMilliseconds);
    std::string head;
    // When no complete head arrives, the client gets no answer and the connection is simply ended.
    if (ReadRequest(client.fd, &head)) {
        const std::size_t lineEnd = head.find('\n');
        std::string line = head.substr(0, lineEnd);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const Answer answer = Route(line);
        switch (answer) {
        case Answer::BadRequest:
            SocketIo::SendAll(client.fd, BadRequestResponse.data(), BadRequestResponse.size());
            break;
        case Answer::ConsoleStream:
        case Answer::MultipartStream: {
            const long frames = Stream(client, answer == Answer::ConsoleStream ? Framing::Console : Framing::Multipart);
            if (report != nullptr)
                std::fprintf(report, "trundel-sim: camera client %ld ended after %ld frames\n", client.number, frames);
            break;
        }
        case Answer::Snapshot:
            if (!Snapshot(client) && report != nullptr)
                std::fprintf(report, "trundel-sim: camera client %ld: the snapshot did not go out\n", client.number);
            break;
        case Answer::NotFound:
            if (report != nullptr)
                std::fprintf(report, "trundel-sim: camera client %ld: 404 for \"%s\"\n", client.number, line.c_str());
            SocketIo::SendAll(client.fd, NotFoundResponse.data(), NotFoundResponse.size());
            break;
        }
    }
    // Ends the stream for the peer now; the descriptor is closed when the thread is reaped.
    shutdown(client.fd, SHUT_RDWR);
    // Must stay the last use of client: from here on the accept thread may join this thread, close
    // the descriptor and destroy the object.
    client.done.store(true);
}

int CameraServer::ReadRequest(int fd, std::string* head) {
    // One deadline covers the whole head, so a client that trickles bytes does not extend its
    // time.
    const auto deadline = StopSignal::Clock::now() + RequestTimeout;
    std::string text;
    while (!stop.Raised()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - StopSignal::Clock::now());
        if (left.count() <= 0)
            return 0;
        pollfd fds[2] = {{stop.PollFd(), POLLIN, 0}, {fd, POLLIN, 0}};
        // Waits for the shorter of the time left and the poll interval: with 50 ms left it waits
        // 50, not 200.
        if (poll(fds, 2, int(std::min<long>(left.count(), PollMilliseconds))) <= 0 || fds[1].revents == 0)
            continue;
        char buffer[1024];
        const ssize_t count = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        // Zero means that the peer closed its side before the head was complete.
        if (count <= 0)
            return 0;
        text.append(buffer, std::size_t(count));
        // The console pads its request with zero bytes after the empty line: they
        // come after the end of the head and are never looked at.
        const std::size_t end = HeadEnd(text);
        if (end != std::string::npos) {
            *head = text.substr(0, end);
            return 1;
        }
        // Tested after the search, so a head completed by the latest chunk is accepted even if
        // that chunk took the text past the limit.
        if (text.size() > MaxRequestLength)
            return 0;
    }
    return 0;
}

// Discards what the client has sent, without blocking. Returns 1 while the connection is still
// open and 0 once the peer has closed it or it has failed. At most 64 reads of 1024 bytes are
// made, so a client that keeps sending cannot hold up the next picture.
int CameraServer::DrainInput(int fd) {
    char buffer[1024];
    for (int i = 0; i < 64; ++i) {
        const ssize_t count = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count > 0)
            continue;
        return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 1 : 0;
    }
    return 1;
}

// Sends one picture of the current pose and returns 1 once head and JPEG have both gone out. A
// failure while lingering afterwards does not change that result.
int CameraServer::Snapshot(Client& client) {
    ++clientsServed;
    FrameMaker maker(world, settings.quality, CameraFrame::MaxJpegLength);
    std::vector<std::uint8_t> jpeg;
    if (!maker.Make(robot.PoseAt(robot.Now()), &jpeg))
        return 0;
    const std::string head = MultipartFrame::SnapshotHead(jpeg.size());
    if (!SocketIo::SendAll(client.fd, head.data(), head.size()) ||
        !SocketIo::SendAll(client.fd, jpeg.data(), jpeg.size()))
        return 0;
    ++framesSent;
    ++snapshotsSent;
    // The picture's end is the end of the stream: say so, then let the client close
    // first while whatever it still sends is read and dropped.
    shutdown(client.fd, SHUT_WR);
    // Closing a socket that has unread input can make TCP send a reset, which may cost the client
    // the end of the picture. The wait ends when the client closes, at the deadline or on stop.
    const auto deadline = StopSignal::Clock::now() + LingerTimeout;
    while (!stop.Raised()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - StopSignal::Clock::now());
        if (left.count() <= 0)
            break;
        pollfd fds[2] = {{stop.PollFd(), POLLIN, 0}, {client.fd, POLLIN, 0}};
        if (poll(fds, 2, int(std::min<long>(left.count(), PollMilliseconds))) > 0 && fds[1].revents != 0 &&
            !DrainInput(client.fd))
            break;
    }
    return 1;
}

// Sends pictures until the client goes, a send fails, a fault drops the connection or the server
// stops. Returns the number of frames sent completely, hence frame - 1 on the exits before a frame
// is finished.
long CameraServer::Stream(Client& client, Framing framing) {
    ++clientsServed;
    if (report != nullptr)
        std::fprintf(report, "trundel-sim: camera client %ld streaming%s\n", client.number,
                     framing == Framing::Multipart ? " multipart" : "");
    const std::string_view response = framing == Framing::Console ? StreamResponse : MultipartFrame::StreamResponse;
    // The console recognises a frame by how a received chunk begins, so the pause separates this
    // response from the first header. The pauses after garbage and after each console header keep
    // those writes apart likewise.
    if (!SocketIo::SendAll(client.fd, response.data(), response.size()) || stop.WaitFor(settings.headerPause))
        return 0;
    const FaultPlan& faults = settings.faults;
    FrameMaker maker(world, settings.quality, CameraFrame::MaxJpegLength);
    bool loweredReported = false;
    std::vector<std::uint8_t> jpeg;
    // The time between pictures, 200 ms at 5 frames a second. The rate must be above zero.
    const auto interval =
        std::chrono::duration_cast<StopSignal::Clock::duration>(std::chrono::duration<double>(1.0 / settings.fps));
    auto next = StopSignal::Clock::now();
    for (long frame = 1;; ++frame) {
        if (stop.WaitUntil(next) || !DrainInput(client.fd))
            return frame - 1;
        if (faults.GarbageBefore(frame)) {
            const std::vector<std::uint8_t> garbage = CameraFrame::Garbage(std::uint32_t(frame));
            if (!SocketIo::SendAll(client.fd, garbage.data(), garbage.size()) || stop.WaitFor(settings.headerPause))
                return frame - 1;
        }
        if (!maker.Make(robot.PoseAt(robot.Now()), &jpeg))
            return frame - 1;
        if (maker.LastQuality() < settings.quality && !loweredReported && report != nullptr) {
            std::fprintf(report, "trundel-sim: camera: quality lowered to %d to fit the console's frame area\n",
                         maker.LastQuality());
            loweredReported = true;
        }
        // Oversize wins when both faults name the same frame. The change comes before framing, so
        // the console header gives the length of the altered JPEG, not of the original.
        if (faults.Oversize(frame))
            CameraFrame::PadToOversize(&jpeg);
        else if (faults.Truncate(frame))
            CameraFrame::CutShort(&jpeg);
        if (framing == Framing::Multipart) {
            const std::vector<std::uint8_t> part = MultipartFrame::Part(jpeg);
            if (!SocketIo::SendAll(client.fd, part.data(), part.size()))
                return frame - 1;
        } else {
            const std::string header = CameraFrame::Header(jpeg.size());
            const std::vector<std::uint8_t> body = CameraFrame::Body(jpeg);
            if (!SocketIo::SendAll(client.fd, header.data(), header.size()) || stop.WaitFor(settings.headerPause) ||
                !SocketIo::SendAll(client.fd, body.data(), body.size()))
                return frame - 1;
        }
        ++framesSent;
        // Checked after the frame has gone out, so the dropped frame number is itself counted as
        // sent.
        if (faults.DropAfter(frame)) {
            if (report != nullptr)
                std::fprintf(report, "trundel-sim: camera client %ld: dropping the connection\n", client.number);
            return frame;
        }
        // A client that fell behind gets the next picture at once, not a burst.
        next += interval;
        const auto now = StopSignal::Clock::now();
        // Counting from the due time keeps the rate steady: due at 1000 ms and done at 1050, with
        // a 200 ms interval, the next is due at 1200, not 1250. Done at 1500, it moves from 1200
        // to 1500.
        if (next < now)
            next = now;
    }
}
