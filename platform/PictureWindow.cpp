#include "platform/PictureWindow.h"

#include "platform/EventRecord.h"
#include "platform/PictureFit.h"
#include "platform/PictureScale.h"
#include "platform/X11PicturePut.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMargins>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

// What the thread that hands pictures over shares with the window.
struct PictureWindow::Shared {
    std::atomic<bool> open{false};
    std::mutex lock;
    // Guarded by lock: the newest picture not yet taken by the window, and whether a
    // repaint is already on its way to the window's thread.
    std::vector<unsigned char> rgb;
    int width = 0;
    int height = 0;
    // Or, when decode is set, the newest picture's compressed bytes (with the decoder's
    // 2 bytes of room behind them).
    std::vector<unsigned char> jpeg;
    PictureWindow::JpegDecoder decode = nullptr;
    bool fresh = false;
    bool queued = false;
    // Set while a widget exists, even a hidden one. ShowPicture posts to it with the lock held, so
    // the widget's destructor waits at its own lock until the post is done.
    QWidget* target = nullptr;

    // Where the window system lets it (X11 with shared memory), a picture of rows is
    // scaled and put on the window by the thread that hands it over, through a way of
    // its own: no repaint, no wake of the window's thread, no copy through Qt's buffer.
    // The window's thread makes the way for the window's size at a repaint and drops it
    // when the window hides or goes; the copy above stays for the repaints Qt asks for.
    std::mutex putLock;
    // Guarded by putLock.
    std::unique_ptr<X11PicturePut> put;
    // The size the way was last made (or tried) for, until the window hides.
    bool putTried = false;
    int putWidth = 0;
    int putHeight = 0;
    int putWhich = 0;
    std::vector<unsigned char> putScratch;
};

namespace {

QString ToQString(const CString& text) { return QString::fromUtf16(text.c_str(), text.GetLength()); }

// The screen a window is on, else the first one; null without any.
const QScreen* ScreenOf(const QWidget* widget) {
    if (widget != nullptr && widget->screen() != nullptr)
        return widget->screen();
    return QGuiApplication::primaryScreen();
}

// The most a window may be: its screen's available area, or the whole screen in full
// screen. Without a screen, no limit.
QSize LargestSize(const QWidget* widget) {
    const QScreen* screen = ScreenOf(widget);
    if (screen == nullptr)
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const bool whole = widget != nullptr && (widget->isFullScreen() || widget->isMaximized());
    return (whole ? screen->geometry() : screen->availableGeometry()).size();
}

// How much the window manager's frame adds around a window's own area, as it frames over.
QMargins FrameOf(const QWidget* over) {
    if (over == nullptr || !over->isVisible())
        return {};
    const QRect inner = over->geometry();
    const QRect outer = over->frameGeometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

bool IsFocusNotice(QEvent::Type type) {
    return type == QEvent::WindowActivate || type == QEvent::WindowDeactivate || type == QEvent::Hide ||
           type == QEvent::WindowStateChange || type == QEvent::WindowBlocked;
}

}  // namespace

class PictureWindow::Widget : public QWidget {
public:
    Widget(PictureWindow& pictureWindow, QWidget* over)
        : QWidget(over, Qt::Window), window(pictureWindow), shared(pictureWindow.shared) {
        setMinimumSize(MinWidth, MinHeight);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::StrongFocus);
        std::lock_guard<std::mutex> hold(shared->lock);
        shared->target = this;
        // A repaint posted to a widget that went away never ran.
        shared->queued = false;
    }
    ~Widget() override {
        {
            // No repaint may be asked of the widget once it starts going away.
            std::lock_guard<std::mutex> hold(shared->lock);
            shared->target = nullptr;
        }
        DropPut();
        window.widget = nullptr;
    }

    void SetMessage(const QString& text) {
        {
            std::lock_guard<std::mutex> hold(shared->lock);
            shared->fresh = false;
        }
        shown.clear();
        shownJpeg.clear();
        message = text;
        update();
    }

