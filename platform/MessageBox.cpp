#include "platform/MessageBox.h"

#include "platform/DialogWindow.h"
#include "platform/StopSignals.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>

#include <algorithm>

namespace {

MessageBoxHook& Hook() {
    static MessageBoxHook hook;
    return hook;
}

// Qt sizes a box for its text and for its caption in the plain title font, so a short
// text gives a box whose caption a window manager cuts: it draws the caption bold,
// often larger than the body text, beside the window's icon and up to three buttons.
// The box is made at least as wide as that caption in a bold title font a quarter
// larger, plus four squares of one and a half lines for the icon and buttons and a
// line of room at each end; never wider than the screen.
int CaptionBarWidth(const QString& caption, const QWidget& box) {
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 1.25);
    else
        font.setPixelSize(font.pixelSize() * 5 / 4);
    const QFontMetrics metrics(font, &box);
    const int width = metrics.horizontalAdvance(caption) + 8 * metrics.height();
    const QScreen* screen = box.screen();
    return screen != nullptr ? std::min(width, screen->availableGeometry().width()) : width;
}

// A spacer across the text's row holds the box's layout that wide; it shares the row
// with the text and has no height, so the box grows in width only.
void WidenForCaption(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (grid == nullptr)
        return;
    const QMargins margins = grid->contentsMargins();
    const int inner = CaptionBarWidth(box.windowTitle(), box) - margins.left() - margins.right();
    grid->addItem(new QSpacerItem(std::max(inner, 0), 0, QSizePolicy::Minimum, QSizePolicy::Fixed), 0, 0, 1,
                  grid->columnCount());
}

}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) { Hook() = std::move(hook); }

int ShowMessageBox(const DialogControls* owner, const CString& text, const CString& caption, UINT type) {
    if (Hook())
        return Hook()(text, caption, type);
    // A window handle is the QWidget of the window.
    QWidget* over = owner != nullptr ? static_cast<QWidget*>(owner->GetSafeHwnd()) : nullptr;
    // The box blocks its window: a close asked for while the caller was busy is kept first.
    if (auto* window = qobject_cast<DialogWindow*>(over))
        window->TakeQueuedCloseRequest();
    // The program is closing for a signal (perhaps taken just now): nobody answers a box.
    if (StopSignalReceived() != 0)
        return IDOK;
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf16(caption.c_str(), caption.GetLength()),
                    QString::fromUtf16(text.c_str(), text.GetLength()), QMessageBox::Ok, over);
    box.setWindowModality(over != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    WidenForCaption(box);
    box.exec();
    return IDOK;
}
