#include "platform/DialogWindow.h"

#include "platform/DialogTemplate.h"
#include "platform/EventRecord.h"
#include "platform/WindowSurface.h"
#include "platform/SurfacePresenter.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QToolTip>

#include <algorithm>

namespace {

QString ToQString(const char16_t* text) { return text == nullptr ? QString() : QString::fromUtf16(text); }

QRect PixelRect(int x, int y, int cx, int cy) {
    return QRect(DialogUnitsToPixels(x), DialogUnitsToPixels(y), DialogUnitsToPixels(cx), DialogUnitsToPixels(cy));
}

// In dialog units: from the window's left and right edges, and one line of the dialog
// font, as a template's static texts are high (a vertical dialog unit is an eighth of
// the font's height).
constexpr int StatusLineMargin = 4;
constexpr int StatusLineHeight = 8;

QString ToQString(const CString& text) { return QString::fromUtf16(text.c_str(), text.GetLength()); }

// A static text drawn in runs of the text colour and the alert colour; its text() is
// the runs joined, as for any static text.
class RunLabel : public QLabel {
public:
    using QLabel::QLabel;

    // Plain text, in the text colour, as a template's static text has.
    void SetPlainText(const QString& text) {
        runs.clear();
        setText(text);
    }

    // How many lines the label's height holds; runs go on to the next line.
    void SetLineCount(int count) { lineCount = std::max(count, 1); }

    void SetRuns(const std::vector<TextRun>& newRuns) {
        runs.clear();
        QString joined;
        for (const TextRun& run : newRuns) {
            runs.push_back({ToQString(run.text), run.alert});
            joined += runs.back().text;
        }
        setText(joined);
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        if (runs.empty()) {
            QLabel::paintEvent(event);
            return;
        }
        QPainter painter(this);
        painter.setFont(font());
        const QFontMetrics metrics(font());
        const QColor text = palette().color(foregroundRole());
        const QColor alert = QColor::fromRgb(AlertColourOn(palette().color(QPalette::Window).rgb() & 0xFFFFFF));
        // Left and top, as the template's static texts are drawn. A run that does not fit
        // after the ones before it starts the next line without its leading blanks, so no
        // word is cut at the edge while a line is left; the last line's overflow is elided.
        const QRect area = contentsRect();
        const int lineHeight = area.height() / lineCount;
        const int lines = lineCount;
        int line = 0;
        int x = 0;
        for (const Run& run : runs) {
            QString shown = run.text;
            int advance = metrics.horizontalAdvance(shown);
            if (x > 0 && x + advance > area.width() && line + 1 < lines) {
                ++line;
                x = 0;
                while (!shown.isEmpty() && shown.front().isSpace())
                    shown.remove(0, 1);
                advance = metrics.horizontalAdvance(shown);
            }
            if (x + advance > area.width()) {
                shown = metrics.elidedText(shown, Qt::ElideRight, std::max(area.width() - x, 0));
                advance = metrics.horizontalAdvance(shown);
            }
            painter.setPen(run.alert ? alert : text);
            painter.drawText(area.topLeft() + QPoint(x, line * lineHeight + metrics.ascent()), shown);
            x += advance;
        }
    }

private:
    struct Run {
        QString text;
        bool alert;
    };
    std::vector<Run> runs;
    int lineCount = 1;
};

}  // namespace

DialogWindow::DialogWindow(DialogEventSink& owner, const DialogTemplate& dialogTemplate, QWidget* parentWindow)
    : QDialog(parentWindow), sink(owner), captionOk((dialogTemplate.exStyle & WS_EX_CAPTIONOKBTN) != 0) {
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
    surface->SetBackground(palette().color(QPalette::Window).rgb());
    presenter = std::make_unique<SurfacePresenter>(this, surface);
    for (std::size_t i = 0; i < dialogTemplate.controlCount; ++i)
        AddControl(dialogTemplate.controls[i]);
}

DialogWindow::~DialogWindow() {
    // No repaint request may reach this window once it starts going away.
    surface->Detach();
}

