/*
 * Records what clients send, as the hooks behind ServingPeer's reading loop. In each round the
 * serving thread calls Watch, which names the open sockets, and then Accepted, Received or EndedAt
 * for what poll reported, with the shared lock held. Connections are not erased when they end, so
 * an index is the order of acceptance and stays valid for the tests. The waiting and reading
 * methods belong to the test thread; they take the same lock and hand out copies.
 */
#include "tests/support/RecordingRobot.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

// The base destructor's own stop would come too late: by then connections and owners are gone, and
// the virtual calls no longer reach this class.
RecordingRobot::~RecordingRobot() { StopServing(); }

bool RecordingRobot::Listen() {
    return StartServing(8, [this] { ServeReading(); });
}

// The serving thread's calls, under the lock.
void RecordingRobot::Watch(std::vector<int>& sockets) {
    // Rebuilt every round, since positions shift as connections end. With connection 0 of three
    // ended, sockets holds those of 1 and 2 and owners is {1, 2}, so position 0 means connection
    // 1.
    owners.clear();
    for (std::size_t index = 0; index < connections.size(); ++index) {
        Connection& connection = connections[index];
        // The close happens here, between polls on the serving thread, so the descriptor cannot be
        // closed, and its number reused, while that thread polls or reads it.
        if (connection.closeWanted && !connection.ended) {
            ::close(connection.socket);
            connection.socket = -1;
            connection.ended = true;
            // ServeReading does not notify after Watch, so WaitForEnd would otherwise sleep on.
            changed.notify_all();
        }
        if (!connection.ended) {
            sockets.push_back(connection.socket);
            owners.push_back(index);
        }
    }
}

void RecordingRobot::Accepted(int socket) { connections.push_back({socket, false, false, {}}); }

void RecordingRobot::Received(std::size_t position, const std::uint8_t* bytes, std::size_t count,
                              Clock::time_point at) {
    Connection& connection = connections[owners[position]];
    // The bytes of one receive share one time.
    for (std::size_t i = 0; i < count; ++i)
        connection.bytes.push_back({bytes[i], at});
}

void RecordingRobot::EndedAt(std::size_t position) {
    Connection& connection = connections[owners[position]];
    ::close(connection.socket);
    connection.socket = -1;
    connection.ended = true;
}

bool RecordingRobot::WaitForConnections(std::size_t count, std::chrono::milliseconds timeout) {
    return WaitFor(timeout, [&] { return connections.size() >= count; });
}

bool RecordingRobot::WaitForBytes(std::size_t connection, std::size_t count, std::chrono::milliseconds timeout) {
    return WaitFor(timeout,
                   [&] { return connection < connections.size() && connections[connection].bytes.size() >= count; });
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
    // Pairs are counted from the connection's first byte. Five bytes give two messages, and the
    // fifth waits for its partner.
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
        // Only a request: Watch does the closing. The lock is released before the wait below, as
        // the serving thread needs it. For a connection that has already ended, Watch ignores the
        // flag and the wait returns at once.
        connections[connection].closeWanted = true;
    }
    wake.Wake();
    WaitForEnd(connection, std::chrono::seconds(5));
}