    void ToggleFullScreen() { window.SetFullScreen(!isFullScreen()); }

protected:
    bool event(QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
            // Before QWidget's own handling, which would take Tab for the focus chain.
            const auto& key = static_cast<const QKeyEvent&>(*event);
            // Release and auto-repeat are swallowed with the press, so the owner gets no part of
            // these two keys and a held F11 toggles once.
            if (key.key() == Qt::Key_F11 || key.key() == Qt::Key_Escape) {
                if (type == QEvent::KeyPress && !key.isAutoRepeat()) {
                    if (key.key() == Qt::Key_F11)
                        ToggleFullScreen();
                    else if (isFullScreen())
                        window.SetFullScreen(false);
                }
                return true;
            }
            if (const std::optional<DialogEvent> record = RecordOf(*event, windowState()))
                window.owner.OnPictureWindowEvent(*record);
            return true;
        }
        if (type == QEvent::MouseButtonDblClick) {
            if (static_cast<const QMouseEvent&>(*event).button() == Qt::LeftButton)
                ToggleFullScreen();
            return true;
        }
        // Unlike keys, these are only reported on the way: QWidget still gets them below.
        if (IsFocusNotice(type))
            if (const std::optional<DialogEvent> record = RecordOf(*event, windowState()))
                window.owner.OnPictureWindowEvent(*record);
        return QWidget::event(event);
    }

    void paintEvent(QPaintEvent* event) override {
        // In the screen's own pixels, so a scaled desktop gets no second, blurring scale.
        const qreal ratio = devicePixelRatioF();
        const int pixelsAcross = qRound(width() * ratio);
        const int pixelsDown = qRound(height() * ratio);
        // Painted means shown: the way for the pictures that come next, at this size.
        MakePut(pixelsAcross, pixelsDown, ratio);
        bool taken = TakeFresh();
        // A compressed picture is decoded at the size it is shown at; a larger window
        // decodes the same picture again, at its new size.
        if (!shownJpeg.empty() && (taken || QSize(pixelsAcross, pixelsDown) != decodedFor))
            taken = DecodeShown(pixelsAcross, pixelsDown) || taken;
        QPainter painter(this);
        if (shown.empty())
            painter.fillRect(rect(), Qt::black);
        if (!shown.empty()) {
            // Scaled here rather than by the painter, whose smooth transform hands rows
            // to Qt's thread pool; a new picture or a new size scales again. Fitted by the
            // picture's own size, whatever size it was decoded at.
            const PictureRect at = FitPicture(fullWidth, fullHeight, pixelsAcross, pixelsDown);
            // Black only around the picture: filling under it too would write the
            // window's every pixel twice a picture.
            const QPoint from(static_cast<int>(std::ceil(at.x / ratio)), static_cast<int>(std::ceil(at.y / ratio)));
            const QPoint to(static_cast<int>(std::floor((at.x + at.width) / ratio)),
                            static_cast<int>(std::floor((at.y + at.height) / ratio)));
            const QRect under(from, QSize(to.x() - from.x(), to.y() - from.y()));
            for (const QRect& band : QRegion(rect()).subtracted(QRegion(under)))
                painter.fillRect(band, Qt::black);
            // A new picture painted whole goes straight into the window's buffer: one
            // write of its pixels, not a picture of its own copied in.
            if (taken && QRegion(rect()).subtracted(event->region()).isEmpty() &&
                ScaleIntoBuffer(painter, at, pixelsAcross, pixelsDown)) {
                scaled = QImage();
                return;
            }
            if (taken || scaled.size() != QSize(at.width, at.height)) {
                if (scaled.size() != QSize(at.width, at.height))
                    scaled = QImage(at.width, at.height, QImage::Format_RGB32);
                ScalePicture(shown.data(), shownWidth, shownHeight, reinterpret_cast<std::uint32_t*>(scaled.bits()),
                             at.width, at.height, scratch);
                scaled.setDevicePixelRatio(ratio);
            }
            painter.drawImage(QPointF(at.x / ratio, at.y / ratio), scaled);
        } else if (!message.isEmpty()) {
            painter.setPen(Qt::white);
            painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, message);
        }
    }

    void moveEvent(QMoveEvent* event) override {
        QWidget::moveEvent(event);
        window.Keep();
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // A size set from outside beyond what the screen shows would cost the window's
        // buffers gigabytes for pixels nobody sees: it goes back within the screen.
        const QSize most = LargestSize(this);
        if (width() > most.width() || height() > most.height()) {
            resize(size().boundedTo(most));
            return;
        }
        window.Keep();
    }

    void hideEvent(QHideEvent* event) override {
        DropPut();
        QWidget::hideEvent(event);
    }

    void closeEvent(QCloseEvent* event) override {
        event->accept();
        window.WindowClosed();
    }