QWidget* DialogWindow::AddControl(const ControlTemplate& c) {
    QWidget* widget = nullptr;
    switch (c.kind) {
    case ControlKind::StaticText: {
        auto* label = new RunLabel(ToQString(c.text), this);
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
        connect(button, &QPushButton::clicked, this, [this, id] { Deliver(DialogEvent::Command(id)); });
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
        if (lastTabStop != nullptr)
            QWidget::setTabOrder(lastTabStop, widget);
        lastTabStop = widget;
    } else if (c.kind != ControlKind::StaticText && c.kind != ControlKind::StaticBitmap) {
        widget->setFocusPolicy(Qt::ClickFocus);
    }
    widget->setObjectName(QStringLiteral("control%1").arg(c.id));
    widget->setProperty(IdProperty(), c.id);
    widget->setVisible((c.style & WS_VISIBLE) != 0);
    // The dialog sees a key before the control that has the focus does.
    widget->installEventFilter(this);
    if (c.id != IDC_STATIC)
        controls[c.id] = widget;
    return widget;
}

QWidget* DialogWindow::AddStatusLine(int id, int lines) {
    const int top = height();
    const int line = DialogUnitsToPixels(StatusLineHeight) * std::max(lines, 1);
    // The margin of the template's own left-most controls.
    const int margin = DialogUnitsToPixels(StatusLineMargin);
    setFixedSize(width(), top + line);
    QWidget* label = AddControl({ControlKind::StaticText, id, u"", 0, 0, 0, 0, WS_CHILD | WS_VISIBLE | SS_LEFT});
    label->setGeometry(margin, top, width() - 2 * margin, line);
    if (auto* runs = dynamic_cast<RunLabel*>(label))
        runs->SetLineCount(lines);
    return label;
}

QWidget* DialogWindow::Control(int id) const {
    const auto found = controls.find(id);
    return found == controls.end() ? nullptr : found->second;
}

CString DialogWindow::ControlText(int id) const {
    QWidget* control = Control(id);
    QString text;
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        text = edit->text();
    else if (auto* label = qobject_cast<QLabel*>(control))
        text = label->text();
    else if (auto* button = qobject_cast<QPushButton*>(control))
        text = button->text();
    return CString(std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())));
}

void DialogWindow::SetControlText(int id, const CString& value) {
    QWidget* control = Control(id);
    const QString text = QString::fromUtf16(value.c_str(), value.GetLength());
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->setText(text);
        // Shown from its beginning, as an edit control shows a text set into it.
        edit->setCursorPosition(0);
    } else if (auto* runs = dynamic_cast<RunLabel*>(control))
        runs->SetPlainText(text);
    else if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(text);
    else if (auto* button = qobject_cast<QPushButton*>(control))
        button->setText(text);
}

void DialogWindow::SetControlRuns(int id, const std::vector<TextRun>& runs) {
    if (auto* label = dynamic_cast<RunLabel*>(Control(id)))
        label->SetRuns(runs);
}

void DialogWindow::SetControlToolTip(int id, std::function<CString()> text) {
    if (QWidget* control = Control(id))
        toolTips[control] = std::move(text);
}

void DialogWindow::RepaintControl(int id) {
    QWidget* control = Control(id);
    if (control == nullptr || !control->isVisible())
        return;
    // Painted and flushed to the window system at once, without running the event loop.
    control->repaint();
}

bool DialogWindow::ShowToolTip(QObject* watched, QEvent* event) {
    auto* help = static_cast<QHelpEvent*>(event);
    QWidget* over = qobject_cast<QWidget*>(watched);
    if (over == this) {
        // Statics let the pointer through to the window; find the one it is over.
        over = nullptr;
        for (const auto& [control, text] : toolTips)
            if (control->isVisible() && control->geometry().contains(help->pos()))
                over = control;
    }
    const auto found = toolTips.find(over);
    if (found == toolTips.end() || !found->second)
        return false;
    const QString text = ToQString(found->second());
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), text, over, over == nullptr ? QRect() : over->rect());
    return true;
}

