/*
 * Queues test steps as zero-delay timers before a dialog's blocking loop starts, so that they run
 * inside that loop. A nested modal window is awaited by polling, which has to be armed before the
 * click that blocks on it. Controls are found by an id property and read back as text.
 */
#include "tests/support/DialogDriver.h"

#include "platform/CDialog.h"
#include "platform/DialogWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

int RunModal(CDialog& dialog, const std::function<void(QWidget* window)>& script) {
    // The captured references stay valid because DoModal below does not return while its loop is
    // running this.
    QTimer::singleShot(0, [&dialog, &script] {
        QWidget* window = dialog.Window();
        EXPECT_NE(window, nullptr) << "the dialog has no window";
        if (window == nullptr)
            return;
        // Focus and keyboard tests need the window active, as a user's would be.
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window, 2000)) << "the dialog never became active";
        script(window);
        // The script may have closed the window itself, so it is asked for again.
        if (dialog.Window() != nullptr && dialog.Window()->isVisible())
            dialog.Window()->close();
    });
    return dialog.DoModal();
}

void WhenModalOpens(const QWidget* current, std::function<void(QWidget* window)> action, int timeoutMs) {
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    // The function holds a pointer to itself to queue the next look. Each timer runs a copy, so
    // resetting this one does not destroy the code being run.
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [current, action = std::move(action), timer, timeoutMs, poll] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr && modal != current && modal->isVisible()) {
            action(modal);
            *poll = nullptr;  // breaks the cycle once done
            return;
        }
        if (timer->elapsed() > timeoutMs) {
            ADD_FAILURE() << "no modal window opened within " << timeoutMs << " ms";
            *poll = nullptr;
            return;
        }
        QTimer::singleShot(10, *poll);
    };
    QTimer::singleShot(0, *poll);
}

QWidget* ControlOf(QWidget* window, int id) {
    // An unset property also converts to 0, so the validity test keeps id 0 from matching an
    // untagged widget.
    for (QWidget* child : window->findChildren<QWidget*>())
        if (child->property(DialogWindow::IdProperty()).toInt() == id &&
            child->property(DialogWindow::IdProperty()).isValid())
            return child;
    return nullptr;
}

QString TextOf(QWidget* window, int id) {
    QWidget* control = ControlOf(window, id);
    if (auto* label = qobject_cast<QLabel*>(control))
        return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        return edit->text();
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        return button->text();
    // Also reached for a control of another kind.
    return QStringLiteral("<no control %1>").arg(id);
}
