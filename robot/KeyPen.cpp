/*
 * Keeps one of three states for each arrow key and works out the pen position from them on demand.
 * Press and Release share the last release to recognise auto-repeat. Forget turns held keys stale,
 * and a stale key drives again only after Release or Recheck has freed it.
 */
#include "robot/KeyPen.h"

#include <cstddef>

namespace {

std::size_t Index(ArrowKey key) { return static_cast<std::size_t>(key); }

}  // namespace

bool KeyPen::Press(ArrowKey key, KeyTime time) {
    State& state = keys[Index(key)];
    // The X server repeats a held key as a release and a press with one time; where the
    // window system did not mark them, the time tells.
    const bool repeat = time != NoKeyTime && lastRelease && lastRelease->key == key && lastRelease->time == time;
    // The release half has already set the key to Up, so wasHeld alone tells a held key's repeat,
    // which resumes, from a stale key's, which stays refused.
    const bool resumes = repeat && lastRelease->wasHeld;
    lastRelease.reset();
    if (state != State::Up || (repeat && !resumes))
        return false;
    state = State::Held;
    return true;
}

void KeyPen::Release(ArrowKey key, KeyTime time) {
    State& state = keys[Index(key)];
    lastRelease = LastRelease{key, time, state == State::Held};
    state = State::Up;
}

void KeyPen::Forget() {
    for (State& state : keys)
        if (state == State::Held)
            state = State::Stale;
    lastRelease.reset();
}

void KeyPen::Recheck(const std::function<bool(ArrowKey)>& mayBeDown) {
    for (ArrowKey key : {ArrowKey::Up, ArrowKey::Down, ArrowKey::Left, ArrowKey::Right})
        if (keys[Index(key)] == State::Stale && mayBeDown && !mayBeDown(key))
            keys[Index(key)] = State::Up;
}

bool KeyPen::IsHeld(ArrowKey key) const { return keys[Index(key)] == State::Held; }

bool KeyPen::Held() const {
    for (State state : keys)
        if (state == State::Held)
            return true;
    return false;
}

PenPosition KeyPen::Position() const {
    const int offset = slow ? SlowOffset : FastOffset;
    // Right alone in the slow gear gives (1 - 0) * 40, so x is 160; with Left held too it is 120.
    auto axis = [this, offset](ArrowKey less, ArrowKey more) {
        return (static_cast<int>(IsHeld(more)) - static_cast<int>(IsHeld(less))) * offset;
    };
    return {RobotDrive::PenCentre.x + axis(ArrowKey::Left, ArrowKey::Right),
            RobotDrive::PenCentre.y + axis(ArrowKey::Up, ArrowKey::Down)};
}
