// The one event path: Qt's events become records, and records reach the dialog's
// table before the control that has the focus.
#include "platform/CDialog.h"
#include "platform/EventRecord.h"
#include "platform/MessageBox.h"
#include "res/ResourceIds.h"
#include "tests/support/DialogDriver.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

namespace {

// The button is the one that caused the event and held is the state after it, so a release names
// the left button yet holds none. Local and global position are the same point, which the records
// must carry back.
QMouseEvent Mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held,
                  Qt::KeyboardModifiers modifiers = {}) {
    return QMouseEvent(type, QPointF(17, 205), QPointF(17, 205), button, held, modifiers);
}

TEST(EventRecord, PenEventsAreTheLeftButtonAndEveryMove) {
    const struct {
        const char* name;
        QMouseEvent event;
        bool made;
        EventKind kind;
        UINT flags;
    } rows[] = {
        {"left press", Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton), true, EventKind::PenDown,
         MK_LBUTTON},
        {"left release", Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton), true, EventKind::PenUp, 0},
        {"move, nothing held", Mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton), true, EventKind::PenMove, 0},
        {"move with shift and both buttons",
         Mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton | Qt::RightButton,
               Qt::ShiftModifier | Qt::ControlModifier),
         true, EventKind::PenMove, MK_LBUTTON | MK_RBUTTON | MK_SHIFT | MK_CONTROL},
        {"right press", Mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton), false, {}, 0},
        {"right release", Mouse(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton), false, {}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<DialogEvent> record = RecordOf(row.event, Qt::WindowNoState);
        // Asserting here stops the test before an empty optional could be dereferenced; rows that
        // expect no record then skip the field checks.
        ASSERT_EQ(record.has_value(), row.made);
        if (!row.made)
            continue;
        EXPECT_EQ(record->kind, row.kind);
        // The flags follow the buttons held and not the one that changed, so the left release
        // expects 0 while the left press expects MK_LBUTTON.
        EXPECT_EQ(record->pen.flags, row.flags);
        EXPECT_EQ(record->pen.point.x, 17);
        EXPECT_EQ(record->pen.point.y, 205);
    }
}

// The fields of the expected key run code, repeat, shift, control, alt, so {'W', false, false,
// true, true} means control and alt without shift or repeat. Two rows fold Qt's separate keys
// together: Backtab becomes VK_TAB with shift, and the keypad's Enter becomes VK_RETURN.
TEST(EventRecord, KeysCarryTheirCodeRepeatAndModifiers) {
    const struct {
        const char* name;
        QKeyEvent event;
        EventKind kind;
        KeyEvent key;
    } rows[] = {
        {"left arrow", QKeyEvent(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier), EventKind::KeyDown, {VK_LEFT}},
        {"up arrow released", QKeyEvent(QEvent::KeyRelease, Qt::Key_Up, Qt::NoModifier), EventKind::KeyUp, {VK_UP}},
        {"held down arrow repeats",
         QKeyEvent(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), true),
         EventKind::KeyDown,
         {VK_DOWN, true}},
        {"shift right",
         QKeyEvent(QEvent::KeyPress, Qt::Key_Right, Qt::ShiftModifier),
         EventKind::KeyDown,
         {VK_RIGHT, false, true}},
        {"control alt w",
         QKeyEvent(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier | Qt::AltModifier),
         EventKind::KeyDown,
         {'W', false, false, true, true}},
        {"digit", QKeyEvent(QEvent::KeyPress, Qt::Key_7, Qt::NoModifier), EventKind::KeyDown, {'7'}},
        {"shift tab",
         QKeyEvent(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier),
         EventKind::KeyDown,
         {VK_TAB, false, true}},
        {"keypad enter",
         QKeyEvent(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier),
         EventKind::KeyDown,
         {VK_RETURN}},
        {"space", QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier), EventKind::KeyDown, {VK_SPACE}},
        {"escape", QKeyEvent(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier), EventKind::KeyUp, {VK_ESCAPE}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<DialogEvent> record = RecordOf(row.event, Qt::WindowNoState);
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->kind, row.kind);
        EXPECT_EQ(record->key.key, row.key.key);
        EXPECT_EQ(record->key.autoRepeat, row.key.autoRepeat);
        EXPECT_EQ(record->key.shift, row.key.shift);
        EXPECT_EQ(record->key.control, row.key.control);
        EXPECT_EQ(record->key.alt, row.key.alt);
    }
    // The window system's time goes with the key: an X server's repeat pair shares one.
    QKeyEvent timed(QEvent::KeyRelease, Qt::Key_Up, Qt::NoModifier);
    // The value is above 2147483647 but fits 32 unsigned bits, so a time stored as a signed 32-bit
    // number would not compare equal.
    timed.setTimestamp(4000000123u);
    EXPECT_EQ(RecordOf(timed, Qt::WindowNoState)->key.time, 4000000123u);
    // A key without a code here makes no record, so it keeps Qt's handling.
    EXPECT_FALSE(RecordOf(QKeyEvent(QEvent::KeyPress, Qt::Key_F35, Qt::NoModifier), Qt::WindowNoState).has_value());
    // Zero stands for a key without a code.
    EXPECT_EQ(VirtualKeyOf(Qt::Key_Exclam), 0u);
    EXPECT_EQ(VirtualKeyOf(Qt::Key_Shift), VK_SHIFT);
}

