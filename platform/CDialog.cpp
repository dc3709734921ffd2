/*
 * Runs a dialog modally around a DialogWindow that exists only within DoModal, and passes that
 * window's events to the derived dialog's handlers. The window pointer is the state the methods
 * share: it is null outside the modal run, and the calls that forward to the window then do
 * nothing or return an empty result. Events come in through Dispatch, whose outcome says whether
 * default handling is still due. OK leads through UpdateData and DoDataExchange to EndDialog,
 * whose result DoModal hands back.
 */
#include "platform/CDialog.h"

#include "platform/CDataExchange.h"
#include "platform/CWinApp.h"
#include "platform/DialogTemplate.h"
#include "platform/DialogWindow.h"
#include "platform/IconObject.h"
#include "platform/MessageBox.h"
#include "platform/StopSignals.h"

CDialog::CDialog(int id, CDialog* parentDialog) : templateId(id), parent(parentDialog) {}

CDialog::~CDialog() {
    // DoModal deletes its window before it returns, so a window still here means the
    // program is ending from inside the window's own modal run (Qt exits when its X
    // server goes away). It is left to the end of the process: deleting a window in
    // the middle of its event loop, after Qt's connection broke, crashes the program.
}

const EventTable& CDialog::GetEventTable() const {
    // With a count of 0 the loop in Dispatch never touches the null entries pointer.
    static const EventTable none{nullptr, 0};
    return none;
}

int CDialog::DoModal() {
    const DialogTemplate* dialogTemplate = FindDialogTemplate(templateId);
    // A second DoModal while the dialog runs also returns -1, so the window in use is never
    // overwritten and lost.
    if (dialogTemplate == nullptr || window != nullptr)
        return -1;
    // The program is closing for a signal: nobody is there to answer a new window.
    if (StopSignalReceived() != 0)
        return IDCANCEL;
    CDialog* over = parent;
    // The main window itself is left out, or it would be asked to run over itself.
    if (over == nullptr && AfxGetApp() != nullptr && AfxGetApp()->m_pMainWnd != this)
        over = AfxGetApp()->m_pMainWnd;

    window = new DialogWindow(*this, *dialogTemplate, over != nullptr ? over->window : nullptr);
    // Runs after window is set, because the control setters go through that pointer. An override
    // returning FALSE keeps the focus it chose, for example with FocusDlgItem.
    if (OnInitDialog())
        window->FocusFirstTabStop();
    const int result = window->RunModal();
    DialogWindow* closing = window;
    // Cleared before the delete, so a call that reaches this dialog during the window's
    // destruction finds no window.
    window = nullptr;
    delete closing;
    return result;
}

void CDialog::EndDialog(int result) {
    if (window != nullptr)
        window->Finish(result);
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return dx.Failed() ? FALSE : TRUE;
}

void CDialog::OnOK() {
    // A refused field leaves the dialog open with its window unchanged.
    if (UpdateData(TRUE))
        EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// Only sets a flag, which Dispatch reads once the handler returns. Called outside a handler it
// does not affect the next table handler, since Dispatch clears the flag first.
void CDialog::Default() { defaultAsked = true; }

void CDialog::OnLButtonDown(UINT, CPoint) { Default(); }

EventOutcome CDialog::Dispatch(const DialogEvent& event) {
    const EventTable& table = GetEventTable();
    for (std::size_t i = 0; i < table.count; ++i) {
        const EventEntry& entry = table.entries[i];
        // The control id counts for commands only, so of two entries for another kind the second
        // is never reached.
        if (entry.kind != event.kind || (event.kind == EventKind::Command && entry.controlId != event.controlId))
            continue;
        // A handler may run a modal loop that dispatches events of its own.
        const bool outer = defaultAsked;
        defaultAsked = false;
        EventOutcome outcome = entry.call(*this, event);
        // Overrides what the entry returned: a pen-down handler that calls OnLButtonDown ends as
        // RunDefault, although its entry returns Taken.
        if (defaultAsked)
            outcome = EventOutcome::RunDefault;
        // Put back so that a Default() made before a nested loop still counts for the outer
        // handler.
        defaultAsked = outer;
        return outcome;
    }
    // Reached only when no entry took the button. A table entry for IDOK therefore replaces OnOK,
    // and must call it or EndDialog if the dialog is to close.
    if (event.kind == EventKind::Command && event.controlId == IDOK) {
        OnOK();
        return EventOutcome::Taken;
    }
    if (event.kind == EventKind::Command && event.controlId == IDCANCEL) {
        OnCancel();
        return EventOutcome::Taken;
    }
    return EventOutcome::RunDefault;
}

BOOL CDialog::AddStatusLine(int id, int lines) {
    return window != nullptr && window->AddStatusLine(id, lines) != nullptr ? TRUE : FALSE;
}

void CDialog::CenterWindow() {
    if (window != nullptr)
        window->CenterOnScreen();
}

HICON CDialog::SetIcon(HICON icon, BOOL bigIcon) {
    if (window != nullptr && icon != nullptr)
        window->SetIconImage(icon->icon, bigIcon != FALSE);
    // Hands back the icon just given, not the one it replaced.
    return icon;
}

void CDialog::BeginPaint(PAINTSTRUCT* paint) {
    if (paint != nullptr)
        paint->fErase = FALSE;
}

void CDialog::EndPaint(const PAINTSTRUCT*) {}

int CDialog::MessageBox(const CString& text, const CString& caption, UINT type) {
    return ShowMessageBox(this, text, caption, type);
}

HDC CDialog::GetDC() { return window != nullptr ? CreateWindowDC(window->Surface()) : nullptr; }

HWND CDialog::GetSafeHwnd() const { return window != nullptr ? window->Handle() : nullptr; }

std::shared_ptr<WindowSurface> CDialog::ClientSurface() const {
    return window != nullptr ? window->Surface() : nullptr;
}

CString CDialog::GetDlgItemText(int id) const { return window != nullptr ? window->ControlText(id) : CString(); }

void CDialog::SetDlgItemText(int id, const CString& text) {
    if (window != nullptr)
        window->SetControlText(id, text);
}

void CDialog::FocusDlgItem(int id) {
    if (window != nullptr)
        window->FocusControl(id);
}

void CDialog::SetDlgItemRuns(int id, const std::vector<TextRun>& runs) {
    if (window != nullptr)
        window->SetControlRuns(id, runs);
}

void CDialog::SetDlgItemToolTip(int id, std::function<CString()> text) {
    if (window != nullptr)
        window->SetControlToolTip(id, std::move(text));
}

void CDialog::UpdateDlgItem(int id) {
    if (window != nullptr)
        window->RepaintControl(id);
}
