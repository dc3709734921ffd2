#pragma once
// Puts a block of the window's picture straight to its X window through a shared
// memory segment (MIT-SHM), without Qt's backing store: that one waits for a round
// trip to the X server before every paint into memory the server may still read. Here
// the put is followed by a request whose reply says the server is done with the
// segment; the next put, a frame later, finds that reply already there.
//
// The backing store then no longer holds the newest picture, so the window's next
// exposure repaints the block from the surface before Qt shows the backing store.
// Only where the application runs on X11, the server offers MIT-SHM for this process
// and the window's visual takes the surface's 0xFFRRGGBB words as they are; Create
// gives nothing otherwise and the caller keeps its own way. The window's thread only.
// Private to the platform layer.

#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>

class QWidget;

class X11PicturePut {
public:
    // Fills the rows of the block into rows of the segment, stride bytes apart; FALSE
    // when it cannot, and nothing is put.
    using Fill = std::function<bool(std::uint8_t* rows, std::size_t stride)>;

    // For a top-level window on screen; nothing where this way is not open.
    static std::unique_ptr<X11PicturePut> Create(QWidget* window);
    X11PicturePut(const X11PicturePut&) = delete;
    X11PicturePut& operator=(const X11PicturePut&) = delete;
    ~X11PicturePut();

    // Puts the block, filled by fill, at its place in the window. FALSE when it cannot
    // (the block is larger than the segment, the window changed, fill failed); nothing
    // is put then.
    bool Put(const QRect& block, const Fill& fill);

private:
    struct Connection;
    explicit X11PicturePut(std::unique_ptr<Connection> connection);
    std::unique_ptr<Connection> x;
};
