#include "platform/MessageBox.h"

#include <QMessageBox>

namespace {
MessageBoxHook& Hook() {
    static MessageBoxHook hook;
    return hook;
}
}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) {
    Hook() = std::move(hook);
}

int ShowMessageBox(const DialogControls* owner, const CString& text, const CString& caption, UINT type) {
    if (Hook())
        return Hook()(text, caption, type);
    // A window handle is the QWidget of the window.
    QWidget* over = owner != nullptr ? static_cast<QWidget*>(owner->GetSafeHwnd()) : nullptr;
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf16(caption.c_str(), caption.GetLength()),
                    QString::fromUtf16(text.c_str(), text.GetLength()), QMessageBox::Ok, over);
    box.setWindowModality(over != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    box.exec();
    return IDOK;
}