private:
    void MakePut(int across, int down, qreal ratio) {
        std::lock_guard<std::mutex> hold(shared->putLock);
        // Tried once a size: a server without the way would cost a connection a paint.
        if (shared->putTried && shared->putWidth == across && shared->putHeight == down)
            return;
        shared->put.reset();
        shared->putTried = true;
        shared->putWidth = across;
        shared->putHeight = down;
        // Pixels one for one with the window's: a scaled desktop keeps Qt's way.
        if (ratio != 1.0 || across <= 0 || down <= 0)
            return;
        shared->put = X11PicturePut::Create(this, across, down);
        if (shared->put != nullptr)
            shared->put->SetOpen(true, QRegion());
    }

    void DropPut() {
        std::lock_guard<std::mutex> hold(shared->putLock);
        shared->put.reset();
        shared->putTried = false;
    }

    // The picture scaled into the buffer the painter paints on, where that is memory of
    // 0xFFRRGGBB pixels that the window's own pixels map onto one for one (Qt's raster
    // buffer); false where it is not, and nothing was written.
    bool ScaleIntoBuffer(QPainter& painter, const PictureRect& at, int across, int down) {
        QPaintEngine* engine = painter.paintEngine();
        if (engine == nullptr || engine->type() != QPaintEngine::Raster || engine->paintDevice() == nullptr ||
            engine->paintDevice()->devType() != QInternal::Image)
            return false;
        auto& buffer = *static_cast<QImage*>(engine->paintDevice());
        // A shared buffer would be copied by the first write, away from what is shown.
        if (!buffer.isDetached())
            return false;
        const QTransform& place = painter.deviceTransform();
        if (place.type() > QTransform::TxTranslate ||
            (buffer.format() != QImage::Format_RGB32 && buffer.format() != QImage::Format_ARGB32_Premultiplied &&
             buffer.format() != QImage::Format_ARGB32))
            return false;
        const int left = qRound(place.dx());
        const int top = qRound(place.dy());
        if (left < 0 || top < 0 || left + across > buffer.width() || top + down > buffer.height() ||
            buffer.bytesPerLine() % 4 != 0)
            return false;
        auto* origin = reinterpret_cast<std::uint32_t*>(buffer.scanLine(top + at.y)) + left + at.x;
        ScalePicture(shown.data(), shownWidth, shownHeight, origin, at.width, at.height, scratch,
                     buffer.bytesPerLine() / 4);
        return true;
    }

    // Swaps the newest picture in, so the lock is held for no copy and no drawing.
    // True when there was one.
    bool TakeFresh() {
        std::lock_guard<std::mutex> hold(shared->lock);
        if (!shared->fresh)
            return false;
        shared->fresh = false;
        if (shared->decode != nullptr) {
            shownJpeg.swap(shared->jpeg);
            decode = shared->decode;
            decodedFor = QSize();
            return false;  // shown once decoded
        }
        shownJpeg.clear();
        shown.swap(shared->rgb);
        shownWidth = fullWidth = shared->width;
        shownHeight = fullHeight = shared->height;
        return true;
    }

    // The compressed picture decoded for a window of this many pixels; true when it gave
    // a picture (one that does not decode keeps the last).
    bool DecodeShown(int across, int down) {
        decodedFor = QSize(across, down);
        // The decoder may write its end marker behind the bytes: on a copy, so that a
        // second decode (a new size) reads the picture as it came.
        decodeCopy.assign(shownJpeg.begin(), shownJpeg.end());
        DecodedRows rows;
        if (decode == nullptr || !decode(decodeCopy.data(), decodeCopy.size() - 2, across, down, &rows) ||
            rows.rgb == nullptr || rows.width <= 0 || rows.height <= 0)
            return false;
        shown.assign(rows.rgb,
                     rows.rgb + static_cast<std::size_t>(rows.width) * static_cast<std::size_t>(rows.height) * 3);
        shownWidth = rows.width;
        shownHeight = rows.height;
        fullWidth = rows.fullWidth;
        fullHeight = rows.fullHeight;
        return true;
    }

    PictureWindow& window;
    const std::shared_ptr<Shared> shared;
    std::vector<unsigned char> shown;
    int shownWidth = 0;
    int shownHeight = 0;
    // The picture's own size, which its place in the window follows.
    int fullWidth = 0;
    int fullHeight = 0;
    std::vector<unsigned char> shownJpeg;
    std::vector<unsigned char> decodeCopy;
    JpegDecoder decode = nullptr;
    QSize decodedFor;
    QImage scaled;
    std::vector<unsigned char> scratch;
    QString message;
};

