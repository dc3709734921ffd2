#pragma once
// The dialog base: a window built from a template of res/ and run modally. A derived
// dialog declares an event table (pen down, move and up, key down and up, focus
// changes, paint, button clicked) whose first matching entry takes each event; an
// event without an entry gets the window system's default handling. Nothing here
// creates a window before DoModal.

#include "platform/CString.h"
#include "platform/DialogControls.h"
#include "platform/DialogEvent.h"
#include "platform/Gdi.h"
#include "platform/TextRun.h"
#include "platform/WinTypes.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class CDataExchange;
class DialogWindow;
class WindowSurface;
struct IconObject;
using HICON = IconObject*;

class CDialog;

// One entry of an event table: the kind (and, for a command, the button) it takes, and
// the call of the dialog's handler. Made by the On...Entry functions below.
struct EventEntry {
    EventKind kind;
    int controlId;  // for Command
    std::function<EventOutcome(CDialog& dialog, const DialogEvent& event)> call;
};

struct EventTable {
    const EventEntry* entries;
    std::size_t count;
};

// Entries of a derived dialog D's table. Pen, command and paint handlers take the
// event; one that wants the default handling too calls Default(). A key handler
// returns TRUE when it took the key and FALSE to leave it its dialog meaning (Tab moves
// the focus, Space presses the focused button, Escape closes). Focus handlers are told
// of the change; the window's own handling of it happens either way.
template <class D>
EventEntry OnPenMoveEntry(void (D::*handler)(UINT flags, CPoint point));
template <class D>
EventEntry OnPenUpEntry(void (D::*handler)(UINT flags, CPoint point));
template <class D>
EventEntry OnPenDownEntry(void (D::*handler)(UINT flags, CPoint point));
template <class D>
EventEntry OnKeyDownEntry(BOOL (D::*handler)(const KeyEvent& key));
template <class D>
EventEntry OnKeyUpEntry(BOOL (D::*handler)(const KeyEvent& key));
template <class D>
EventEntry OnFocusChangeEntry(void (D::*handler)(FocusChange change));
template <class D>
EventEntry OnButtonClickedEntry(int id, void (D::*handler)());
template <class D>
EventEntry OnPaintEntry(void (D::*handler)());

struct PAINTSTRUCT {
    BOOL fErase;
};

class CDialog : public DialogControls, private DialogEventSink {
public:
    // A null parent runs the dialog over the application's main window, if any.
    explicit CDialog(int templateId, CDialog* parent = nullptr);
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;
    virtual ~CDialog();

    // Builds the window, initialises it and runs it until it closes. Returns the
    // result given to EndDialog, or -1 when the template is unknown.
    int DoModal();
    void EndDialog(int result);

    // Base initialisation: pushes the members into the controls; returns TRUE so the
    // first tab stop gets the focus.
    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(CDataExchange* dx);
    // TRUE: take the controls into the members (refusal possible); FALSE: push the
    // members into the controls. Returns FALSE when a field was refused.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    // OK takes the controls in and closes when nothing was refused; Cancel just closes.
    void OnOK() override;
    void OnCancel() override;

    // Asks for the default handling of the event now being dispatched, once the
    // handler returns.
    void Default();
    // The dialog base's own pen-down handling.
    void OnLButtonDown(UINT flags, CPoint point);

    void CenterWindow();
    // Adds a static text control of its own id along the bottom of the window, below
    // every control of the template: the window grows by `lines` lines of the dialog's
    // font and nothing of the template moves. Runs that do not fit on a line go on at
    // the next (SetDlgItemRuns). Only while the dialog runs; FALSE otherwise.
    BOOL AddStatusLine(int id, int lines = 1);
    HICON SetIcon(HICON icon, BOOL bigIcon);
    void BeginPaint(PAINTSTRUCT* paint);
    void EndPaint(const PAINTSTRUCT* paint);
    int MessageBox(const CString& text, const CString& caption, UINT type = MB_OK);

    // A drawing context for the client area, drawing on its surface from any thread.
    // It is never given back and stays harmless once the window is gone.
    HDC GetDC();
    HWND GetSafeHwnd() const override;

