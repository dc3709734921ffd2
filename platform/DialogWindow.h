#pragma once
// The Qt window of a running CDialog: real widgets built from the dialog's template,
// Qt's events handed to the dialog's event table, and the client surface painted
// under the controls. Private to the platform layer.

#include "platform/WinTypes.h"

#include <QDialog>
#include <QIcon>

#include <map>
#include <memory>

class CDialog;
class QEvent;
class WindowSurface;
struct DialogTemplate;
class SurfacePresenter;

class DialogWindow : public QDialog {
    Q_OBJECT
public:
    DialogWindow(CDialog* owner, const DialogTemplate& dialogTemplate, QWidget* parentWindow);
    ~DialogWindow() override;

    QWidget* Control(int id) const;
    const std::shared_ptr<WindowSurface>& Surface() const { return surface; }
    void SetIconImage(const QIcon& icon, bool big);
    // Runs Qt's own handling of the event being dispatched, once.
    void DefaultHandling();
    // Closes the window, ending its modal run with result.
    void Finish(int result) { QDialog::done(result); }

    // The id that tests and the layer find a control by.
    static const char* IdProperty() { return "trundelControlId"; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

public slots:
    void reject() override;
    void accept() override;

private:
    void BuildControls(const DialogTemplate& dialogTemplate);
    void DispatchMouse(QMouseEvent* event, int kind);

    CDialog* owner;
    bool captionOk;
    std::map<int, QWidget*> controls;
    std::shared_ptr<WindowSurface> surface;
    std::unique_ptr<SurfacePresenter> presenter;
    QIcon bigIcon, smallIcon;
    QEvent* currentEvent = nullptr;
    bool defaultDone = false;
};
