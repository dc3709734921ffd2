#include "platform/X11PicturePut.h"

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QWidget>
#include <QWindow>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <bit>
#include <cstdlib>

namespace {

// The window's visual takes 0xFFRRGGBB words as they are: 32 bits a pixel, the
// colours where the surface has them, in the host's byte order. Returns its depth, or
// 0 when it does not.
std::uint8_t MatchingDepth(xcb_connection_t* c, xcb_window_t window) {
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    if (attributes == nullptr)
        return 0;
    const xcb_visualid_t visual = attributes->visual;
    std::free(attributes);

    const xcb_setup_t* setup = xcb_get_setup(c);
    const bool hostOrder = (setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) == (std::endian::native == std::endian::little);
    if (!hostOrder)
        return 0;
    std::uint8_t depth = 0;
    for (auto screen = xcb_setup_roots_iterator(setup); screen.rem > 0 && depth == 0; xcb_screen_next(&screen))
        for (auto d = xcb_screen_allowed_depths_iterator(screen.data); d.rem > 0 && depth == 0; xcb_depth_next(&d))
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v))
                if (v.data->visual_id == visual) {
                    const bool colours = v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xFF0000 &&
                                         v.data->green_mask == 0x00FF00 && v.data->blue_mask == 0x0000FF;
                    if (colours && (d.data->depth == 24 || d.data->depth == 32))
                        depth = d.data->depth;
                    break;
                }
    if (depth == 0)
        return 0;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f))
        if (f.data->depth == depth)
            return f.data->bits_per_pixel == 32 ? depth : 0;
    return 0;
}

}  // namespace

struct X11PicturePut::Connection : QObject {
    QWidget* window = nullptr;
    xcb_connection_t* c = nullptr;
    xcb_window_t drawable = 0;
    std::uint8_t depth = 0;
    xcb_gcontext_t gc = 0;
    xcb_shm_seg_t segment = 0;
    std::uint8_t* memory = nullptr;
    std::size_t size = 0;
    // The reply that says the server is done with the segment's last put.
    bool fencePending = false;
    xcb_get_input_focus_cookie_t fence{};
    // What was put since the window was last exposed: the backing store lacks it.
    QRect stale;

    ~Connection() override {
        if (c == nullptr)
            return;
        if (fencePending)
            xcb_discard_reply(c, fence.sequence);
        if (segment != 0)
            xcb_shm_detach(c, segment);
        if (gc != 0)
            xcb_free_gc(c, gc);
        xcb_flush(c);
        // The server keeps the segment while it has it attached; the requests above
        // come after every put.
        if (memory != nullptr)
            shmdt(memory);
    }

    // An exposure shows the backing store: the blocks put past it are painted into it
    // from the surface first, in the same repaint.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Expose && !stale.isEmpty()) {
            window->update(stale);
            stale = QRect();
        }
        return false;
    }
};

X11PicturePut::X11PicturePut(std::unique_ptr<Connection> connection) : x(std::move(connection)) {}

X11PicturePut::~X11PicturePut() = default;

std::unique_ptr<X11PicturePut> X11PicturePut::Create(QWidget* window) {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    QWindow* handle = window->windowHandle();
    if (x11 == nullptr || x11->connection() == nullptr || handle == nullptr || !window->isWindow())
        return nullptr;
    auto x = std::make_unique<Connection>();
    x->window = window;
    x->c = x11->connection();
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(x->c, &xcb_shm_id);
    if (shm == nullptr || !shm->present)
        return nullptr;
    x->drawable = static_cast<xcb_window_t>(window->winId());
    x->depth = MatchingDepth(x->c, x->drawable);
    if (x->depth == 0)
        return nullptr;

    x->size = static_cast<std::size_t>(window->width()) * static_cast<std::size_t>(window->height()) * 4;
    if (x->size == 0)
        return nullptr;
    const int id = shmget(IPC_PRIVATE, x->size, IPC_CREAT | 0600);
    if (id < 0)
        return nullptr;
    void* memory = shmat(id, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return nullptr;
    }
    x->memory = static_cast<std::uint8_t*>(memory);
    // A server on another machine, or one that may not see this process's segments,
    // refuses the attach.
    const xcb_shm_seg_t segment = xcb_generate_id(x->c);
    xcb_generic_error_t* error = xcb_request_check(x->c, xcb_shm_attach_checked(x->c, segment, static_cast<std::uint32_t>(id), 1));
    // Gone as soon as both sides have let go of it.
    shmctl(id, IPC_RMID, nullptr);
    if (error != nullptr) {
        std::free(error);
        return nullptr;
    }
    x->segment = segment;
    x->gc = xcb_generate_id(x->c);
    const std::uint32_t noExposures = 0;
    xcb_create_gc(x->c, x->gc, x->drawable, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    handle->installEventFilter(x.get());
    return std::unique_ptr<X11PicturePut>(new X11PicturePut(std::move(x)));
}

bool X11PicturePut::Put(const QRect& block, const Fill& fill) {
    const std::size_t stride = static_cast<std::size_t>(block.width()) * 4;
    if (block.isEmpty() || stride * static_cast<std::size_t>(block.height()) > x->size ||
        static_cast<xcb_window_t>(x->window->winId()) != x->drawable)
        return false;
    if (x->fencePending) {
        // Normally here long since: the last put was a frame ago.
        std::free(xcb_get_input_focus_reply(x->c, x->fence, nullptr));
        x->fencePending = false;
    }
    if (!fill(x->memory, stride))
        return false;
    xcb_shm_put_image(x->c, x->drawable, x->gc, static_cast<std::uint16_t>(block.width()), static_cast<std::uint16_t>(block.height()), 0, 0,
                      static_cast<std::uint16_t>(block.width()), static_cast<std::uint16_t>(block.height()),
                      static_cast<std::int16_t>(block.x()), static_cast<std::int16_t>(block.y()), x->depth,
                      XCB_IMAGE_FORMAT_Z_PIXMAP, 0, x->segment, 0);
    x->fence = xcb_get_input_focus(x->c);
    x->fencePending = true;
    xcb_flush(x->c);
    x->stale |= block;
    return true;
}
