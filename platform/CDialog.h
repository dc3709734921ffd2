#pragma once
// The dialog base: a window built from a template of res/ and run modally. A derived
// dialog declares an event table (pen down, pen move, pen up, button clicked, paint)
// whose handlers the layer calls in the table's order; events without an entry get
// the default handling. Nothing here creates a window before DoModal.

#include "platform/CString.h"
#include "platform/Gdi.h"
#include "platform/WinTypes.h"

#include <cstddef>
#include <memory>

class CDataExchange;
class DialogWindow;
class WindowSurface;
struct IconObject;
using HICON = IconObject*;

enum class EventKind { PenMove, PenUp, PenDown, ButtonClicked, Paint };

class CDialog;
using PenHandler = void (CDialog::*)(UINT flags, CPoint point);
using CommandHandler = void (CDialog::*)();

struct EventEntry {
    EventKind kind;
    int controlId;  // for ButtonClicked
    PenHandler penHandler;
    CommandHandler commandHandler;
};

struct EventTable {
    const EventEntry* entries;
    std::size_t count;
};

// Entries of a derived dialog's table.
template <class D> EventEntry OnPenMoveEntry(void (D::*handler)(UINT, CPoint)) {
    return {EventKind::PenMove, 0, static_cast<PenHandler>(handler), nullptr};
}
template <class D> EventEntry OnPenUpEntry(void (D::*handler)(UINT, CPoint)) {
    return {EventKind::PenUp, 0, static_cast<PenHandler>(handler), nullptr};
}
template <class D> EventEntry OnPenDownEntry(void (D::*handler)(UINT, CPoint)) {
    return {EventKind::PenDown, 0, static_cast<PenHandler>(handler), nullptr};
}
template <class D> EventEntry OnButtonClickedEntry(int id, void (D::*handler)()) {
    return {EventKind::ButtonClicked, id, nullptr, static_cast<CommandHandler>(handler)};
}
template <class D> EventEntry OnPaintEntry(void (D::*handler)()) {
    return {EventKind::Paint, 0, nullptr, static_cast<CommandHandler>(handler)};
}

struct PAINTSTRUCT {
    BOOL fErase;
};

class CDialog {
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
    virtual void OnOK();
    virtual void OnCancel();

    // The default handling of the event now being dispatched.
    void Default();
    // The dialog base's own pen-down handling.
    void OnLButtonDown(UINT flags, CPoint point);

    void CenterWindow();
    HICON SetIcon(HICON icon, BOOL bigIcon);
    void BeginPaint(PAINTSTRUCT* paint);
    void EndPaint(const PAINTSTRUCT* paint);
    int MessageBox(const CString& text, const CString& caption, UINT type = MB_OK);

    // A drawing context for the client area, drawing on its surface from any thread.
    // It is never given back and stays harmless once the window is gone.
    HDC GetDC();
    // The window as a handle; none before it exists.
    HWND GetSafeHwnd() const;

    // The pixels of the client area, shared with whoever draws on them; none before
    // the window exists. They outlive the window.
    std::shared_ptr<WindowSurface> ClientSurface() const;

    // Texts of controls, for data exchange.
    CString GetDlgItemText(int id) const;
    void SetDlgItemText(int id, const CString& text);
    void FocusDlgItem(int id);

    int TemplateId() const { return templateId; }
    // The window while the dialog runs, else none. For the layer and for tests.
    DialogWindow* Window() const { return window; }

    // Called by the window: runs the table's handler of an event, or the default.
    BOOL Dispatch(EventKind kind, int controlId, UINT flags, CPoint point);

protected:
    virtual const EventTable& GetEventTable() const;

private:
    friend class DialogWindow;
    int templateId;
    CDialog* parent;
    DialogWindow* window = nullptr;
};
