/*
 * Turns a Qt event into the dialog's own record, or into none. RecordOf chooses by event type:
 * mouse and key events pass through a helper that can still refuse them, while window events and
 * paints map straight to a record. Nothing is kept between calls, so a result depends only on the
 * event and the window state passed in.
 */
#include "platform/EventRecord.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace {

// buttons() is the state after the event, so a left press carries MK_LBUTTON and the matching
// release does not.
UINT PenFlags(const QMouseEvent& event) {
    UINT flags = 0;
    if (event.buttons() & Qt::LeftButton)
        flags |= MK_LBUTTON;
    if (event.buttons() & Qt::RightButton)
        flags |= MK_RBUTTON;
    if (event.modifiers() & Qt::ShiftModifier)
        flags |= MK_SHIFT;
    if (event.modifiers() & Qt::ControlModifier)
        flags |= MK_CONTROL;
    return flags;
}

// button() names the button that caused the event. For a move Qt gives NoButton, so applying the
// left-button test to moves as well would drop them all.
std::optional<DialogEvent> PenRecord(const QMouseEvent& event, EventKind kind) {
    // Only the left button is the pen; a move is one whatever is held.
    if (kind != EventKind::PenMove && event.button() != Qt::LeftButton)
        return std::nullopt;
    // Rounds to the nearest whole pixel: an x of 10.6 becomes 11.
    const QPoint at = event.position().toPoint();
    return DialogEvent::Pen(kind, PenFlags(event), CPoint{at.x(), at.y()});
}

std::optional<DialogEvent> KeyRecord(const QKeyEvent& event, EventKind kind) {
    KeyEvent key;
    key.key = VirtualKeyOf(event.key());
    // Zero is VirtualKeyOf's answer for a key without a code, so neither its press nor its release
    // makes a record.
    if (key.key == 0)
        return std::nullopt;
    key.autoRepeat = event.isAutoRepeat();
    key.time = event.timestamp();
    key.shift = (event.modifiers() & Qt::ShiftModifier) != 0;
    key.control = (event.modifiers() & Qt::ControlModifier) != 0;
    key.alt = (event.modifiers() & Qt::AltModifier) != 0;
    return DialogEvent::Key(kind, key);
}

}  // namespace

UINT VirtualKeyOf(int qtKey) {
    // Key_A is 0x41, the code of a capital A, whether or not Shift is held.
    if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z))
        return static_cast<UINT>(qtKey);  // Qt uses the characters' codes for these, as virtual keys do
    switch (qtKey) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as Backtab. Both become VK_TAB, and the record's shift flag keeps them
    // apart.
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    // Enter is the keypad's key; after this it cannot be told from Return.
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_F1: return VK_F1;
    case Qt::Key_F2: return VK_F2;
    case Qt::Key_F11: return VK_F11;
    // F3, for one, ends here, and KeyRecord then drops it.
    default: return 0;
    }
}

std::optional<DialogEvent> RecordOf(const QEvent& event, Qt::WindowStates windowState) {
    // Each cast below follows the check of the type that guarantees it.
    switch (event.type()) {
    case QEvent::MouseButtonPress: return PenRecord(static_cast<const QMouseEvent&>(event), EventKind::PenDown);
    case QEvent::MouseMove: return PenRecord(static_cast<const QMouseEvent&>(event), EventKind::PenMove);
    case QEvent::MouseButtonRelease: return PenRecord(static_cast<const QMouseEvent&>(event), EventKind::PenUp);
    case QEvent::KeyPress: return KeyRecord(static_cast<const QKeyEvent&>(event), EventKind::KeyDown);
    case QEvent::KeyRelease: return KeyRecord(static_cast<const QKeyEvent&>(event), EventKind::KeyUp);
    case QEvent::WindowActivate: return DialogEvent::Focus(FocusChange::Activated);
    case QEvent::WindowDeactivate: return DialogEvent::Focus(FocusChange::Deactivated);
    case QEvent::Hide: return DialogEvent::Focus(FocusChange::Hidden);
    case QEvent::WindowStateChange:
        // Window states are flags that combine: a maximised window that is minimised has both bits
        // set, so the bit is tested rather than the whole value compared.
        if (windowState & Qt::WindowMinimized)
            return DialogEvent::Focus(FocusChange::Hidden);
        return std::nullopt;
    case QEvent::WindowBlocked:
    case QEvent::UngrabMouse:
    case QEvent::TouchCancel: return DialogEvent::Focus(FocusChange::GrabLost);
    case QEvent::Paint: return DialogEvent::Painting();
    default: return std::nullopt;
    }
}
