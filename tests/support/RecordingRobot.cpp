#include "tests/support/RecordingRobot.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

RecordingRobot::~RecordingRobot() {
    StopServing();
    for (Connection& connection : connections)
        if (connection.socket >= 0)
            ::close(connection.socket);
}

bool RecordingRobot::Listen() {
    return StartServing(8, [this] { Serve(); });
}

void RecordingRobot::Serve() {
    std::vector<pollfd> watched;
    std::vector<std::size_t> owners;
    for (;;) {
        watched.assign({{wake.Fd(), POLLIN, 0}, {listener.Socket(), POLLIN, 0}});
        owners.assign(2, 0);
        {
            std::lock_guard<std::mutex> hold(lock);
            if (stopping)
                return;
            for (std::size_t index = 0; index < connections.size(); ++index) {
                Connection& connection = connections[index];
                if (connection.closeWanted && !connection.ended) {
                    ::close(connection.socket);
                    connection.socket = -1;
                    connection.ended = true;
                    changed.notify_all();
                }
                if (!connection.ended) {
                    watched.push_back({connection.socket, POLLIN, 0});
                    owners.push_back(index);
                }
            }
        }
        if (::poll(watched.data(), watched.size(), 1000) <= 0)
            continue;
        if (watched[0].revents != 0)
            wake.Clear();
        if (watched[1].revents & POLLIN) {
            const int accepted = listener.Accept();
            if (accepted >= 0) {
                std::lock_guard<std::mutex> hold(lock);
                connections.push_back({accepted, false, false, {}});
                changed.notify_all();
            }
        }
        for (std::size_t slot = 2; slot < watched.size(); ++slot) {
            if (watched[slot].revents == 0)
                continue;
            std::uint8_t chunk[4096];
            const ssize_t got = ::recv(watched[slot].fd, chunk, sizeof chunk, 0);
            const Clock::time_point now = Clock::now();
            std::lock_guard<std::mutex> hold(lock);
            Connection& connection = connections[owners[slot]];
            if (got > 0) {
                for (ssize_t i = 0; i < got; ++i)
                    connection.bytes.push_back({chunk[i], now});
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                ::close(connection.socket);
                connection.socket = -1;
                connection.ended = true;
            }
            changed.notify_all();
        }
    }
}

bool RecordingRobot::WaitForConnections(std::size_t count, std::chrono::milliseconds timeout) {
    return WaitFor(timeout, [&] { return connections.size() >= count; });
}

bool RecordingRobot::WaitForBytes(std::size_t connection, std::size_t count, std::chrono::milliseconds timeout) {
    return WaitFor(timeout, [&] {
        return connection < connections.size() && connections[connection].bytes.size() >= count;
    });
}

bool RecordingRobot::WaitForMessages(std::size_t connection, std::size_t count, std::chrono::milliseconds timeout) {
    return WaitForBytes(connection, 2 * count, timeout);
}

bool RecordingRobot::WaitForEnd(std::size_t connection, std::chrono::milliseconds timeout) {
    return WaitFor(timeout, [&] { return connection < connections.size() && connections[connection].ended; });
}

std::size_t RecordingRobot::Connections() const {
    std::lock_guard<std::mutex> hold(lock);
    return connections.size();
}

std::vector<RecordingRobot::Arrival> RecordingRobot::Bytes(std::size_t connection) const {
    std::lock_guard<std::mutex> hold(lock);
    return connection < connections.size() ? connections[connection].bytes : std::vector<Arrival>{};
}

std::vector<RecordingRobot::Message> RecordingRobot::Messages(std::size_t connection) const {
    const std::vector<Arrival> bytes = Bytes(connection);
    std::vector<Message> messages;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        messages.push_back({bytes[i].byte, bytes[i + 1].byte, bytes[i + 1].at});
    return messages;
}

std::size_t RecordingRobot::ByteCount(std::size_t connection) const {
    std::lock_guard<std::mutex> hold(lock);
    return connection < connections.size() ? connections[connection].bytes.size() : 0;
}

bool RecordingRobot::Ended(std::size_t connection) const {
    std::lock_guard<std::mutex> hold(lock);
    return connection < connections.size() && connections[connection].ended;
}

void RecordingRobot::CloseConnection(std::size_t connection) {
    {
        std::lock_guard<std::mutex> hold(lock);
        if (connection >= connections.size())
            return;
        connections[connection].closeWanted = true;
    }
    wake.Wake();
    WaitForEnd(connection, std::chrono::seconds(5));
}
