#include "platform/SurfacePresenter.h"

#include "platform/PutTrace.h"
#include "platform/WindowSurface.h"
#include "platform/X11PicturePut.h"

#include <QBackingStore>
#include <QChildEvent>
#include <QEvent>
#include <QImage>
#include <QMetaObject>
#include <QRegion>
#include <QWidget>
#include <QWindow>

#include <cstring>

SurfacePresenter::SurfacePresenter(QWidget* shownOn, std::shared_ptr<WindowSurface> drawnOn)
    : window(shownOn), surface(std::move(drawnOn)) {
    surface->Attach([this](int x, int y, int w, int h) { Request(x, y, w, h); });
    watcher.presenter = this;
    window->installEventFilter(&watcher);
}

SurfacePresenter::~SurfacePresenter() {
    // Returns once no request is under way, so none reaches this object afterwards.
    surface->Detach();
    // The pixels come back to the surface's own memory, and no draw puts any more.
    if (x11 != nullptr)
        surface->SetOutlet(nullptr);
}

bool SurfacePresenter::Watcher::eventFilter(QObject* watched, QEvent* event) {
    SurfacePresenter& p = *presenter;
    switch (event->type()) {
    case QEvent::Expose:
        // The backing store lacks what was put past it: painted into it from the
        // surface in the exposure's own repaint.
        if (watched != p.window && p.x11 != nullptr)
            p.surface->Read(
                [&](const std::uint32_t*, int, int, int x, int y, int w, int h) { p.window->update(x, y, w, h); });
        p.UpdateWay();
        break;
    case QEvent::Paint:
        // The first paint comes once the window is on screen: the way is made then.
        if (watched == p.window && !p.x11Tried)
            p.Watch();
        break;
    case QEvent::ChildAdded:
        if (watched == p.window)
            if (auto* control = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
                control->installEventFilter(this);
        p.UpdateWay();
        break;
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::ChildRemoved:
    case QEvent::ScreenChangeInternal:
    case QEvent::WinIdChange: p.UpdateWay(); break;
    default: break;
    }
    return false;
}

void SurfacePresenter::Watch() {
    QWindow* handle = window->windowHandle();
    if (handle == nullptr || !handle->isExposed())
        return;
    x11Tried = true;
    std::unique_ptr<X11PicturePut> way = X11PicturePut::Create(window, surface->Width(), surface->Height());
    if (way == nullptr)
        return;
    x11 = way.get();
    handle->installEventFilter(&watcher);
    for (QObject* child : window->children())
        if (auto* control = qobject_cast<QWidget*>(child))
            control->installEventFilter(&watcher);
    UpdateWay();
    surface->SetOutlet(std::move(way));
}

void SurfacePresenter::UpdateWay() {
    if (x11 == nullptr)
        return;
    const QWindow* handle = window->windowHandle();
    const bool open =
        handle != nullptr && window->isVisible() && handle->isExposed() && window->devicePixelRatioF() == 1.0;
    // Only the window's own pixels: a control over the block is Qt's to paint, with the
    // picture under it.
    QRegion controls;
    for (const QObject* child : window->children()) {
        const auto* control = qobject_cast<const QWidget*>(child);
        if (control != nullptr && !control->isWindow() && control->isVisible())
            controls += control->geometry();
    }
    x11->SetOpen(open, controls);
}

bool SurfacePresenter::CopyBlock(const QRect& block, std::uint8_t* rows, std::size_t stride) const {
    bool inside = false;
    surface->Read([&](const std::uint32_t* pixels, int width, int height, int, int, int, int) {
        inside = QRect(0, 0, width, height).contains(block);
        if (!inside)
            return;
        for (int y = block.top(); y <= block.bottom(); ++y)
            std::memcpy(rows + static_cast<std::size_t>(y - block.top()) * stride,
                        pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + block.left(),
                        static_cast<std::size_t>(block.width()) * 4);
    });
    return inside;
}

void SurfacePresenter::Request(int x, int y, int w, int h) {
    {
        std::lock_guard guard(lock);
        waiting |= QRect(x, y, w, h);
        if (queued)
            return;
        queued = true;
    }
    // Queued on the window: a drawing thread never waits for the window's thread, and
    // a showing still queued when the window goes is dropped with it.
    QMetaObject::invokeMethod(
        window, [this] { Present(); }, Qt::QueuedConnection);
}

void SurfacePresenter::Present() {
    QRect block;
    {
        std::lock_guard guard(lock);
        block = waiting;
        waiting = QRect();
        queued = false;
    }
    if (block.isEmpty() || PutDirectly(block))
        return;
    const QWindow* handle = window->windowHandle();
    if (!window->isVisible() || handle == nullptr || !handle->isExposed()) {
        // Painted, surface and all, when it comes on screen.
        window->update(block);
        return;
    }
    // Qt paints the block from the surface and flushes it now: this showing's put.
    window->repaint(block);
    TracePicturePut();
}

bool SurfacePresenter::PutDirectly(const QRect& block) {
    QWindow* handle = window->windowHandle();
    QBackingStore* store = window->backingStore();
    if (handle == nullptr || store == nullptr || !window->isVisible() || !handle->isExposed() ||
        window->devicePixelRatioF() != 1.0)
        return false;
    // Only the window's own pixels: a control over the block is Qt's to paint, with the
    // picture under it.
    const QRect rect = block & window->rect();
    if (rect.isEmpty())
        return true;
    for (const QObject* child : window->children()) {
        const auto* control = qobject_cast<const QWidget*>(child);
        if (control != nullptr && control->isVisible() && !control->isWindow() && control->geometry().intersects(rect))
            return false;
    }
    const QRegion region(rect);

    store->beginPaint(region);
    auto* image =
        store->paintDevice()->devType() == QInternal::Image ? static_cast<QImage*>(store->paintDevice()) : nullptr;
    // The surface's 0xFFRRGGBB words are these formats' pixels as they are.
    if (image == nullptr || image->devicePixelRatio() != 1.0 || !image->rect().contains(rect) ||
        (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied &&
         image->format() != QImage::Format_ARGB32)) {
        store->endPaint();
        return false;
    }
    const auto bytesPerLine = static_cast<std::size_t>(image->bytesPerLine());
    const bool copied = CopyBlock(
        rect,
        image->bits() + static_cast<std::size_t>(rect.top()) * bytesPerLine + static_cast<std::size_t>(rect.left()) * 4,
        bytesPerLine);
    store->endPaint();
    if (!copied)
        return false;
    store->flush(region, handle);
    TracePicturePut();
    return true;
}
