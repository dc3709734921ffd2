#pragma once
// The part of a running dialog that data exchange and message boxes need: the texts of
// its controls, the focus, and the window that boxes open over. Kept this narrow so
// that neither depends on the dialog base itself.

#include "platform/CString.h"

using HWND = void*;

class DialogControls {
public:
    virtual CString GetDlgItemText(int id) const = 0;
    virtual void SetDlgItemText(int id, const CString& text) = 0;
    // Gives the control the focus; an edit control's text is selected, ready to retype.
    virtual void FocusDlgItem(int id) = 0;
    // The dialog's window while it runs, else none.
    virtual HWND GetSafeHwnd() const = 0;

protected:
    ~DialogControls() = default;
};
