/*
 * Checks the link settings dialog as a carrier of four values: they go in through the setters,
 * appear in the edits, are changed there, and come back through the getters. RunModal hands the
 * live window to a lambda that types and clicks; the getters are read after the run. OK is what
 * moves the edits into the dialog object, and it does so once the ports read as whole numbers;
 * closing the window drops them. The last two tests compare focus order, logo, texts and places
 * with the template.
 */
#include "app/LinkSettingsDialog.h"
#include "platform/DialogTemplate.h"
#include "platform/MessageBox.h"
#include "res/ResourceIds.h"
#include "platform/DialogWindow.h"
#include "tests/support/DialogDriver.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Gives null both when the control is absent and when it is not a line edit, as qobject_cast does.
QLineEdit* Edit(QWidget* window, int id) { return qobject_cast<QLineEdit*>(ControlOf(window, id)); }

void Type(QWidget* window, int id, const QString& text) {
    QLineEdit* edit = Edit(window, id);
    // Leaves this helper alone on failure; the calling test goes on with its next step.
    ASSERT_NE(edit, nullptr) << id;
    edit->clear();
    edit->setFocus();
    // Typed as keys where the test helpers can; other characters are set directly.
    bool ascii = true;
    // An empty text keeps the flag true and sends no keys, so the field stays cleared. One
    // character from 0x80 up, such as U+00F6, switches the whole text to setText.
    for (QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        QTest::keyClicks(edit, text);
    else
        edit->setText(text);
}

void Fill(LinkSettingsDialog& dialog) {
    dialog.SetCameraHost(u"127.0.0.1");
    dialog.SetCameraPort(80);
    dialog.SetRobotHost(u"robot.local");
    dialog.SetRobotPort(15000);
}

TEST(LinkSettingsDialog, ShowsTheFourValuesAndTakesEditsAtOk) {
    LinkSettingsDialog dialog;
    Fill(dialog);
    const int result = RunModal(dialog, [](QWidget* window) {
        EXPECT_EQ(window->windowTitle(), "Set Robot");
        EXPECT_EQ(TextOf(window, IDC_CAMERA_HOST), "127.0.0.1");
        EXPECT_EQ(TextOf(window, IDC_CAMERA_PORT), "80");
        EXPECT_EQ(TextOf(window, IDC_ROBOT_HOST), "robot.local");
        EXPECT_EQ(TextOf(window, IDC_ROBOT_PORT), "15000");
        Type(window, IDC_CAMERA_HOST, "");
        Type(window, IDC_CAMERA_PORT, "0");
        // The literal is split because a hex escape takes in as many hex digits as follow:
        // unsplit, the b of "bot" would join \xB6. The two bytes are UTF-8 for U+00F6, the
        // character expected below.
        Type(window, IDC_ROBOT_HOST,
             QString::fromUtf8("r\xC3\xB6"
                               "bot"));
        // The dialog takes any of these whole numbers and does not judge the range: 0 and 70000
        // both come back as typed. 70000 also shows that the port is not cut to 16 bits, which
        // would give 4464.
        Type(window, IDC_ROBOT_PORT, "70000");
        QTest::mouseClick(ControlOf(window, IDOK), Qt::LeftButton);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dialog.GetCameraHost().str(), u"");
    EXPECT_EQ(dialog.GetCameraPort(), 0);
    EXPECT_EQ(dialog.GetRobotHost().str(), u"r\u00F6bot");
    EXPECT_EQ(dialog.GetRobotPort(), 70000);
}

TEST(LinkSettingsDialog, ClosingWithoutOkKeepsTheValues) {
    LinkSettingsDialog dialog;
    Fill(dialog);
    const int result = RunModal(dialog, [](QWidget* window) {
        Type(window, IDC_CAMERA_PORT, "81");
        window->close();  // the caption's close
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(dialog.GetCameraPort(), 80);
}

TEST(LinkSettingsDialog, LettersInAPortAreRefusedAndTheDialogStaysOpen) {
    std::vector<std::u16string> boxes;
    // Answers at once and keeps the text; a real box would wait for a user and hold up the test.
    SetMessageBoxHook([&](const CString& text, const CString&, UINT) {
        boxes.push_back(text.str());
        return IDOK;
    });
    LinkSettingsDialog dialog;
    Fill(dialog);
    RunModal(dialog, [&](QWidget* window) {
        Type(window, IDC_ROBOT_PORT, "abc");
        QTest::mouseClick(ControlOf(window, IDOK), Qt::LeftButton);
        EXPECT_TRUE(window->isVisible());
        // The dialog still owns this window, so the refused OK has not ended the run, and the
        // focus is back in the field to correct.
        EXPECT_EQ(static_cast<QWidget*>(dialog.Window()), window);
        EXPECT_EQ(boxes.size(), 1u);
        EXPECT_EQ(QApplication::focusWidget(), ControlOf(window, IDC_ROBOT_PORT));

        Type(window, IDC_ROBOT_PORT, "15001");
        QTest::mouseClick(ControlOf(window, IDOK), Qt::LeftButton);
        EXPECT_FALSE(window->isVisible());
    });
    // The hook is global and refers to the local boxes, so it has to go before this test returns.
    SetMessageBoxHook(nullptr);
    EXPECT_EQ(dialog.GetRobotPort(), 15001);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"Please enter a whole number.");
}

TEST(LinkSettingsDialog, CancelIsHiddenLogoShownTabOrderOkThenEdits) {
    LinkSettingsDialog dialog;
    Fill(dialog);
    RunModal(dialog, [](QWidget* window) {
        ASSERT_NE(ControlOf(window, IDCANCEL), nullptr);
        EXPECT_FALSE(ControlOf(window, IDCANCEL)->isVisible());
        auto* ok = qobject_cast<QPushButton*>(ControlOf(window, IDOK));
        ASSERT_NE(ok, nullptr);
        EXPECT_TRUE(ok->isDefault());

        bool logoFound = false;
        // Each label that carries a picture must have the logo's size and place; the flag fails
        // the test when there is none at all.
        for (QLabel* label : window->findChildren<QLabel*>())
            if (!label->pixmap().isNull()) {
                logoFound = true;
                EXPECT_EQ(label->pixmap().size(), QSize(177, 34));
                EXPECT_EQ(label->pos(), QPoint(DialogUnitsToPixels(16), DialogUnitsToPixels(121)));
            }
        EXPECT_TRUE(logoFound);

        // The first tab stop has the focus; Tab walks OK, then the four edits.
        std::vector<QWidget*> order{ok, ControlOf(window, IDC_CAMERA_HOST), ControlOf(window, IDC_CAMERA_PORT),
                                    ControlOf(window, IDC_ROBOT_HOST), ControlOf(window, IDC_ROBOT_PORT)};
        EXPECT_EQ(QApplication::focusWidget(), ok);
        // Starts at 1, since OK has the focus already. The key goes to whichever widget has the
        // focus at that step.
        for (std::size_t i = 1; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), order[i]) << i;
        }
    });
}

TEST(LinkSettingsDialog, TemplateHoldsEveryControl) {
    const DialogTemplate* t = FindDialogTemplate(IDD_LINK_SETTINGS);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->controlCount, 13u);
    LinkSettingsDialog dialog;
    RunModal(dialog, [t](QWidget* window) {
        EXPECT_EQ(window->size(), QSize(DialogUnitsToPixels(t->cx), DialogUnitsToPixels(t->cy)));
        for (int id : {IDC_CAMERA_HOST, IDC_CAMERA_PORT, IDC_ROBOT_HOST, IDC_ROBOT_PORT}) {
            const ControlTemplate* c = nullptr;
            for (std::size_t i = 0; i < t->controlCount; ++i)
                if (t->controls[i].id == id)
                    c = &t->controls[i];
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(ControlOf(window, id)->geometry(), QRect(DialogUnitsToPixels(c->x), DialogUnitsToPixels(c->y),
                                                               DialogUnitsToPixels(c->cx), DialogUnitsToPixels(c->cy)));
        }
        QStringList texts;
        for (QLabel* label : window->findChildren<QLabel*>())
            if (!label->text().isEmpty())
                texts << label->text();
        // Sorted so that the order in which Qt lists the children does not matter. "IP" and "Port"
        // stay in twice, so losing one of a pair fails.
        texts.sort();
        EXPECT_EQ(texts, (QStringList{"Camera", "IP", "IP", "Port", "Port", "Robot"}));
    });
}

}  // namespace
