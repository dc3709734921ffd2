#include "platform/DialogWindow.h"

#include "platform/CDialog.h"
#include "platform/DialogTemplate.h"
#include "platform/WindowSurface.h"
#include "platform/SurfacePresenter.h"

#include <QCloseEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>

namespace {

QString ToQString(const char16_t* text) {
    return text == nullptr ? QString() : QString::fromUtf16(text);
}

QRect PixelRect(int x, int y, int cx, int cy) {
    return QRect(DialogUnitsToPixels(x), DialogUnitsToPixels(y), DialogUnitsToPixels(cx), DialogUnitsToPixels(cy));
}

UINT MouseFlags(const QMouseEvent* event) {
    constexpr UINT MK_LBUTTON = 0x0001, MK_RBUTTON = 0x0002, MK_SHIFT = 0x0004, MK_CONTROL = 0x0008;
    UINT flags = 0;
    if (event->buttons() & Qt::LeftButton)
        flags |= MK_LBUTTON;
    if (event->buttons() & Qt::RightButton)
        flags |= MK_RBUTTON;
    if (event->modifiers() & Qt::ShiftModifier)
        flags |= MK_SHIFT;
    if (event->modifiers() & Qt::ControlModifier)
        flags |= MK_CONTROL;
    return flags;
}

}  // namespace

DialogWindow::DialogWindow(CDialog* dialog, const DialogTemplate& dialogTemplate, QWidget* parentWindow)
    : QDialog(parentWindow), owner(dialog), captionOk((dialogTemplate.exStyle & WS_EX_CAPTIONOKBTN) != 0) {
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
    if (dialogTemplate.style & WS_CAPTION)
        flags |= Qt::WindowTitleHint;
    // The caption's OK button, and the system menu's close, are the window's close button.
    if (captionOk || (dialogTemplate.style & WS_SYSMENU))
        flags |= Qt::WindowCloseButtonHint;
    setWindowFlags(flags);
    setWindowTitle(ToQString(dialogTemplate.caption));
    setFixedSize(DialogUnitsToPixels(dialogTemplate.cx), DialogUnitsToPixels(dialogTemplate.cy));
    // Moves with no button held reach the window too, as a pen hovering would.
    setMouseTracking(true);
    if (dialogTemplate.style & DS_SETFONT) {
        QFont dialogFont = font();
        dialogFont.setPointSize(dialogTemplate.fontPoints);
        setFont(dialogFont);
    }

    surface = std::make_shared<WindowSurface>(width(), height());
    presenter = std::make_unique<SurfacePresenter>(this, surface);
    BuildControls(dialogTemplate);
}

DialogWindow::~DialogWindow() {
    // No repaint request may reach this window once it starts going away.
    surface->Detach();
}

void DialogWindow::BuildControls(const DialogTemplate& dialogTemplate) {
    QWidget* previousTabStop = nullptr;
    for (std::size_t i = 0; i < dialogTemplate.controlCount; ++i) {
        const ControlTemplate& c = dialogTemplate.controls[i];
        QWidget* widget = nullptr;
        switch (c.kind) {
        case ControlKind::StaticText: {
            auto* label = new QLabel(ToQString(c.text), this);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            widget = label;
            break;
        }
        case ControlKind::StaticBitmap: {
            auto* label = new QLabel(this);
            if (const BitmapResource* bitmap = FindBitmapResource(c.bitmapId)) {
                const QPixmap pixmap(QString::fromUtf8(bitmap->path));
                label->setPixmap(pixmap);
                // A bitmap control takes the size of its bitmap.
                label->setGeometry(QRect(PixelRect(c.x, c.y, c.cx, c.cy).topLeft(), pixmap.size()));
            }
            widget = label;
            break;
        }
        case ControlKind::PushButton:
        case ControlKind::DefPushButton: {
            auto* button = new QPushButton(ToQString(c.text), this);
            button->setAutoDefault(false);
            button->setDefault(c.kind == ControlKind::DefPushButton);
            const int id = c.id;
            connect(button, &QPushButton::clicked, this, [this, id] { owner->Dispatch(EventKind::ButtonClicked, id, 0, {}); });
            widget = button;
            break;
        }
        case ControlKind::Edit: {
            auto* edit = new QLineEdit(this);
            edit->setFrame((c.style & WS_BORDER) != 0);
            widget = edit;
            break;
        }
        }
        if (c.kind != ControlKind::StaticBitmap || widget->geometry().isEmpty())
            widget->setGeometry(PixelRect(c.x, c.y, c.cx, c.cy));
        // Statics are transparent to the pen: a press on a label lands on the window.
        if (c.kind == ControlKind::StaticText || c.kind == ControlKind::StaticBitmap)
            widget->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (c.style & WS_TABSTOP) {
            widget->setFocusPolicy(Qt::StrongFocus);
            if (previousTabStop != nullptr)
                QWidget::setTabOrder(previousTabStop, widget);
            previousTabStop = widget;
        } else if (c.kind != ControlKind::StaticText && c.kind != ControlKind::StaticBitmap) {
            widget->setFocusPolicy(Qt::ClickFocus);
        }
        widget->setObjectName(QStringLiteral("control%1").arg(c.id));
        widget->setProperty(IdProperty(), c.id);
        widget->setVisible((c.style & WS_VISIBLE) != 0);
        if (c.id != IDC_STATIC)
            controls[c.id] = widget;
    }
}

