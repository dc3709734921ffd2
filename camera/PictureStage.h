#pragma once
// The one place where a camera's pictures are shown. A camera source only cuts its
// stream into pictures and hands each one here with its arrival time; the stage
// decodes it as far and as large as the console's block shows it, draws the block,
// records on the status whether it was shown, and hands the picture on to the
// listener (the picture window, snapshots, recordings) with the camera's own bytes.
//
// What a source hands over, on its receive thread, one picture at a time:
//  - TakeJpeg: a JPEG as the camera sent it (start-of-image to end-of-image, or less
//    when the stream cut it short). The bytes are the source's and must have 2 bytes
//    of room behind them: the decoder ends data that run short with an end-of-image
//    marker written there. How the block shows it is the source's Framing:
//      TopLeft: the fixed frame area of 320 x 240 colour pixels and the top-left
//        (width - 80) x (height - 20) of the picture at (0, 0), converted no further
//        than that block's columns, and its rows alone written (the rows below are
//        read through, so that every warning the decoder writes is written as for a
//        whole decode, unless the rest is plain scan data up to the end marker);
//        after a failed decode the area is shown as it is;
//      Fit: the whole picture fitted into the 240 x 220 block with its aspect kept,
//        decoded by libjpeg's DCT scaling at the smallest fast M/8 (1, 2, 4, 8, or
//        above 8 for a small picture) that still covers the fitted size, then
//        box-scaled the rest of the way (nothing when it matches); CMYK and YCCK
//        pictures in colour.
//    A JPEG that the listener is handed is the span from its start-of-image to its
//    last end-of-image marker; a picture without one is shown but not handed on.
//    While the listener WantsRows, TopLeft converts the whole picture into the frame
//    area (the block's pixels and the decoder's lines as before) and hands the
//    listener those rows beside the JPEG, so that the picture window never decodes
//    the picture again; Fit keeps to the block's scale (the window decodes at its own).
//  - TakeDecoded: a picture the source decoded itself (a video road, DecodedPicture.h):
//    rows of 3-byte red-green-blue pixels, or planar Y'CbCr 4:2:0 (full or video range,
//    BT.601), of any size; the stage scales it into the block as Fit does. The source
//    may add what snapshots and recordings keep (its JPEG, its packet), which the
//    listener gets with the picture (ReceivedPicture::decoded); the rows are read
//    during the call only.
//  - NotShown: the source could not make a picture of what it cut (its own decoder
//    failed): the status reads "pictures not shown (why)" once no picture was shown
//    for a while.
// Each Take returns whether the picture was shown; only a shown picture counts for the
// rate (StreamStatus::PictureShown). The listener is told of every shown picture, with
// its full size, after the block was drawn.
//
// MarkOld, on the console's thread while no camera feeds pictures (stopped, ended,
// stalled, failed, lost): the block keeps the last picture with a thin border in the
// alert colour over its edge; the next picture draws the block whole again. It and
// the Takes draw under one lock, so they never interleave on the window.
//
// The stage owns the frame areas, so a source holds no pixels. The decoder and the
// display go through the outlet's FrameOutput, which tests replace. Only one source
// runs at a time, so the Takes never run at once; they may block MarkOld for one
// decode, never the other way round for longer than a border's drawing.

#include "camera/CameraOutlet.h"
#include "camera/DecodedPicture.h"
#include "camera/RgbArea.h"
#include "camera/RgbFrame.h"
#include "camera/StreamStatus.h"
#include "platform/PictureWindow.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class PictureStage {
public:
    using Clock = StreamStatus::Clock;
    using Why = StreamStatus::NotShownWhy;

    enum class Framing { TopLeft, Fit };

    explicit PictureStage(const CameraOutlet& outlet) : outlet(outlet) {}
    PictureStage(const PictureStage&) = delete;
    PictureStage& operator=(const PictureStage&) = delete;

    bool TakeJpeg(unsigned char* bytes, std::size_t count, Framing framing, Clock::time_point arrived);
    bool TakeDecoded(const DecodedPicture& picture);
    void NotShown(Why why, Clock::time_point when);

    void MarkOld();
    // For tests (through CameraClient::PictureMarkedOld): the border is drawn now.
    bool MarkedOld() const;

    // The picture window's own decode of a picture the stage showed and handed on as its
    // JPEG alone (the http road's, a grey one's): at the smallest scale M/8, M up to 8,
    // that covers the window, on the window's thread and at its repaint, saying nothing
    // on standard error (the block's decode said it). A PictureWindow::JpegDecoder.
    static bool DecodeForWindow(unsigned char* jpeg, std::size_t bytes, int boxWidth, int boxHeight,
                                PictureWindow::DecodedRows* rows);

private:
    // Under the lock: the block drawn, its place kept for the border. False (with the
    // status told why) when the picture was not shown. whole: every row and column is
    // converted into the area; wholeRows: they were, in colour.
    bool ShowTopLeft(unsigned char* bytes, std::size_t count, Clock::time_point arrived, bool whole, bool* wholeRows);
    bool ShowFitted(unsigned char* bytes, std::size_t count, Clock::time_point arrived, std::int32_t* fullWidth,
                    std::int32_t* fullHeight);
    bool ShowDecoded(const DecodedPicture& picture);
    void DrawOldBorder();

    const CameraOutlet& outlet;
    mutable std::mutex lock;
    // The place of the last picture on the window, for the border; none before one.
    std::int32_t shownX = 0;
    std::int32_t shownY = 0;
    std::int32_t shownWidth = 0;
    std::int32_t shownHeight = 0;
    bool old = false;
    std::int32_t frameWidth = 0;
    std::int32_t frameHeight = 0;
    unsigned char rgbFrame[RgbFrameCapacity] = {};
    RgbArea area;
    std::vector<unsigned char> rows;
};
