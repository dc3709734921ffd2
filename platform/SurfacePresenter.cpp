#include "platform/SurfacePresenter.h"

#include "platform/PutTrace.h"
#include "platform/WindowSurface.h"

#include <QBackingStore>
#include <QImage>
#include <QMetaObject>
#include <QRegion>
#include <QWidget>
#include <QWindow>

#include <cstring>

SurfacePresenter::SurfacePresenter(QWidget* shownOn, std::shared_ptr<WindowSurface> drawnOn)
    : window(shownOn), surface(std::move(drawnOn)) {
    surface->Attach([this](int x, int y, int w, int h) { Request(x, y, w, h); });
}

SurfacePresenter::~SurfacePresenter() {
    // Returns once no request is under way, so none reaches this object afterwards.
    surface->Detach();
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
    QMetaObject::invokeMethod(window, [this] { Present(); }, Qt::QueuedConnection);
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
    auto* image = store->paintDevice()->devType() == QInternal::Image ? static_cast<QImage*>(store->paintDevice()) : nullptr;
    // The surface's 0xFFRRGGBB words are these formats' pixels as they are.
    if (image == nullptr || image->devicePixelRatio() != 1.0 || !image->rect().contains(rect) ||
        (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied &&
         image->format() != QImage::Format_ARGB32)) {
        store->endPaint();
        return false;
    }
    uchar* const bits = image->bits();
    const auto bytesPerLine = static_cast<std::size_t>(image->bytesPerLine());
    surface->Read([&](const std::uint32_t* pixels, int width, int height, int, int, int, int) {
        const QRect inside = rect & QRect(0, 0, width, height);
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            std::memcpy(bits + static_cast<std::size_t>(y) * bytesPerLine + static_cast<std::size_t>(inside.left()) * 4,
                        pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + inside.left(),
                        static_cast<std::size_t>(inside.width()) * 4);
    });
    store->endPaint();
    store->flush(region, handle);
    TracePicturePut();
    return true;
}
