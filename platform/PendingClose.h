#pragma once
// A close asked for while a window was busy. The user's close (the close button, or
// Escape) reaches the program only when it next looks at its events; if a message box
// opens over the window first, the box blocks the window and the request is dropped,
// so the user had to ask twice. Before such a box, the window's queued events are run
// with this filter on it: input is held back, as the box would hold it back, and a
// close request is kept, for the window to carry out once the busy handler is done.

#include <QObject>

class QWindow;

class PendingClose : public QObject {
public:
    enum class Kind { None, Close, Cancel };

    // Runs what the window system has queued, catching close requests meant for window.
    void TakeQueued(QWindow* window);
    // The request caught, once; None when there is none.
    Kind Take();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Kind kind = Kind::None;
};
