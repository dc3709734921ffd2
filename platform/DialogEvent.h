#pragma once
// What a dialog's window hands to the dialog: one plain record per event, made from
// the window system's event by the layer, so that handlers never see the window
// system's types. The record names the kind and carries the part that kind fills in.

#include "platform/WinTypes.h"

enum class EventKind { PenDown, PenMove, PenUp, KeyDown, KeyUp, FocusChange, Paint, Command };

// Pen (left button) events: the buttons and modifiers held (MK_*), and the position in
// client pixels.
struct PenEvent {
    UINT flags = 0;
    CPoint point;
};

// Virtual key codes. Digits and letters are their upper-case character ('0', 'A').
inline constexpr UINT VK_BACK = 0x08;
inline constexpr UINT VK_TAB = 0x09;  // Shift+Tab is VK_TAB with shift set
inline constexpr UINT VK_RETURN = 0x0D;
inline constexpr UINT VK_SHIFT = 0x10;
inline constexpr UINT VK_CONTROL = 0x11;
inline constexpr UINT VK_MENU = 0x12;  // Alt
inline constexpr UINT VK_ESCAPE = 0x1B;
inline constexpr UINT VK_SPACE = 0x20;
inline constexpr UINT VK_PRIOR = 0x21;
inline constexpr UINT VK_NEXT = 0x22;
inline constexpr UINT VK_END = 0x23;
inline constexpr UINT VK_HOME = 0x24;
inline constexpr UINT VK_LEFT = 0x25;
inline constexpr UINT VK_UP = 0x26;
inline constexpr UINT VK_RIGHT = 0x27;
inline constexpr UINT VK_DOWN = 0x28;
inline constexpr UINT VK_INSERT = 0x2D;
inline constexpr UINT VK_DELETE = 0x2E;
inline constexpr UINT VK_F1 = 0x70;
inline constexpr UINT VK_F2 = 0x71;
inline constexpr UINT VK_F11 = 0x7A;

// A key going down or up. autoRepeat marks the presses (and, where the window system
// sends them, the releases) that holding a key down repeats, as far as the window
// system could tell; time is the window system's time of the event in milliseconds
// (0 when it gives none): an X server's repeated release and press share one.
struct KeyEvent {
    UINT key = 0;
    bool autoRepeat = false;
    bool shift = false;
    bool control = false;
    bool alt = false;
    unsigned long long time = 0;
};

// The window stops getting input it had, or gets it back. After any of the first three
// a pen held down may never see its release.
enum class FocusChange {
    Deactivated,  // another window became the active one
    Hidden,       // hidden or minimised
    GrabLost,     // the pointer went elsewhere: a modal window opened over this one, or the touch was cancelled
    Activated,
};

struct FocusEvent {
    FocusChange change = FocusChange::Activated;
};

struct DialogEvent {
    EventKind kind = EventKind::Paint;
    PenEvent pen;       // PenDown, PenMove, PenUp
    KeyEvent key;       // KeyDown, KeyUp
    FocusEvent focus;   // FocusChange
    int controlId = 0;  // Command: the button clicked

    static DialogEvent Pen(EventKind kind, UINT flags, CPoint point) { return {kind, {flags, point}, {}, {}, 0}; }
    static DialogEvent Key(EventKind kind, KeyEvent key) { return {kind, {}, key, {}, 0}; }
    static DialogEvent Focus(FocusChange change) { return {EventKind::FocusChange, {}, {}, {change}, 0}; }
    static DialogEvent Painting() { return {EventKind::Paint, {}, {}, {}, 0}; }
    static DialogEvent Command(int controlId) { return {EventKind::Command, {}, {}, {}, controlId}; }
};

// Whether the window system's own handling of the event is to follow the dialog's.
enum class EventOutcome { Taken, RunDefault };

// What a dialog's window needs of the dialog that owns it.
class DialogEventSink {
public:
    virtual EventOutcome Dispatch(const DialogEvent& event) = 0;
    // Closing the window ends in one of these: the caption's OK button in OnOK, the
    // close button of a dialog without one and Escape in OnCancel.
    virtual void OnOK() = 0;
    virtual void OnCancel() = 0;

protected:
    ~DialogEventSink() = default;
};
