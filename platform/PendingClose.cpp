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

PendingClose::Kind PendingClose::Take() {
    return std::exchange(kind, Kind::None);
}

bool PendingClose::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
    case QEvent::Close:
        kind = Kind::Close;
        return true;
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && kind == Kind::None)
            kind = Kind::Cancel;
        return true;
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}
