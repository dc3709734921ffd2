#include "robot/RobotDrive.h"

#include "platform/Pause.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Limits an offset to the range that counts, removes the dead zone and closes the
// gap it leaves, so that the offset runs from -60 to 60 with no jump at the zone's edge.
int ShapeOffset(int offset) {
    offset = std::clamp(offset, -RobotDrive::OffsetLimit, RobotDrive::OffsetLimit);
    if (offset > -RobotDrive::DeadZone && offset < RobotDrive::DeadZone)
        return 0;
    if (offset <= -RobotDrive::DeadZone)
        offset += RobotDrive::DeadZone;
    if (offset >= RobotDrive::DeadZone)
        offset -= RobotDrive::DeadZone;
    return offset;
}

}  // namespace

SteeringPair RobotDrive::PenDown(int x, int y) {
    penDown = 1;
    UpdateSteering(x, y);
    return {firstSpeed, secondSpeed};
}

SteeringPair RobotDrive::PenMove(int x, int y) {
    if (penDown == 0)
        return {x, y};
    UpdateSteering(x, y);
    return {firstSpeed, secondSpeed};
}

SteeringPair RobotDrive::PenUp(int /*x*/, int /*y*/) {
    penDown = 0;
    UpdateSteering(PenCentre.x, PenCentre.y);
    return {firstSpeed, secondSpeed};
}

void RobotDrive::UpdateSteering(int x, int y) {
    const int dx = ShapeOffset(x - PenCentre.x);
    const int dy = ShapeOffset(PenCentre.y - y);

    const int m = std::abs(dy);
    int first = std::min(std::abs(m + dx), SpeedLimit);
    int second = std::min(std::abs(m - dx), SpeedLimit);
    int firstByte = 0;
    int secondByte = 0;

    if (dy != 0) {
        // Further to the side than ahead or behind: the inner side stands still
        // rather than crawling in the same direction as the outer one.
        if (dx > m)
            second = 0;
        if (dx < -m)
            first = 0;
        const int direction = dy > 0 ? ForwardBit : 0;
        firstByte = first + direction;
        secondByte = second + direction;
    } else if (dx > 0) {
        // Turning on the spot to the right: the sides run in opposite directions.
        first = second = dx;
        firstByte = first + ForwardBit;
        secondByte = second;
    } else if (dx < 0) {
        first = second = -dx;
        firstByte = first;
        secondByte = second + ForwardBit;
    } else {
        first = second = 0;
    }

    firstSpeed = first;
    secondSpeed = second;
    firstCommand.store(static_cast<WheelCommand>(firstByte), std::memory_order_relaxed);
    secondCommand.store(static_cast<WheelCommand>(secondByte), std::memory_order_relaxed);
}

RobotDrive::~RobotDrive() { Disconnect(); }

void RobotDrive::SetHost(CString host) { hostText = std::move(host); }

void RobotDrive::SetPort(std::int32_t newPort) { port = newPort; }

std::int32_t RobotDrive::Connect() {
    // The console never connects twice without a Disconnect between; should it happen,
    // the earlier link ends first, so there is never a second sender nor a socket
    // reopened under a sender that still uses it.
    EndLink();

    running.store(1);
    state.store(LinkState::Connecting);
    robotSocket.Create();  // a socket that could not be made fails the connect below
    Sleep(ConnectPause);
    // A negative port becomes a number above 65535, which the socket refuses.
    const BOOL connected = robotSocket.Connect(hostText, static_cast<UINT>(port));
    failure.store(connected ? ConnectFailure::None : robotSocket.LastConnectFailure());
    if (!connected) {
        state.store(LinkState::Failed);
        return 0;
    }
    state.store(LinkState::Sending);
    {
        std::lock_guard<std::mutex> lock(senderMutex);
        senderDone = false;
    }
    sender.Start(&RobotDrive::SenderLoop, this);
    return 1;
}

std::int32_t RobotDrive::Disconnect() {
    EndLink();
    return 0;
}

void RobotDrive::EndLink() {
    std::unique_lock<std::mutex> lock(senderMutex);
    // Under the lock, so the sender cannot miss the change between its test and its wait.
    running.store(0);
    stopDeadline = std::chrono::steady_clock::now() + StopBound;
    senderWake.notify_all();
    senderEnded.wait_until(lock, stopDeadline, [this] { return senderDone; });
    lock.unlock();
    // A send still waiting for a robot that stopped reading ends here. The socket stays
    // open until the sender has ended, so it never writes to a closed descriptor or to
    // one reused since.
    robotSocket.ShutDown();
    sender.Join();
    robotSocket.Close();
    state.store(LinkState::Off);
}

void RobotDrive::SendMessage(std::chrono::milliseconds timeout, DeliveryWatch& watch) {
    const int sent = robotSocket.SendWithin(message, sizeof message, timeout);
    // A failed send is otherwise ignored: the link keeps its period until Disconnect.
    const bool failed = sent == SOCKET_ERROR && WSAGetLastError() != ETIMEDOUT;
    const int written = sent == SOCKET_ERROR ? 0 : sent;
    if (written == static_cast<int>(sizeof message))
        if (SentMessageListener* listener = sentListener.load())
            listener->MessageSent(message[0], message[1], std::chrono::steady_clock::now());
    if (watch.Note(std::chrono::steady_clock::now(), failed, written, robotSocket.UnacknowledgedBytes())) {
        LinkState sending = LinkState::Sending;
        state.compare_exchange_strong(sending, LinkState::Lost);
    }
}

void RobotDrive::SenderLoop() {
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    DeliveryWatch watch(Clock::now());
    // Each message is due one period after the last one was due, so the time a send takes
    // does not stretch the period. After a stall longer than a period the schedule starts
    // again from now rather than sending the missed messages in a burst.
    Clock::time_point due = Clock::now();
    std::unique_lock<std::mutex> lock(senderMutex);
    while (running.load() != 0) {
        lock.unlock();
        message[0] = firstCommand.load(std::memory_order_relaxed);
        message[1] = secondCommand.load(std::memory_order_relaxed);
        // A robot whose buffer stays full for a whole period misses that message rather
        // than stopping the sender: its period and its watch go on.
        SendMessage(SendPause, watch);
        lock.lock();
        due = std::max(due + SendPause, Clock::now());
        senderWake.wait_until(lock, due, [this] { return running.load() == 0; });
    }

    // The last message stops the robot, whatever the pen holds.
    const auto left = std::chrono::ceil<milliseconds>(stopDeadline - Clock::now());
    lock.unlock();
    message[0] = 0x00;
    message[1] = 0x00;
    SendMessage(std::max(left, milliseconds(0)), watch);
    lock.lock();
    senderDone = true;
    senderEnded.notify_all();
}