PictureWindow::PictureWindow(PictureWindowOwner& windowOwner)
    : owner(windowOwner), shared(std::make_shared<Shared>()) {}

PictureWindow::~PictureWindow() {
    // The widget may be gone already with its parent; it then left a null pointer, which delete
    // ignores. No other thread may still be calling ShowPicture here, as it reads this object's
    // shared pointer.
    shared->open = false;
    delete widget;
}

void PictureWindow::Open(HWND over, const PicturePlace* place) {
    if (open && widget != nullptr)
        return;
    if (widget == nullptr) {
        widget = new Widget(*this, static_cast<QWidget*>(over));
        widget->setWindowTitle(ToQString(title));
        widget->SetMessage(ToQString(message));
        const QWidget* console = static_cast<const QWidget*>(over);
        if (kept) {
            widget->setGeometry(kept->x, kept->y, kept->width, kept->height);
        } else if (place != nullptr) {
            QRect wanted(place->x, place->y, std::max(place->width, MinWidth), std::max(place->height, MinHeight));
            const QScreen* on = nullptr;
            for (const QScreen* screen : QGuiApplication::screens())
                if (on == nullptr && screen->availableGeometry().intersects(wanted))
                    on = screen;
            // A stored size no screen can show is the screen's at most, framed.
            const QScreen* sizedBy = on != nullptr ? on : ScreenOf(console);
            if (sizedBy != nullptr)
                wanted.setSize(wanted.size().boundedTo(sizedBy->availableGeometry()
                                                           .marginsRemoved(FrameOf(console))
                                                           .size()
                                                           .expandedTo(QSize(MinWidth, MinHeight))));
            if (on != nullptr)
                widget->setGeometry(wanted);
            else
                Centre(wanted.size());
        } else {
            PlaceBeside(console);
        }
    }
    open = true;
    shared->open = true;
    widget->show();
    widget->raise();
    widget->activateWindow();
}

void PictureWindow::PlaceBeside(const QWidget* console) {
    const QScreen* screen = ScreenOf(console);
    if (console == nullptr || !console->isVisible() || screen == nullptr) {
        Centre(QSize(FirstWidth, FirstHeight));
        return;
    }
    // Framed as the console is framed; to its right where the screen has room, else
    // to its left, else below it, else in the middle of the screen.
    const QRect area = screen->availableGeometry();
    const QMargins frame = FrameOf(console);
    const QSize size = QSize(FirstWidth, FirstHeight).boundedTo(area.marginsRemoved(frame).size());
    const QRect beside = console->frameGeometry();
    const QRect framed(QPoint(), size.grownBy(frame));
    const QRect candidates[] = {
        framed.translated(beside.right() + 1, beside.top()),
        framed.translated(beside.left() - framed.width(), beside.top()),
        framed.translated(beside.left(), beside.bottom() + 1),
    };
    for (const QRect& candidate : candidates) {
        if (area.contains(candidate)) {
            widget->setGeometry(QRect(candidate.topLeft() + QPoint(frame.left(), frame.top()), size));
            return;
        }
    }
    Centre(size);
}

void PictureWindow::Centre(const QSize& size) {
    widget->resize(size);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // On a free area of 1920 x 1040 at 0, 0, a 640 x 480 window goes to 640, 280.
        QRect frame(QPoint(), size);
        frame.moveCenter(screen->availableGeometry().center());
        widget->move(frame.topLeft());
    }
}

void PictureWindow::Close() {
    open = false;
    shared->open = false;
    if (widget != nullptr)
        widget->hide();
}

void PictureWindow::WindowClosed() {
    open = false;
    shared->open = false;
    owner.OnPictureWindowClosed();
}

void PictureWindow::Keep() {
    // A full-screen or not yet shown window says nothing of where the user put it.
    if (widget == nullptr || !widget->isVisible() || widget->isFullScreen() || widget->isMaximized() ||
        widget->isMinimized())
        return;
    // The geometry excludes the frame, as setGeometry in Open expects, so reopening does not shift
    // the window. An early return above leaves the last normal place in kept.
    const QRect at = widget->geometry();
    kept = PicturePlace{at.x(), at.y(), at.width(), at.height()};
}

bool PictureWindow::IsOpen() const { return open; }

