#pragma once
// The robot drive, in two halves that meet only in the two command bytes.
//
// The pen steering model turns pen positions on the console window into two wheel
// speeds and two WheelCommand bytes. The console calls the pen operations on its own
// thread; the command bytes are atomics so that the sender always reads each byte whole.
// A message may mix the bytes of two successive updates.
//
// The command link connects to the robot and, from a sender thread of its own, sends
// the current pair of bytes as one 2-byte message every SendPause, whether or not it
// changed, until Disconnect. It reads nothing back and never reconnects: a failed send
// is ignored and the next period sends again. The sender records whether the robot still
// takes the messages (State: Lost), for the console to show; nothing else is reported.
//
// A robot keeps its last command until the next message, so ending the link must not
// leave it driving: Disconnect and the destructor have the sender send one stop message
// (0x00 0x00) as its last, within StopBound, and only then end the link. A robot that
// does not take it in time (it stopped reading) does not hold the console up. The sender
// stops, is waited for, and only then is the socket closed, so no message follows
// Disconnect and a new Connect never meets the sender of the last one.

#include "platform/CSocket.h"
#include "platform/CString.h"
#include "platform/WinTypes.h"
#include "platform/WorkerThread.h"
#include "robot/DeliveryWatch.h"
#include "robot/WheelCommand.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>

// The pair of numbers that a pen operation gives back for the read-outs.
using SteeringPair = std::pair<std::int32_t, std::int32_t>;

// Who else sees the messages the robot took: a recording of the wheel commands. Called
// on the sender thread after each whole message went out; it must return at once.
class SentMessageListener {
public:
    virtual ~SentMessageListener() = default;
    virtual void MessageSent(BYTE first, BYTE second, std::chrono::steady_clock::time_point sent) = 0;
};

struct PenPosition {
    int x;
    int y;
};

class RobotDrive {
public:
    static constexpr PenPosition PenCentre{120, 120};
    static constexpr int OffsetLimit = 70;
    static constexpr int DeadZone = 10;
    static constexpr int SpeedLimit = 60;

    // The pause before each connection attempt, and the period of the messages.
    static constexpr std::chrono::milliseconds ConnectPause{500};
    static constexpr std::chrono::milliseconds SendPause{120};
    // How long ending the link may take for its stop message.
    static constexpr std::chrono::milliseconds StopBound{200};

    // Lost: connected, but the robot closed or reset the connection, a send failed, or
    // it took no message for a second. It stays lost until Disconnect.
    enum class LinkState { Off, Connecting, Sending, Failed, Lost };

    RobotDrive() = default;
    RobotDrive(const RobotDrive&) = delete;
    RobotDrive& operator=(const RobotDrive&) = delete;
    // Disconnects: the sender has ended and the connection is closed when it returns.
    virtual ~RobotDrive();

    SteeringPair PenDown(int x, int y);
    // With the pen up, a move changes nothing and echoes its own position.
    SteeringPair PenMove(int x, int y);
    // The position is ignored: lifting the pen always stops both sides.
    SteeringPair PenUp(int x, int y);

    // Rewrites both speeds and both commands from the position alone.
    void UpdateSteering(int x, int y);

    // For tests and the steering bench: what the steering made of the pen, with no link
    // needed.
    bool IsPenDown() const { return penDown != 0; }
    std::int32_t FirstSpeed() const { return firstSpeed; }
    std::int32_t SecondSpeed() const { return secondSpeed; }
    WheelCommand FirstCommand() const { return firstCommand.load(std::memory_order_relaxed); }
    WheelCommand SecondCommand() const { return secondCommand.load(std::memory_order_relaxed); }

    // Host and port for the next Connect, taken as the settings hold them, unchecked.
    void SetHost(CString host);
    void SetPort(std::int32_t newPort);

    // Pauses ConnectPause, connects and, when that succeeds, starts the sender, whose
    // first message leaves at once. Returns 1 when connected, 0 otherwise; after a
    // failure the link stays in the failed state until Disconnect.
    std::int32_t Connect();
    // Has the sender send the stop message (0x00 0x00) as its last, waits for it to end,
    // no longer than StopBound, and closes the connection. Always returns 0.
    std::int32_t Disconnect();

    LinkState State() const { return state.load(); }
    // Why the last Connect failed (kept through Disconnect, for the console to tell);
    // None when it connected.
    ConnectFailure LastFailure() const { return failure.load(); }

    // Each message sent from now on is also told to listener (nullptr: none). The
    // listener must outlive every sender that may still call it.
    void SetSentListener(SentMessageListener* listener) { sentListener.store(listener); }

private:
    // The sender thread's procedure: one message per period while running is 1, then
    // the stop message.
    void SenderLoop();
    // Sends the message buffer, no longer than milliseconds; tells the watch what came of it.
    void SendMessage(std::chrono::milliseconds timeout, DeliveryWatch& watch);
    // Clears the flag, wakes the sender, lets it send its stop message until the stop
    // deadline, then ends a send still waiting, waits for the sender, closes the socket.
    void EndLink();

    std::int32_t penDown = 0;
    std::int32_t firstSpeed = 0;
    std::int32_t secondSpeed = 0;
    // Read by the sender thread; each byte is written whole, the first one first.
    std::atomic<WheelCommand> firstCommand{0x00};
    std::atomic<WheelCommand> secondCommand{0x00};

    // Set by Connect and cleared by Disconnect; the sender tests it before every message.
    std::atomic<BYTE> running{0};
    CString hostText;
    std::int32_t port = 0;
    CSocket robotSocket;
    // Written by the sender thread alone.
    BYTE message[2] = {0x00, 0x00};
    // The sender waits here for its next period, so that Disconnect can wake it at once.
    std::mutex senderMutex;
    std::condition_variable senderWake;
    // Under senderMutex: when the stop message must be out, and whether the sender is done.
    std::chrono::steady_clock::time_point stopDeadline;
    bool senderDone = true;
    std::condition_variable senderEnded;
    WorkerThread sender;
    std::atomic<LinkState> state{LinkState::Off};
    std::atomic<ConnectFailure> failure{ConnectFailure::None};
    std::atomic<SentMessageListener*> sentListener{nullptr};
};