TEST(EventRecord, LosingTheWindowsInputIsAFocusChange) {
    const struct {
        const char* name;
        QEvent::Type type;
        Qt::WindowStates state;
        bool made;
        FocusChange change;
    } rows[] = {
        {"deactivated", QEvent::WindowDeactivate, Qt::WindowNoState, true, FocusChange::Deactivated},
        {"activated", QEvent::WindowActivate, Qt::WindowNoState, true, FocusChange::Activated},
        {"hidden", QEvent::Hide, Qt::WindowNoState, true, FocusChange::Hidden},
        {"minimised", QEvent::WindowStateChange, Qt::WindowMinimized, true, FocusChange::Hidden},
        {"maximised", QEvent::WindowStateChange, Qt::WindowMaximized, false, {}},
        {"blocked by a modal window", QEvent::WindowBlocked, Qt::WindowNoState, true, FocusChange::GrabLost},
        {"mouse grab taken", QEvent::UngrabMouse, Qt::WindowNoState, true, FocusChange::GrabLost},
        {"touch cancelled", QEvent::TouchCancel, Qt::WindowNoState, true, FocusChange::GrabLost},
        {"shown", QEvent::Show, Qt::WindowNoState, false, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Minimising and maximising arrive as the same event type, so only the state passed
        // alongside can tell them apart: minimised yields Hidden, maximised yields no record.
        const std::optional<DialogEvent> record = RecordOf(QEvent(row.type), row.state);
        ASSERT_EQ(record.has_value(), row.made);
        if (row.made) {
            EXPECT_EQ(record->kind, EventKind::FocusChange);
            EXPECT_EQ(record->focus.change, row.change);
        }
    }
}

// The console's template with a table that takes the left arrow and records every
// key and focus change.
class KeyDialog : public CDialog {
public:
    KeyDialog() : CDialog(IDD_CONSOLE) {}
    // The return value decides who gets the key: TRUE for the left arrow keeps it from the focused
    // control, FALSE lets it go on there.
    BOOL OnKeyDown(const KeyEvent& key) {
        downs.push_back(key.key);
        return key.key == VK_LEFT;
    }
    // Releases are recorded but never taken, the left arrow's included.
    BOOL OnKeyUp(const KeyEvent& key) {
        ups.push_back(key.key);
        return FALSE;
    }
    void OnFocusChange(FocusChange change) { changes.push_back(change); }
    void OnComOn() { ++clicks; }

    std::vector<UINT> downs, ups;
    std::vector<FocusChange> changes;
    int clicks = 0;

protected:
    // Both the entries and the table are static because the caller receives a reference that has
    // to outlive this call.
    const EventTable& GetEventTable() const override {
        static const EventEntry entries[] = {
            OnKeyDownEntry(&KeyDialog::OnKeyDown),
            OnKeyUpEntry(&KeyDialog::OnKeyUp),
            OnFocusChangeEntry(&KeyDialog::OnFocusChange),
            OnButtonClickedEntry(IDC_COM_ON, &KeyDialog::OnComOn),
        };
        static const EventTable table{entries, std::size(entries)};
        return table;
    }
};

TEST(DialogKeys, ReachTheTableBeforeTheFocusedButton) {
    KeyDialog dialog;
    // The lambda runs while the dialog is open, and its fatal assertions leave only the lambda,
    // not the test around it.
    RunModal(dialog, [&dialog](QWidget* window) {
        QWidget* comOn = ControlOf(window, IDC_COM_ON);
        comOn->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), comOn);

        // Taken by the table: the button would have moved the focus on.
        QTest::keyClick(comOn, Qt::Key_Left);
        // A key click is a press followed by a release, so each list gains one entry.
        EXPECT_EQ(dialog.downs, std::vector<UINT>{VK_LEFT});
        EXPECT_EQ(dialog.ups, std::vector<UINT>{VK_LEFT});
        EXPECT_EQ(QApplication::focusWidget(), comOn);

        // Seen, declined: the keys keep their dialog meanings.
        QTest::keyClick(comOn, Qt::Key_Space);
        // The space reached the button after the table declined it, and the button's click came
        // back through the table's IDC_COM_ON entry.
        EXPECT_EQ(dialog.clicks, 1);
        QTest::keyClick(comOn, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), ControlOf(window, IDC_COM_OFF));
        // This arrow is declined, unlike the left one, so it moves the focus away from the button.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        EXPECT_NE(QApplication::focusWidget(), ControlOf(window, IDC_COM_OFF));
        // One entry per press: a key offered to the table and then passed on to the control is not
        // recorded a second time.
        EXPECT_EQ(dialog.downs, (std::vector<UINT>{VK_LEFT, VK_SPACE, VK_TAB, VK_RIGHT}));
    });
}

