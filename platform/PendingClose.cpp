#include "platform/PendingClose.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QWindow>

#include <utility>

void PendingClose::TakeQueued(QWindow* window) {
    if (window == nullptr)
        return;
    window->installEventFilter(this);
    // Runs the events, asks the window system for everything it still holds, and runs those.
    QGuiApplication::sync();
    window->removeEventFilter(this);
}

PendingClose::Kind PendingClose::Take() { return std::exchange(kind, Kind::None); }

bool PendingClose::eventFilter(QObject*, QEvent* event) {
    if (event->type() == QEvent::Close) {
        kind = Kind::Close;
        return true;
    }
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        kind == Kind::None)
        kind = Kind::Cancel;
    // Keys, the pen, the wheel and touches: held back, as the box would hold them back.
    return event->isInputEvent();
}
