#pragma once
// The Qt window of a running dialog: real widgets built from the dialog's template,
// and one path for Qt's events: each is made into a DialogEvent and handed to the
// dialog's sink, and Qt's own handling follows unless the dialog took it. Keys meant
// for a control reach the dialog first, so a focused push button does not keep the
// arrow keys from it. The client surface is painted under the controls. Private to the
// platform layer.

#include "platform/CString.h"
#include "platform/DialogEvent.h"
#include "platform/PendingClose.h"
#include "platform/TextRun.h"
#include "platform/WinTypes.h"

#include <QDialog>
#include <QIcon>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class WindowSurface;
struct ControlTemplate;
struct DialogTemplate;
class SurfacePresenter;

class DialogWindow : public QDialog {
    Q_OBJECT
public:
    DialogWindow(DialogEventSink& sink, const DialogTemplate& dialogTemplate, QWidget* parentWindow);
    ~DialogWindow() override;

    // Makes one control of a template on the window; for the template's own controls,
    // and for a control that a dialog adds beside them.
    QWidget* AddControl(const ControlTemplate& control);
    // A static text control along the bottom, below everything of the template: the
    // window grows by `lines` lines of its font, and nothing above moves.
    QWidget* AddStatusLine(int id, int lines = 1);
    QWidget* Control(int id) const;
    CString ControlText(int id) const;
    void SetControlText(int id, const CString& text);
    void SetControlRuns(int id, const std::vector<TextRun>& runs);
    void SetControlToolTip(int id, std::function<CString()> text);
    // Paints the control now and hands the pixels to the window system.
    void RepaintControl(int id);
    void FocusControl(int id);
    // The first control that the Tab key stops at gets the focus.
    void FocusFirstTabStop();

    // The window as a handle: the QWidget it is, for the layer to take back.
    void* Handle() { return static_cast<QWidget*>(this); }
    const std::shared_ptr<WindowSurface>& Surface() const { return surface; }
    void SetIconImage(const QIcon& icon, bool big);
    void CenterOnScreen();
    // Runs the window modally; returns the result given to Finish.
    int RunModal();
    // Closes the window, ending its modal run with result.
    void Finish(int result) { QDialog::done(result); }
    // Before a box opens over the busy window: keeps a close asked for meanwhile, to be
    // carried out when the handler now running has returned (see PendingClose).
    void TakeQueuedCloseRequest() { pendingClose.TakeQueued(windowHandle()); }

    // The id that tests and the layer find a control by.
    static const char* IdProperty() { return "trundelControlId"; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

public slots:
    void reject() override;
    void accept() override;

private:
    // Hands the record to the dialog: true when its handler took the event from Qt.
    bool TakenByDialog(const DialogEvent& record);
    // True when a key arriving at the window was already offered to the dialog on its
    // way to a control, which passed it on.
    bool OfferedOnTheWay() const;
    // Hands a record to the dialog; a close kept meanwhile follows the outermost one.
    EventOutcome Deliver(const DialogEvent& record);
    // Shows the tooltip of the control (or, over the window, of a static text there,
    // which the pointer passes through) for a tooltip event; false when it has none.
    bool ShowToolTip(QObject* watched, QEvent* event);

    DialogEventSink& sink;
    bool captionOk;
    std::map<int, QWidget*> controls;
    std::map<QWidget*, std::function<CString()>> toolTips;
    QWidget* lastTabStop = nullptr;
    std::shared_ptr<WindowSurface> surface;
    std::unique_ptr<SurfacePresenter> presenter;
    QIcon bigIcon, smallIcon;
    PendingClose pendingClose;
    int delivering = 0;
};