QWidget* DialogWindow::Control(int id) const {
    const auto found = controls.find(id);
    return found == controls.end() ? nullptr : found->second;
}

void DialogWindow::SetIconImage(const QIcon& icon, bool big) {
    (big ? bigIcon : smallIcon) = icon;
    QIcon combined;
    for (const QIcon* source : {&bigIcon, &smallIcon})
        for (const QSize& size : source->availableSizes())
            combined.addPixmap(source->pixmap(size));
    setWindowIcon(combined);
}

void DialogWindow::DefaultHandling() {
    if (currentEvent == nullptr || defaultDone)
        return;
    defaultDone = true;
    auto* mouse = static_cast<QMouseEvent*>(currentEvent);
    switch (currentEvent->type()) {
    case QEvent::MouseButtonPress:
        QDialog::mousePressEvent(mouse);
        break;
    case QEvent::MouseMove:
        QDialog::mouseMoveEvent(mouse);
        break;
    case QEvent::MouseButtonRelease:
        QDialog::mouseReleaseEvent(mouse);
        break;
    default:
        break;
    }
}

void DialogWindow::DispatchMouse(QMouseEvent* event, int kind) {
    currentEvent = event;
    defaultDone = false;
    const QPoint at = event->position().toPoint();
    if (!owner->Dispatch(static_cast<EventKind>(kind), 0, MouseFlags(event), CPoint{at.x(), at.y()}))
        DefaultHandling();
    currentEvent = nullptr;
}

void DialogWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        DispatchMouse(event, static_cast<int>(EventKind::PenDown));
    else
        QDialog::mousePressEvent(event);
}

void DialogWindow::mouseMoveEvent(QMouseEvent* event) {
    DispatchMouse(event, static_cast<int>(EventKind::PenMove));
}

void DialogWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        DispatchMouse(event, static_cast<int>(EventKind::PenUp));
    else
        QDialog::mouseReleaseEvent(event);
}

void DialogWindow::paintEvent(QPaintEvent* event) {
    // The surface is the window's own pixels: what was drawn on it stays on screen
    // across repaints, as it would on a window that is never covered.
    QPainter painter(this);
    surface->Read([&](const std::uint32_t* pixels, int w, int h, int dx, int dy, int dw, int dh) {
        if (dw <= 0 || dh <= 0)
            return;
        const QImage image(reinterpret_cast<const uchar*>(pixels), w, h, w * 4, QImage::Format_RGB32);
        painter.drawImage(QPoint(dx, dy), image, QRect(dx, dy, dw, dh));
    });
    painter.end();
    currentEvent = event;
    owner->Dispatch(EventKind::Paint, 0, 0, {});
    currentEvent = nullptr;
}

void DialogWindow::closeEvent(QCloseEvent* event) {
    // The window stays until the dialog ends itself through OK or Cancel.
    event->ignore();
    if (captionOk)
        owner->OnOK();
    else
        owner->OnCancel();
}

void DialogWindow::reject() {
    owner->OnCancel();
}

void DialogWindow::accept() {
    owner->OnOK();
}
