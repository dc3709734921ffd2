#pragma once
// A game controller through SDL's game controller interface. It follows the first
// controller plugged in, and when that one goes, the earliest of those still plugged
// in; a controller plugged in while one is followed changes nothing. It reads the
// followed controller's left shoulder button and left stick each turn and tells its
// listener when they or the followed controller change. What the reading means is the
// caller's.
//
// SDL runs on the user-interface thread only: a timer of the layer polls it every
// PollPeriod while it follows a controller, and every IdlePollPeriod while it follows
// none, only to notice one being plugged in. Only SDL's joystick and game controller parts are started, without video
// and without SDL's signal handlers. Where SDL cannot start them, Start says so and
// nothing is polled.

#include "platform/GamepadState.h"
#include "platform/WinTypes.h"

#include <chrono>
#include <functional>
#include <memory>

class Gamepad {
public:
    // 60 turns a second, enough for a hand on a stick.
    static constexpr std::chrono::milliseconds PollPeriod{16};
    // With no controller there is nothing to read; a plugged-in one is noticed within a
    // quarter of a second, and the user-interface thread is not woken 60 times a second
    // for nothing while the picture streams.
    static constexpr std::chrono::milliseconds IdlePollPeriod{250};

    using Listener = std::function<void(const GamepadState&)>;

    Gamepad();
    Gamepad(const Gamepad&) = delete;
    Gamepad& operator=(const Gamepad&) = delete;
    ~Gamepad();

    // Starts SDL's controllers and the timer; needs the application object. Returns
    // TRUE, or FALSE when SDL has no joystick support here.
    BOOL Start(Listener listener);
    // Stops polling and lets go of SDL. Tells the listener nothing.
    void Stop();

    // One turn: notices plugging and unplugging, reads the followed controller and
    // tells the listener when anything changed. The timer calls it.
    void Poll();

    // For tests: what the last turn read, and the timer's period now (PollPeriod while a
    // controller is followed, IdlePollPeriod while none is, zero when not started).
    GamepadState State() const;
    std::chrono::milliseconds Period() const;

private:
    struct Sdl;
    std::unique_ptr<Sdl> sdl;
};
