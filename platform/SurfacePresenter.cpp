#include "platform/SurfacePresenter.h"

#include "platform/PutTrace.h"
#include "platform/WindowSurface.h"
#include "platform/X11PicturePut.h"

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
    if (!x11Tried) {
        x11Tried = true;
        x11 = X11PicturePut::Create(window);
    }
    if (x11 != nullptr) {
        // Only a block inside the surface; for another the ways below keep what lies
        // outside it as it was.
        if (x11->Put(rect, [&](std::uint8_t* rows, std::size_t stride) { return CopyBlock(rect, rows, stride); })) {
            TracePicturePut();
            return true;
        }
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
    const auto bytesPerLine = static_cast<std::size_t>(image->bytesPerLine());
    const bool copied = CopyBlock(rect, image->bits() + static_cast<std::size_t>(rect.top()) * bytesPerLine + static_cast<std::size_t>(rect.left()) * 4,
                                  bytesPerLine);
    store->endPaint();
    if (!copied)
        return false;
    store->flush(region, handle);
    TracePicturePut();
    return true;
}
