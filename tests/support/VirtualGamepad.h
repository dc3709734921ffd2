#pragma once
// A game controller that exists only in this process: SDL's virtual joystick, with a
// game controller mapping of its own that puts the left shoulder and the left stick on
// other button and axis numbers than SDL's names for them, so that only a reader going
// through the mapping sees them. It is plugged in when made and unplugged when
// destroyed or on Unplug; what it sets is seen at the reader's next poll.

#include <SDL.h>

class VirtualGamepad {
public:
    VirtualGamepad();
    VirtualGamepad(const VirtualGamepad&) = delete;
    VirtualGamepad& operator=(const VirtualGamepad&) = delete;
    ~VirtualGamepad();

    // False when SDL has no virtual joysticks here; the pad is then never plugged in.
    static bool Supported();

    bool Plugged() const { return joystick != nullptr; }
    SDL_JoystickID Id() const { return id; }
    // True once a reader opened it as a game controller, which it does in the same
    // turn in which it reads it first.
    bool Followed() const;
    void SetDeadMan(bool held);
    // Raw axis values, -32768 to 32767, x to the right, y downward.
    void SetStick(int x, int y);
    void Unplug();

private:
    SDL_Joystick* joystick = nullptr;
    SDL_JoystickID id = -1;
};
