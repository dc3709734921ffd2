#pragma once
// A top-level window of its own beside the console that shows the newest whole picture,
// scaled to the window with its aspect kept (smooth, black around it), or one line of
// text in its middle while there is no picture. F11 and a double-click toggle full
// screen, Escape only leaves it; every other key and the window's focus changes go to
// its owner, the mouse to nobody. Closing it hides it and tells the owner.
//
// Pictures may come from any thread: each is copied under a short lock and the window
// repaints later on its own thread, showing the newest and skipping the rest, so the
// thread that hands one over never waits for the user interface. Where X11 offers
// MIT-SHM, a picture of rows is rather scaled and put on the window by the thread that
// hands it over, through a way to the server of its own (X11PicturePut), and the copy
// serves the repaints Qt asks for. A compressed picture is decoded on the window's
// thread, at the repaint, at the size the window shows it: at most once a repaint, and
// never on the thread that handed it over. While the window is closed a picture costs
// one test of a flag.
// Everything else is called on the user-interface thread, once the application exists.

#include "platform/CString.h"
#include "platform/DialogControls.h"
#include "platform/DialogEvent.h"

#include <cstddef>
#include <memory>
#include <optional>

class QSize;
class QWidget;

// The window's size and place on the screen, in pixels, without its frame.
struct PicturePlace {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PicturePlace&) const = default;
};

class PictureWindowOwner {
public:
    // Key presses and releases, and focus changes (Activated, Deactivated, Hidden).
    virtual void OnPictureWindowEvent(const DialogEvent& event) = 0;
    // The user closed the window (not Close).
    virtual void OnPictureWindowClosed() = 0;

protected:
    ~PictureWindowOwner() = default;
};

class PictureWindow {
public:
    static constexpr int MinWidth = 160;
    static constexpr int MinHeight = 120;
    // Its size when no place was kept.
    static constexpr int FirstWidth = 640;
    static constexpr int FirstHeight = 480;

    explicit PictureWindow(PictureWindowOwner& owner);
    PictureWindow(const PictureWindow&) = delete;
    PictureWindow& operator=(const PictureWindow&) = delete;
    ~PictureWindow();

    // Shows the window beside over (the console, whose modal run it then shares), where
    // it was last this run, else at place (no smaller than the least size, no larger
    // than the screen's available area; a place on no screen keeps only its size and
    // opens in the middle of the screen), else at its first size beside the console: to
    // its right where the screen has room, else to its left, else below it. Its size
    // stays within the screen's available area (the screen in full screen), also when
    // set from outside.
    void Open(HWND over, const PicturePlace* place = nullptr);
    void Close();
    // Open from Open until Close or the user's close. The end of the console's window
    // takes the window with it but leaves this as it was, for the owner to keep.
    bool IsOpen() const;

    void SetFullScreen(bool on);
    bool IsFullScreen() const;  // for tests: the window system's own state
    // Where the window is, or was when it last closed or the console's window ended;
    // out of full screen, the place it goes back to. Nothing when it was never open.
    bool Place(PicturePlace* place) const;

    void SetTitle(const CString& title);
    // Drops the picture and shows text in the middle until the next picture.
    void SetMessage(const CString& text);

    // Any thread. rgb: width x height pixels, 3 bytes each (red, green, blue), rows top
    // down without gaps. Ignored while the window is closed. Put on screen before it
    // returns where the shared-memory way is open (a scale and a put: about 0.1 ms for
    // 320 x 240 into 640 x 480), else at the window's next repaint.
    void ShowPicture(const unsigned char* rgb, int width, int height);

    // A compressed picture's decoder, for ShowJpeg: decodes jpeg (bytes long, with 2
    // bytes of room behind it that it may write) at a size that covers the picture's fit
    // into boxWidth x boxHeight, no larger than the picture. On success the picture's
    // rows (3 bytes a pixel, rows top down, valid until the next call on the thread), its
    // size as decoded and its own size. It writes nothing on standard error.
    struct DecodedRows {
        const unsigned char* rgb = nullptr;
        int width = 0;
        int height = 0;
        int fullWidth = 0;
        int fullHeight = 0;
    };
    using JpegDecoder = bool (*)(unsigned char* jpeg, std::size_t bytes, int boxWidth, int boxHeight,
                                 DecodedRows* rows);
    // Any thread. The picture's bytes are copied; decode decodes them at the window's
    // next repaint. Ignored while the window is closed.
    void ShowJpeg(const unsigned char* jpeg, std::size_t bytes, JpegDecoder decode);
    // Any thread: pictures are wanted (the window is open).
    bool Wanted() const;

    // For tests, which look at the widget itself: a QWidget, or null when never opened.
    void* Handle() const;

private:
    struct Shared;
    class Widget;
    void Centre(const QSize& size);
    // The first opening's place: beside the console, at the first size.
    void PlaceBeside(const QWidget* console);
    // The user closed the window.
    void WindowClosed();
    // Remembers where the window is out of full screen, for its next opening and Place.
    void Keep();
    // Under the shared lock: asks the window's thread for a repaint, once until it runs.
    void QueueRepaint();
    // Any thread, under the shared lock: the picture scaled and put on the window by its
    // own way to the screen; false where there is none (the repaint shows it then).
    bool PutPicture(const unsigned char* rgb, int width, int height);

    PictureWindowOwner& owner;
    std::shared_ptr<Shared> shared;
    // Made at the first Open; a child of the console's window, which may delete it with
    // itself: the widget then clears this pointer.
    Widget* widget = nullptr;
    bool open = false;
    CString title;
    CString message;
    std::optional<PicturePlace> kept;
};