void DialogWindow::FocusControl(int id) {
    QWidget* control = Control(id);
    if (control == nullptr)
        return;
    control->setFocus();
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->selectAll();
}

void DialogWindow::FocusFirstTabStop() {
    for (QWidget* child : findChildren<QWidget*>()) {
        if (child->focusPolicy() & Qt::TabFocus) {
            child->setFocus();
            return;
        }
    }
}

void DialogWindow::SetIconImage(const QIcon& icon, bool big) {
    (big ? bigIcon : smallIcon) = icon;
    QIcon combined;
    for (const QIcon* source : {&bigIcon, &smallIcon})
        for (const QSize& size : source->availableSizes())
            combined.addPixmap(source->pixmap(size));
    setWindowIcon(combined);
}

void DialogWindow::CenterOnScreen() {
    const QScreen* on = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    if (on == nullptr)
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(on->availableGeometry().center());
    move(frame.topLeft());
}

int DialogWindow::RunModal() {
    setModal(true);
    return exec();
}

bool DialogWindow::TakenByDialog(const DialogEvent& record) { return Deliver(record) == EventOutcome::Taken; }

EventOutcome DialogWindow::Deliver(const DialogEvent& record) {
    ++delivering;
    const EventOutcome outcome = sink.Dispatch(record);
    if (--delivering == 0) {
        switch (pendingClose.Take()) {
        case PendingClose::Kind::Close: close(); break;
        case PendingClose::Kind::Cancel: reject(); break;
        case PendingClose::Kind::None: break;
        }
    }
    return outcome;
}

bool DialogWindow::OfferedOnTheWay() const {
    // Keys go to the focused widget first; they reach the window only when that
    // control passed them on, and every control's keys pass the dialog on the way.
    const QWidget* focused = focusWidget();
    return focused != nullptr && focused != this && focused->property(IdProperty()).isValid();
}

bool DialogWindow::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && ShowToolTip(this, event))
        return true;
    // Which Qt events the dialog hears, and as what, is RecordOf's alone.
    const std::optional<DialogEvent> record = RecordOf(*event, windowState());
    if (!record)
        return QDialog::event(event);
    switch (record->kind) {
    case EventKind::FocusChange:
        // Only told: Qt handles the change whatever the dialog does.
        TakenByDialog(*record);
        break;
    case EventKind::PenDown:
    case EventKind::PenMove:
    case EventKind::PenUp:
        if (TakenByDialog(*record))
            return true;
        break;
    case EventKind::KeyDown:
    case EventKind::KeyUp:
        if (!OfferedOnTheWay() && TakenByDialog(*record))
            return true;
        break;
    case EventKind::Paint:    // through paintEvent, after the surface
    case EventKind::Command:  // made by the buttons' clicks, never by RecordOf
        break;
    }
    return QDialog::event(event);
}

bool DialogWindow::eventFilter(QObject* watched, QEvent* event) {
    // A control's keys pass the dialog on their way; the control has them unless it took them.
    if (watched != this) {
        const std::optional<DialogEvent> record = RecordOf(*event, windowState());
        if (record && (record->kind == EventKind::KeyDown || record->kind == EventKind::KeyUp))
            return TakenByDialog(*record);
    }
    if (event->type() == QEvent::ToolTip && ShowToolTip(watched, event))
        return true;
    return QDialog::eventFilter(watched, event);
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
    // The dialog's handler comes after the surface; Qt's own painting follows only when
    // the handler leaves the event to it (Default).
    if (!TakenByDialog(DialogEvent::Painting()))
        QDialog::paintEvent(event);
}

void DialogWindow::closeEvent(QCloseEvent* event) {
    // The window stays until the dialog ends itself through OK or Cancel.
    event->ignore();
    if (captionOk)
        sink.OnOK();
    else
        sink.OnCancel();
}

void DialogWindow::reject() { sink.OnCancel(); }

void DialogWindow::accept() { sink.OnOK(); }
