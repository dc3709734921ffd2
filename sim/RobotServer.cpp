/*
 * Runs the command port as one poll loop on its own thread. Start opens the listener before that
 * thread begins; Loop then accepts connections, and ReadFrom cuts their bytes into pairs, which
 * Handle decodes and passes to the shared robot. Stop raises the stop signal, joins the thread and
 * only then closes the sockets, because the loop uses the descriptors and the connection list
 * without a lock. The counters are atomic, so other threads can read them while the loop runs.
 */
#include "sim/RobotServer.h"

#include "sim/SocketIo.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// A poll time-out, so that the stop flag is seen even without the wake-up pipe.
constexpr int PollMilliseconds = 200;
// Invalid messages reported one by one; after that, one line every ReportEvery.
constexpr long ReportFirst = 10;
constexpr long ReportEvery = 1000;
}  // namespace

RobotServer::RobotServer(SharedRobot& robot, CsvLog* log, std::FILE* report) : robot(robot), log(log), report(report) {}

int RobotServer::Start(const std::string& address, int port, std::string* error) {
    if (thread.joinable()) {
        *error = "the robot server already runs";
        return 0;
    }
    if (!SocketIo::OpenListener(address, port, &listenFd, &boundPort, error))
        return 0;
    thread = std::thread([this] { Loop(); });
    return 1;
}

void RobotServer::Stop() {
    stop.Raise();
    // Covers a server that never started and a second call, such as the destructor's after an
    // explicit Stop.
    if (!thread.joinable())
        return;
    thread.join();
    // The thread is gone, so nobody else uses these descriptors now.
    for (Connection& connection : open)
        close(connection.fd);
    open.clear();
    if (listenFd >= 0)
        close(listenFd);
    listenFd = -1;
    if (log != nullptr)
        log->Flush();
}

void RobotServer::Loop() {
    std::vector<pollfd> fds;
    while (!stop.Raised()) {
        // Rebuilt on each pass, because connections come and go between polls.
        fds.clear();
        fds.push_back({stop.PollFd(), POLLIN, 0});
        fds.push_back({listenFd, POLLIN, 0});
        for (const Connection& connection : open)
            fds.push_back({connection.fd, POLLIN, 0});
        const int ready = poll(fds.data(), fds.size(), PollMilliseconds);
        if (stop.Raised())
            continue;
        CloseIdle();
        if (ready <= 0)
            continue;
        if (fds[1].revents != 0)
            Accept();
        // Walk backwards so that removing a closed connection keeps the indices valid.
        for (std::size_t i = fds.size(); i-- > 2;) {
            if (fds[i].revents == 0)
                continue;
            Connection& connection = open[i - 2];
            if (!ReadFrom(connection)) {
                if (report != nullptr)
                    std::fprintf(report, "trundel-sim: robot connection %ld closed\n", connection.number);
                close(connection.fd);
                open.erase(open.begin() + long(i - 2));
            }
        }
        // One flush serves all rows of this pass, instead of a write to the file for each message.
        if (log != nullptr)
            log->Flush();
    }
}

void RobotServer::CloseIdle() {
    const auto now = std::chrono::steady_clock::now();
    // Goes from the last index down, so that an erase shifts only entries already checked.
    for (std::size_t i = open.size(); i-- > 0;) {
        if (now - open[i].lastHeard < idleLimit)
            continue;
        if (report != nullptr)
            std::fprintf(report, "trundel-sim: robot connection %ld closed: nothing received for %lld ms\n",
                         open[i].number, static_cast<long long>(idleLimit.count()));
        close(open[i].fd);
        open.erase(open.begin() + long(i));
    }
}

void RobotServer::Accept() {
    const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    // The connection is accepted before it is refused, which takes it off the listen queue; left
    // there, it would make poll report the listener ready again at once.
    if (open.size() >= std::size_t(MaxConnections)) {
        if (report != nullptr)
            std::fprintf(report, "trundel-sim: robot refused a connection: %d already open\n", MaxConnections);
        close(fd);
        return;
    }
    Connection connection;
    connection.fd = fd;
    connection.number = ++connections;
    // The idle time counts from here until the first bytes come, so a client that connects and
    // stays silent is closed too.
    connection.lastHeard = std::chrono::steady_clock::now();
    open.push_back(connection);
    if (report != nullptr)
        std::fprintf(report, "trundel-sim: robot connection %ld opened\n", connection.number);
}

int RobotServer::ReadFrom(Connection& connection) {
    std::uint8_t buffer[4096];
    // MSG_DONTWAIT keeps one quiet connection from blocking the thread that serves them all.
    const ssize_t count = recv(connection.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return 1;
    // Zero means the peer closed its side; other errors end the connection too, and an odd byte
    // still waiting is dropped with it.
    if (count <= 0)
        return 0;
    connection.lastHeard = std::chrono::steady_clock::now();
    // Taken once per read, so all messages completed by it carry the same time.
    const double now = robot.Now();
    bytesReceived += count;
    ssize_t i = 0;
    // A message may be split between two reads: its first byte waits here.
    if (connection.hasOddByte) {
        Handle(connection, connection.oddByte, buffer[0], now);
        connection.hasOddByte = false;
        i = 1;
    }
    // Five bytes with none waiting give pairs 0-1 and 2-3, and byte 4 is kept; with one waiting,
    // byte 0 completes it and pairs 1-2 and 3-4 leave nothing over.
    for (; i + 1 < count; i += 2)
        Handle(connection, buffer[i], buffer[i + 1], now);
    if (i < count) {
        connection.oddByte = buffer[i];
        connection.hasOddByte = true;
    }
    return 1;
}

void RobotServer::Handle(Connection& connection, std::uint8_t first, std::uint8_t second, double time) {
    ++messages;
    WheelSpeeds speeds;
    if (DecodeWheelMessage(first, second, &speeds)) {
        robot.Command(speeds, time);
        if (log != nullptr)
            log->Write(time, connection.number, first, second, &speeds);
        return;
    }
    const long invalid = ++invalidMessages;
    if (log != nullptr)
        log->Write(time, connection.number, first, second, nullptr);
    // Prints invalid messages 1 to 10, then 1000, 2000 and so on, so that a stream of bad bytes
    // does not flood the report; the CSV log still gets each one.
    if (report != nullptr && (invalid <= ReportFirst || invalid % ReportEvery == 0))
        std::fprintf(report, "trundel-sim: robot: invalid message 0x%02x 0x%02x ignored (%ld so far)\n", first, second,
                     invalid);
}
