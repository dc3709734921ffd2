// The width of real message boxes: wide enough for a window manager's caption bar and
// for the whole text, measured with the platform's own fonts.

#include "platform/MessageBox.h"
#include "tests/support/DialogDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <string>

namespace {

struct ShownBox {
    QSize size;
    QSize label;
    QSize text;  // what the text takes at the label's width, wrapped where the label wraps
    int buttons = 0;
};

ShownBox Show(const std::u16string& caption, const std::u16string& text) {
    ShownBox shown;
    bool seen = false;
    WhenModalOpens(nullptr, [&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        shown.size = box->size();
        const auto* label = box->findChild<QLabel*>("qt_msgbox_label");
        ASSERT_NE(label, nullptr);
        shown.label = label->size();
        const int wrap = label->wordWrap() ? Qt::TextWordWrap : 0;
        shown.text = label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 100000), wrap, label->text()).size();
        shown.buttons = static_cast<int>(box->buttons().size());
        seen = true;
        box->buttons().front()->click();
    });
    EXPECT_EQ(ShowMessageBox(nullptr, text.c_str(), caption.c_str(), MB_OK), IDOK);
    EXPECT_TRUE(seen);
    return shown;
}

int QtOwnHeight(const std::u16string& text) {
    QMessageBox box(QMessageBox::NoIcon, "", QString::fromStdU16String(text), QMessageBox::Ok);
    int height = 0;
    WhenModalOpens(nullptr, [&](QWidget* modal) {
        height = modal->height();
        box.accept();
    });
    box.exec();
    return height;
}

// What a caption bar takes: the caption in a bold title font a quarter larger than the
// platform's, the window's icon and three buttons, each a square of one and a half
// lines, and a line of room at each end.
int CaptionBarWidth(const std::u16string& caption) {
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.25);
    const QFontMetrics metrics(font);
    return metrics.horizontalAdvance(QString::fromStdU16String(caption)) + 4 * metrics.height() * 3 / 2 +
           2 * metrics.height();
}

TEST(MessageBoxWidth, FitsCaptionAndTextWithOneButton) {
    const struct Row {
        const char* name;
        std::u16string caption, text;
    } rows[] = {
        {"connected", u"Connected", u"to server"},
        {"connection failed", u"error", u"can't connect to server"},
        {"refused number", u"Invalid number", u"Please enter a whole number."},
        {"settings not saved", u"Settings not saved",
         u"The settings could not be written to /home/user/.config/trundel/registry.reg: Permission denied"},
        {"caption much longer than the text", u"A caption far longer than the text of its box", u"ok"},
        {"no caption", u"", u"to server"},
        {"no text", u"Connected", u""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ShownBox box = Show(row.caption, row.text);
        EXPECT_GE(box.size.width(), CaptionBarWidth(row.caption));
        EXPECT_GE(box.label.width(), box.text.width()) << "the text is cut";
        EXPECT_GE(box.label.height(), box.text.height()) << "the text is cut";
        EXPECT_EQ(box.buttons, 1);
        // Only the width grows: the box is as high as Qt makes it for its text alone.
        EXPECT_EQ(box.size.height(), QtOwnHeight(row.text));
    }
}

TEST(MessageBoxWidth, LongTextStillSetsTheWidth) {
    const std::u16string text(60, u'w');
    const ShownBox plain = Show(u"", text);
    EXPECT_GE(plain.label.width(), plain.text.width());
    // A short caption does not change a box that its text already made wide.
    EXPECT_EQ(Show(u"error", text).size, plain.size);
}

}  // namespace
