#include "platform/MessageBox.h"

#include "platform/CDialog.h"
#include "platform/DialogWindow.h"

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

int ShowMessageBox(CDialog* owner, const CString& text, const CString& caption, UINT type) {
    if (Hook())
        return Hook()(text, caption, type);
    QWidget* over = owner != nullptr ? owner->Window() : nullptr;
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf16(caption.c_str(), caption.GetLength()),
                    QString::fromUtf16(text.c_str(), text.GetLength()), QMessageBox::Ok, over);
    box.setWindowModality(over != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    box.exec();
    return IDOK;
}
