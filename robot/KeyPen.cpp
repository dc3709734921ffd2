#include "robot/KeyPen.h"

#include <cstddef>

namespace {

std::size_t Index(ArrowKey key) {
    return static_cast<std::size_t>(key);
}

}  // namespace

bool KeyPen::Press(ArrowKey key) {
    const bool fresh = !held[Index(key)];
    held[Index(key)] = true;
    return fresh;
}

void KeyPen::Release(ArrowKey key) {
    held[Index(key)] = false;
}

bool KeyPen::Held() const {
    for (bool key : held)
        if (key)
            return true;
    return false;
}

PenPosition KeyPen::Position() const {
    const int offset = slow ? SlowOffset : FastOffset;
    auto axis = [this, offset](ArrowKey less, ArrowKey more) {
        return (static_cast<int>(held[Index(more)]) - static_cast<int>(held[Index(less)])) * offset;
    };
    return {RobotDrive::PenCentre.x + axis(ArrowKey::Left, ArrowKey::Right),
            RobotDrive::PenCentre.y + axis(ArrowKey::Up, ArrowKey::Down)};
}
