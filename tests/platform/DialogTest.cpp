/*
 * Runs the dialog layer's number parsing, painting, button dispatch and message boxes against real
 * Qt widgets. Dialog tests hand RunModal a callback that receives the open window, so checks and
 * clicks happen while the dialog is up, and code after RunModal sees the state once it has closed.
 * PaintCounter is the shared dialog: its event table routes paint and click events to counters
 * that the tests read. Message boxes are tested both through a hook that replaces them and as the
 * actual modal widget.
 */
#include "platform/CDataExchange.h"
#include "platform/CDialog.h"
#include "platform/DialogTemplate.h"
#include "platform/MessageBox.h"
#include "platform/WindowSurface.h"
#include "res/ResourceIds.h"
#include "tests/support/DialogDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

TEST(DecimalInt, ParsesWhatAPortFieldMayHold) {
    const struct {
        const char16_t* text;
        BOOL ok;
        int value;
    } rows[] = {
        {u"80", TRUE, 80},
        {u"0", TRUE, 0},
        {u"70000", TRUE, 70000},
        {u" 15000 ", TRUE, 15000},
        {u"-1", TRUE, -1},
        {u"+7", TRUE, 7},
        {u"2147483647", TRUE, INT_MAX},
        {u"-2147483648", TRUE, INT_MIN},
        {u"2147483648", FALSE, 0},
        {u"99999999999999999999", FALSE, 0},
        {u"", FALSE, 0},
        {u"  ", FALSE, 0},
        {u"-", FALSE, 0},
        {u"abc", FALSE, 0},
        {u"80a", FALSE, 0},
        {u"8 0", FALSE, 0},
        {u"0x50", FALSE, 0},
        {u"1.5", FALSE, 0},
        {u"\u0661\u0662", FALSE, 0},
    };
    // The value is compared only on success, so these rows don't pin down what a refused text
    // leaves in it. One past INT_MAX is refused rather than wrapped, and "80a" is refused rather
    // than read as 80.
    for (const auto& row : rows) {
        int value = 0;
        EXPECT_EQ(ParseDecimalInt(CString(row.text), &value), row.ok) << ToUtf8(row.text);
        if (row.ok) {
            EXPECT_EQ(value, row.value) << ToUtf8(row.text);
        }
    }
}

// The console template with a paint handler that counts.
class PaintCounter : public CDialog {
public:
    PaintCounter() : CDialog(IDD_CONSOLE) {}
    void OnPaint() {
        PAINTSTRUCT paint;
        BeginPaint(&paint);
        EndPaint(&paint);
        ++paints;
    }
    void OnButton() { ++clicks; }
    int paints = 0;
    int clicks = 0;

protected:
    // Both arrays are static because the table is returned by reference and must outlive the call.
    const EventTable& GetEventTable() const override {
        static const EventEntry entries[] = {OnPaintEntry(&PaintCounter::OnPaint),
                                             OnButtonClickedEntry(IDC_COM_ON, &PaintCounter::OnButton)};
        // The 2 is the number of entries above and has to change with them.
        static const EventTable table{entries, 2};
        return table;
    }
};

TEST(Dialog, PaintsWhatIsDrawnOnItsSurfaceFromAnotherThread) {
    PaintCounter dialog;
    RunModal(dialog, [&dialog](QWidget* window) {
        std::shared_ptr<WindowSurface> surface = dialog.ClientSurface();
        // A failed ASSERT here returns from the lambda only, not from the test.
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(surface->Width(), window->width());
        std::thread drawer([surface] {
            // The callback indexes from the surface's origin, not the rectangle's, hence y * width
            // + x with absolute coordinates.
            surface->Draw(10, 20, 30, 40, [](std::uint32_t* pixels, int width, int) {
                for (int y = 20; y < 60; ++y)
                    for (int x = 10; x < 40; ++x)
                        pixels[y * width + x] = 0xFF2040C0u;
            });
        });
        // Joining first ensures the drawing has finished before events are processed and the
        // window is grabbed.
        drawer.join();
        QApplication::processEvents();  // the queued repaint request
        const QImage shot = window->grab().toImage();
        // The rectangle covers x 10 to 39 and y 20 to 59, so (39, 59) is its last pixel and (40,
        // 60) lies just outside.
        EXPECT_EQ(shot.pixel(10, 20), 0xFF2040C0u);
        EXPECT_EQ(shot.pixel(39, 59), 0xFF2040C0u);
        EXPECT_NE(shot.pixel(40, 60), 0xFF2040C0u);
        EXPECT_NE(shot.pixel(5, 5), 0xFF2040C0u);
        EXPECT_GT(dialog.paints, 0);
    });
    // The window is gone; the surface is not, and drawing on it is harmless.
}

TEST(Dialog, SurfaceOutlivesTheWindow) {
    PaintCounter dialog;
    std::shared_ptr<WindowSurface> surface;
    RunModal(dialog, [&](QWidget*) { surface = dialog.ClientSurface(); });
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(dialog.ClientSurface(), nullptr);
    surface->Draw(0, 0, 5, 5, [](std::uint32_t* pixels, int, int) { pixels[0] = 1; });
    // Gives any repaint request left by the draw a chance to run with the window gone.
    QApplication::processEvents();
}

TEST(Dialog, ButtonClicksReachTheirTableEntry) {
    PaintCounter dialog;
    RunModal(dialog, [&dialog](QWidget* window) {
        QTest::mouseClick(ControlOf(window, IDC_COM_ON), Qt::LeftButton);
        QTest::mouseClick(ControlOf(window, IDC_COM_OFF), Qt::LeftButton);  // no entry: nothing
        EXPECT_EQ(dialog.clicks, 1);
    });
}

TEST(Dialog, UnknownTemplateDoesNotRun) {
    CDialog dialog(4242);
    EXPECT_EQ(dialog.DoModal(), -1);
}

TEST(MessageBoxes, HookTakesTheBoxesPlace) {
    std::vector<std::pair<std::u16string, std::u16string>> shown;
    SetMessageBoxHook([&](const CString& text, const CString& caption, UINT) {
        shown.emplace_back(text.str(), caption.str());
        return IDOK;
    });
    EXPECT_EQ(ShowMessageBox(nullptr, u"to server", u"Connected", MB_OK), IDOK);
    // The hook refers to the local vector, so it is removed before an ASSERT can leave the test.
    SetMessageBoxHook(nullptr);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, u"to server");
    EXPECT_EQ(shown[0].second, u"Connected");
}

TEST(MessageBoxes, RealBoxIsModalOverItsWindowWithOneOkButton) {
    PaintCounter dialog;
    RunModal(dialog, [&dialog](QWidget* window) {
        bool checked = false;
        // Set up before MessageBox, which doesn't return until the box is closed; the click below
        // closes it.
        WhenModalOpens(window, [&checked, window](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text(), "can't connect to server");
            EXPECT_EQ(box->windowTitle(), "error");
            EXPECT_EQ(box->parentWidget(), window);
            const auto buttons = box->buttons();
            ASSERT_EQ(buttons.size(), 1);
            EXPECT_EQ(box->standardButton(buttons.front()), QMessageBox::Ok);
            checked = true;
            buttons.front()->click();
        });
        EXPECT_EQ(dialog.MessageBox(u"can't connect to server", u"error", MB_OK), IDOK);
        // Fails if the callback never ran or an ASSERT inside it returned early.
        EXPECT_TRUE(checked);
    });
}

}  // namespace