    // For tests, which draw as a camera would: the pixels of the client area; none
    // before the window exists. They outlive the window.
    std::shared_ptr<WindowSurface> ClientSurface() const;

    CString GetDlgItemText(int id) const override;
    void SetDlgItemText(int id, const CString& text) override;
    void FocusDlgItem(int id) override;
    // A static text control's text in pieces, alert ones in the window's alert colour;
    // its text is then the pieces joined.
    void SetDlgItemRuns(int id, const std::vector<TextRun>& runs);
    // The control's tooltip: text is asked each time the tooltip is about to show, so
    // it tells what holds then. An empty text shows none.
    void SetDlgItemToolTip(int id, std::function<CString()> text);
    // Draws the control on the screen now, within the handler now running: for a text
    // that must be seen while the handler then waits.
    void UpdateDlgItem(int id);

    // For tests, which drive the window's own events: the window while the dialog runs,
    // else none.
    DialogWindow* Window() const { return window; }

protected:
    virtual const EventTable& GetEventTable() const;

private:
    // Runs the first entry of the table that takes the event; the standard buttons
    // close the dialog when no entry takes them.
    EventOutcome Dispatch(const DialogEvent& event) override;

    int templateId;
    CDialog* parent;
    DialogWindow* window = nullptr;
    bool defaultAsked = false;  // by the handler now running
};

template <class D>
EventEntry OnPenMoveEntry(void (D::*handler)(UINT, CPoint)) {
    return {EventKind::PenMove, 0, [handler](CDialog& d, const DialogEvent& e) {
                (static_cast<D&>(d).*handler)(e.pen.flags, e.pen.point);
                return EventOutcome::Taken;
            }};
}
template <class D>
EventEntry OnPenUpEntry(void (D::*handler)(UINT, CPoint)) {
    return {EventKind::PenUp, 0, [handler](CDialog& d, const DialogEvent& e) {
                (static_cast<D&>(d).*handler)(e.pen.flags, e.pen.point);
                return EventOutcome::Taken;
            }};
}
template <class D>
EventEntry OnPenDownEntry(void (D::*handler)(UINT, CPoint)) {
    return {EventKind::PenDown, 0, [handler](CDialog& d, const DialogEvent& e) {
                (static_cast<D&>(d).*handler)(e.pen.flags, e.pen.point);
                return EventOutcome::Taken;
            }};
}
template <class D>
EventEntry OnKeyDownEntry(BOOL (D::*handler)(const KeyEvent&)) {
    return {EventKind::KeyDown, 0, [handler](CDialog& d, const DialogEvent& e) {
                return (static_cast<D&>(d).*handler)(e.key) ? EventOutcome::Taken : EventOutcome::RunDefault;
            }};
}
template <class D>
EventEntry OnKeyUpEntry(BOOL (D::*handler)(const KeyEvent&)) {
    return {EventKind::KeyUp, 0, [handler](CDialog& d, const DialogEvent& e) {
                return (static_cast<D&>(d).*handler)(e.key) ? EventOutcome::Taken : EventOutcome::RunDefault;
            }};
}
template <class D>
EventEntry OnFocusChangeEntry(void (D::*handler)(FocusChange)) {
    return {EventKind::FocusChange, 0, [handler](CDialog& d, const DialogEvent& e) {
                (static_cast<D&>(d).*handler)(e.focus.change);
                return EventOutcome::RunDefault;
            }};
}
template <class D>
EventEntry OnButtonClickedEntry(int id, void (D::*handler)()) {
    return {EventKind::Command, id, [handler](CDialog& d, const DialogEvent&) {
                (static_cast<D&>(d).*handler)();
                return EventOutcome::Taken;
            }};
}
template <class D>
EventEntry OnPaintEntry(void (D::*handler)()) {
    return {EventKind::Paint, 0, [handler](CDialog& d, const DialogEvent&) {
                (static_cast<D&>(d).*handler)();
                return EventOutcome::Taken;
            }};
}
