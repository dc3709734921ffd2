#include "platform/CDialog.h"

#include "platform/CDataExchange.h"
#include "platform/CWinApp.h"
#include "platform/DialogTemplate.h"
#include "platform/DialogWindow.h"
#include "platform/IconObject.h"
#include "platform/MessageBox.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

CDialog::CDialog(int id, CDialog* parentDialog) : templateId(id), parent(parentDialog) {}

CDialog::~CDialog() {
    delete window;
}

const EventTable& CDialog::GetEventTable() const {
    static const EventTable none{nullptr, 0};
    return none;
}

int CDialog::DoModal() {
    const DialogTemplate* dialogTemplate = FindDialogTemplate(templateId);
    if (dialogTemplate == nullptr || window != nullptr)
        return -1;
    CDialog* over = parent;
    if (over == nullptr && AfxGetApp() != nullptr && AfxGetApp()->m_pMainWnd != this)
        over = AfxGetApp()->m_pMainWnd;
    QWidget* parentWindow = over != nullptr ? over->window : nullptr;

    window = new DialogWindow(this, *dialogTemplate, parentWindow);
    window->setModal(true);
    if (OnInitDialog()) {
        for (QWidget* child : window->findChildren<QWidget*>()) {
            if (child->focusPolicy() & Qt::TabFocus) {
                child->setFocus();
                break;
            }
        }
    }
    const int result = window->exec();
    DialogWindow* closing = window;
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
    if (UpdateData(TRUE))
        EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialog::Default() {
    if (window != nullptr)
        window->DefaultHandling();
}

void CDialog::OnLButtonDown(UINT, CPoint) {
    Default();
}

BOOL CDialog::Dispatch(EventKind kind, int controlId, UINT flags, CPoint point) {
    const EventTable& table = GetEventTable();
    for (std::size_t i = 0; i < table.count; ++i) {
        const EventEntry& entry = table.entries[i];
        if (entry.kind != kind || (kind == EventKind::ButtonClicked && entry.controlId != controlId))
            continue;
        if (entry.penHandler != nullptr)
            (this->*entry.penHandler)(flags, point);
        else
            (this->*entry.commandHandler)();
        return TRUE;
    }
    // The standard buttons close the dialog when the table does not take them.
    if (kind == EventKind::ButtonClicked && controlId == IDOK) {
        OnOK();
        return TRUE;
    }
    if (kind == EventKind::ButtonClicked && controlId == IDCANCEL) {
        OnCancel();
        return TRUE;
    }
    return FALSE;
}

void CDialog::CenterWindow() {
    if (window == nullptr)
        return;
    const QScreen* screen = window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

HICON CDialog::SetIcon(HICON icon, BOOL bigIcon) {
    if (window != nullptr && icon != nullptr)
        window->SetIconImage(icon->icon, bigIcon != FALSE);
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

HDC CDialog::GetDC() {
    return window != nullptr ? CreateWindowDC(window->Surface()) : nullptr;
}

HWND CDialog::GetSafeHwnd() const {
    return window;
}

std::shared_ptr<WindowSurface> CDialog::ClientSurface() const {
    return window != nullptr ? window->Surface() : nullptr;
}

CString CDialog::GetDlgItemText(int id) const {
    QWidget* control = window != nullptr ? window->Control(id) : nullptr;
    QString text;
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        text = edit->text();
    else if (auto* label = qobject_cast<QLabel*>(control))
        text = label->text();
    else if (auto* button = qobject_cast<QPushButton*>(control))
        text = button->text();
    return CString(std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())));
}

void CDialog::SetDlgItemText(int id, const CString& value) {
    QWidget* control = window != nullptr ? window->Control(id) : nullptr;
    const QString text = QString::fromUtf16(value.c_str(), value.GetLength());
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(text);
    else if (auto* button = qobject_cast<QPushButton*>(control))
        button->setText(text);
}

void CDialog::FocusDlgItem(int id) {
    QWidget* control = window != nullptr ? window->Control(id) : nullptr;
    if (control == nullptr)
        return;
    control->setFocus();
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->selectAll();
}