void PictureWindow::SetFullScreen(bool on) {
    // showFullScreen and showNormal would also make a hidden widget visible, hence the test of
    // open.
    if (widget == nullptr || !open || on == widget->isFullScreen())
        return;
    if (on)
        widget->showFullScreen();
    else
        widget->showNormal();
}

bool PictureWindow::IsFullScreen() const { return widget != nullptr && open && widget->isFullScreen(); }

bool PictureWindow::Place(PicturePlace* place) const {
    if (!kept)
        return false;
    *place = *kept;
    return true;
}

void PictureWindow::SetTitle(const CString& text) {
    title = text;
    if (widget)
        widget->setWindowTitle(ToQString(title));
}

void PictureWindow::SetMessage(const CString& text) {
    message = text;
    if (widget)
        widget->SetMessage(ToQString(message));
}

void PictureWindow::ShowPicture(const unsigned char* rgb, int width, int height) {
    if (!shared->open || rgb == nullptr || width <= 0 || height <= 0)
        return;
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
    {
        std::lock_guard<std::mutex> hold(shared->lock);
        if (shared->target == nullptr)
            return;
        shared->rgb.resize(bytes);
        std::memcpy(shared->rgb.data(), rgb, bytes);
        shared->width = width;
        shared->height = height;
        shared->decode = nullptr;
        if (!PutPicture(rgb, width, height))
            QueueRepaint();
        else
            shared->fresh = true;  // for a repaint Qt may ask for later (an exposure, a new size)
    }
}

bool PictureWindow::PutPicture(const unsigned char* rgb, int width, int height) {
    std::lock_guard<std::mutex> hold(shared->putLock);
    Shared& s = *shared;
    if (s.put == nullptr)
        return false;
    const int which = s.putWhich;
    s.put->Reuse(which);
    std::uint32_t* pixels = s.put->Buffer(which);
    const PictureRect at = FitPicture(width, height, s.putWidth, s.putHeight);
    if (at.width <= 0 || at.height <= 0)
        return false;
    // Black around the picture only, as the repaint draws it.
    const auto black = [&](int x, int y, int w, int h) {
        for (int row = y; row < y + h; ++row)
            std::fill_n(pixels + static_cast<std::size_t>(row) * static_cast<std::size_t>(s.putWidth) + x, w,
                        0xFF000000u);
    };
    black(0, 0, s.putWidth, at.y);
    black(0, at.y + at.height, s.putWidth, s.putHeight - at.y - at.height);
    black(0, at.y, at.x, at.height);
    black(at.x + at.width, at.y, s.putWidth - at.x - at.width, at.height);
    ScalePicture(rgb, width, height,
                 pixels + static_cast<std::size_t>(at.y) * static_cast<std::size_t>(s.putWidth) + at.x, at.width,
                 at.height, s.putScratch, s.putWidth);
    if (!s.put->Put(which, 0, 0, s.putWidth, s.putHeight))
        return false;
    s.putWhich = which ^ 1;
    return true;
}

void PictureWindow::ShowJpeg(const unsigned char* jpeg, std::size_t bytes, JpegDecoder decode) {
    if (!shared->open || jpeg == nullptr || bytes == 0 || decode == nullptr)
        return;
    std::lock_guard<std::mutex> hold(shared->lock);
    if (shared->target == nullptr)
        return;
    // A few kilobytes, where the decoded picture would be hundreds.
    shared->jpeg.resize(bytes + 2);
    std::memcpy(shared->jpeg.data(), jpeg, bytes);
    shared->decode = decode;
    QueueRepaint();
}

bool PictureWindow::Wanted() const { return shared->open; }

void PictureWindow::QueueRepaint() {
    shared->fresh = true;
    if (shared->queued)
        return;
    shared->queued = true;
    // Posting an event is safe from any thread; a widget that goes away drops it.
    QWidget* target = shared->target;
    std::weak_ptr<Shared> weak = shared;
    QMetaObject::invokeMethod(
        target,
        [target, weak] {
            if (const std::shared_ptr<Shared> alive = weak.lock()) {
                std::lock_guard<std::mutex> hold(alive->lock);
                alive->queued = false;
            }
            target->update();
        },
        Qt::QueuedConnection);
}

// Converted to QWidget first, since the caller casts the void pointer back to exactly that type.
void* PictureWindow::Handle() const { return static_cast<QWidget*>(widget); }