TEST(DialogKeys, ReachTheTableOnceWithoutAFocusedControl) {
    KeyDialog dialog;
    RunModal(dialog, [&dialog](QWidget* window) {
        // Clearing the focus leaves the window itself as the receiver, a different route from the
        // one through a focused button.
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();
        QTest::keyClick(window, Qt::Key_Up);
        EXPECT_EQ(dialog.downs, std::vector<UINT>{VK_UP});
        EXPECT_EQ(dialog.ups, std::vector<UINT>{VK_UP});
    });
}

TEST(DialogKeys, EscapeOnAButtonIsSeenOnceAndCloses) {
    KeyDialog dialog;
    const int result = RunModal(dialog, [&dialog](QWidget* window) {
        QWidget* comOn = ControlOf(window, IDC_COM_ON);
        comOn->setFocus();
        // The button passes Escape on to the window, which must not offer it twice.
        QTest::keyPress(comOn, Qt::Key_Escape);
        // A second entry here would mean that the window had offered the table a key it had
        // already declined at the button.
        EXPECT_EQ(dialog.downs, std::vector<UINT>{VK_ESCAPE});
        EXPECT_FALSE(window->isVisible());
    });
    // Escape must end the modal run with the cancel result, not merely hide the window.
    EXPECT_EQ(result, IDCANCEL);
}

TEST(DialogFocus, TheTableHearsOfEveryLossOfInput) {
    KeyDialog dialog;
    RunModal(dialog, [&dialog](QWidget* window) {
        ASSERT_FALSE(dialog.changes.empty());
        // Opening the dialog already recorded changes, the activation last. Clearing the list
        // after each stage lets the next one look at its own changes only.
        EXPECT_EQ(dialog.changes.back(), FocusChange::Activated);
        dialog.changes.clear();

        QWidget other;
        other.show();
        other.activateWindow();
        // Activation passes through the window system and is not immediate, so the test waits for
        // it before reading the list.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other, 2000));
        EXPECT_EQ(dialog.changes, std::vector<FocusChange>{FocusChange::Deactivated});
        other.close();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, 2000));
        // This drops the Activated record from returning to the dialog, so the next front entry
        // comes from the message box.
        dialog.changes.clear();

        // The closer has to be set up first, because MessageBox does not return until the box is
        // closed.
        WhenModalOpens(window, [](QWidget* box) { box->close(); });
        dialog.MessageBox(u"text", u"caption");
        ASSERT_FALSE(dialog.changes.empty());
        // Being blocked by the modal box must be the first thing reported; other changes may
        // follow, so only the front is compared.
        EXPECT_EQ(dialog.changes.front(), FocusChange::GrabLost);
        dialog.changes.clear();

        window->showMinimized();
        // Handles the events still pending after minimising before the list is read.
        QApplication::processEvents();
        ASSERT_FALSE(dialog.changes.empty());
        EXPECT_EQ(dialog.changes.front(), FocusChange::Hidden);
        window->showNormal();
        // Cleared after the window is shown again, so that a Hidden found after the run cannot be
        // the one from minimising.
        dialog.changes.clear();
    });
    // Ending the modal run hides the window.
    ASSERT_FALSE(dialog.changes.empty());
    // The dialog object outlives its modal run, so its list can still be read. Only the last entry
    // is compared, as other changes may come before the hiding.
    EXPECT_EQ(dialog.changes.back(), FocusChange::Hidden);
}

}  // namespace
