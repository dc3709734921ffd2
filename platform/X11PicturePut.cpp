#include "platform/X11PicturePut.h"

#include "platform/PutTrace.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <array>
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
    const bool hostOrder =
        (setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) == (std::endian::native == std::endian::little);
    if (!hostOrder)
        return 0;
    std::uint8_t depth = 0;
    for (auto screen = xcb_setup_roots_iterator(setup); screen.rem > 0 && depth == 0; xcb_screen_next(&screen))
        for (auto d = xcb_screen_allowed_depths_iterator(screen.data); d.rem > 0 && depth == 0; xcb_depth_next(&d))
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v))
                if (v.data->visual_id == visual) {
                    const bool colours = v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
                                         v.data->red_mask == 0xFF0000 && v.data->green_mask == 0x00FF00 &&
                                         v.data->blue_mask == 0x0000FF;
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

xcb_window_t FirstRoot(xcb_connection_t* c) {
    const auto screen = xcb_setup_roots_iterator(xcb_get_setup(c));
    return screen.rem > 0 ? screen.data->root : 0;
}

}  // namespace

struct X11PicturePut::Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t drawable = 0;
    std::uint8_t depth = 0;
    xcb_gcontext_t gc = 0;
    int width = 0, height = 0;
    struct Segment {
        xcb_shm_seg_t id = 0;
        std::uint32_t* memory = nullptr;
        // Its last put not yet known to be done; a fence asked after it.
        bool awaiting = false;
        bool fenced = false;
    };
    std::array<Segment, 2> segments{};
    // The request whose reply says the server is done with every put before it: one
    // every second put covers both segments' puts.
    bool fencePending = false;
    xcb_get_input_focus_cookie_t fence{};

    void AskFence() {
        fence = xcb_get_input_focus(c);
        fencePending = true;
        for (Segment& segment : segments)
            if (segment.awaiting)
                segment.fenced = true;
    }

    void AwaitFence() {
        if (!fencePending)
            return;
        // Normally read in long since, or waiting in the socket: taken without the poll
        // that a blocking wait makes first. Only a reply not yet there is waited for.
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(c, fence.sequence, &reply, &error) == 0)
            reply = xcb_get_input_focus_reply(c, fence, nullptr);
        std::free(reply);
        std::free(error);
        fencePending = false;
        for (Segment& segment : segments)
            if (segment.fenced)
                segment.awaiting = segment.fenced = false;
    }

    ~Connection() {
        if (c == nullptr)
            return;
        AwaitFence();
        for (Segment& segment : segments)
            if (segment.id != 0)
                xcb_shm_detach(c, segment.id);
        if (gc != 0)
            xcb_free_gc(c, gc);
        // Every request above reaches the server before the connection ends; the server
        // lets go of a segment at its detach, and the memory goes with the last of them.
        xcb_disconnect(c);
        for (Segment& segment : segments)
            if (segment.memory != nullptr)
                shmdt(segment.memory);
    }

    bool Attach(Segment& segment, std::size_t bytes) {
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0)
            return false;
        void* memory = shmat(id, nullptr, 0);
        if (memory == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            return false;
        }
        segment.memory = static_cast<std::uint32_t*>(memory);
        // A server on another machine, or one that may not see this process's segments,
        // refuses the attach.
        const xcb_shm_seg_t seg = xcb_generate_id(c);
        xcb_generic_error_t* error =
            xcb_request_check(c, xcb_shm_attach_checked(c, seg, static_cast<std::uint32_t>(id), 1));
        // Gone as soon as both sides have let go of it.
        shmctl(id, IPC_RMID, nullptr);
        if (error != nullptr) {
            std::free(error);
            return false;
        }
        segment.id = seg;
        return true;
    }
};

X11PicturePut::X11PicturePut(std::unique_ptr<Connection> connection) : x(std::move(connection)) {}

X11PicturePut::~X11PicturePut() = default;

std::unique_ptr<X11PicturePut> X11PicturePut::Create(QWidget* window, int width, int height) {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr || x11->connection() == nullptr || window->windowHandle() == nullptr || !window->isWindow() ||
        width <= 0 || height <= 0)
        return nullptr;
    // A connection of its own to the server Qt talks to, so that the drawing thread's
    // puts never wait behind Qt's requests nor Qt's behind them.
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        return nullptr;
    auto x = std::make_unique<Connection>();
    x->c = xcb_connect(display, nullptr);
    if (xcb_connection_has_error(x->c) != 0 || FirstRoot(x->c) != FirstRoot(x11->connection()))
        return nullptr;
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(x->c, &xcb_shm_id);
    if (shm == nullptr || !shm->present)
        return nullptr;
    x->drawable = static_cast<xcb_window_t>(window->winId());
    x->depth = MatchingDepth(x->c, x->drawable);
    if (x->depth == 0)
        return nullptr;
    x->width = width;
    x->height = height;
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    for (Connection::Segment& segment : x->segments)
        if (!x->Attach(segment, bytes))
            return nullptr;
    x->gc = xcb_generate_id(x->c);
    const std::uint32_t noExposures = 0;
    xcb_create_gc(x->c, x->gc, x->drawable, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    xcb_flush(x->c);
    return std::unique_ptr<X11PicturePut>(new X11PicturePut(std::move(x)));
}

std::uint32_t* X11PicturePut::Buffer(int which) { return x->segments[static_cast<std::size_t>(which & 1)].memory; }

void X11PicturePut::Reuse(int which) {
    Connection::Segment& segment = x->segments[static_cast<std::size_t>(which & 1)];
    if (!segment.awaiting)
        return;
    if (!segment.fenced) {
        // Only when frames stopped in between: the put was the last one.
        x->AwaitFence();
        x->AskFence();
        xcb_flush(x->c);
    }
    // Normally here long since: the fence went a frame or two ago.
    x->AwaitFence();
}

bool X11PicturePut::Put(int which, int left, int top, int w, int h) {
    {
        std::lock_guard guard(stateLock);
        if (!open || controls.intersects(QRect(left, top, w, h)))
            return false;
    }
    Connection::Segment& segment = x->segments[static_cast<std::size_t>(which & 1)];
    // A window gone meanwhile only earns an error event; nothing waits for them, so
    // they are let go here, as the replies' reads brought them in (no read of its own).
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(x->c))
        std::free(event);
    xcb_shm_put_image(x->c, x->drawable, x->gc, static_cast<std::uint16_t>(x->width),
                      static_cast<std::uint16_t>(x->height), static_cast<std::uint16_t>(left),
                      static_cast<std::uint16_t>(top), static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h),
                      static_cast<std::int16_t>(left), static_cast<std::int16_t>(top), x->depth,
                      XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment.id, 0);
    segment.awaiting = true;
    segment.fenced = false;
    // A fence after every second put: it covers this put and the other segment's.
    const Connection::Segment& other = x->segments[static_cast<std::size_t>((which & 1) ^ 1)];
    if (other.awaiting && !other.fenced) {
        x->AwaitFence();
        x->AskFence();
    }
    xcb_flush(x->c);
    TracePicturePut();
    return true;
}

void X11PicturePut::SetOpen(bool isOpen, const QRegion& over) {
    std::lock_guard guard(stateLock);
    open = isOpen;
    controls = over;
}
