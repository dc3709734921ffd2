#include "camera/PictureStage.h"

#include "camera/DibSurface.h"
#include "camera/FrameDecoder.h"
#include "camera/JpegSpan.h"
#include "camera/ScaledBlock.h"
#include "platform/TextRun.h"

#include <algorithm>
#include <cstdint>

namespace {

using Why = StreamStatus::NotShownWhy;

Why WhyOf(DecodeRefusal refusal) {
    switch (refusal) {
    case DecodeRefusal::TooLarge: return Why::TooLarge;
    case DecodeRefusal::NoMemory: return Why::NoMemory;
    case DecodeRefusal::None:
    case DecodeRefusal::Undecodable: break;
    }
    return Why::Undecodable;
}

// The border of an old picture, in pixels.
constexpr int BorderWidth = 2;

// A w x h block of one colour (0x00BBGGRR) drawn at (x, y).
void FillBlock(HDC dc, int x, int y, int w, int h, COLORREF colour) {
    if (w <= 0 || h <= 0)
        return;
    DibSurface surface;
    surface.DibCreate(w, h);
    if (surface.bitmap == nullptr)
        return;
    const std::size_t stride = static_cast<std::size_t>(surface.rowPixels) * 3;
    for (int row = 0; row < h; ++row) {
        unsigned char* p = surface.pixels + static_cast<std::size_t>(row) * stride;
        for (int col = 0; col < w; ++col, p += 3) {
            p[0] = static_cast<unsigned char>(colour >> 16);
            p[1] = static_cast<unsigned char>(colour >> 8);
            p[2] = static_cast<unsigned char>(colour);
        }
    }
    HBITMAP bitmap = surface.ReleaseBitmap();
    HDC memoryDc = CreateCompatibleDC(dc);
    if (memoryDc != nullptr) {
        HGDIOBJ displaced = SelectObject(memoryDc, bitmap);
        BitBlt(dc, x, y, w, h, memoryDc, 0, 0, SRCCOPY);
        SelectObject(memoryDc, displaced);
        DeleteDC(memoryDc);
    }
    DeleteObject(bitmap);
}

}  // namespace

bool PictureStage::TakeJpeg(unsigned char* bytes, std::size_t count, Framing framing, Clock::time_point arrived) {
    std::int32_t fullWidth = 0, fullHeight = 0;
    // The fixed area's decode reads every pixel anyway: while someone shows the whole
    // picture it converts every column and row too, so that nobody decodes it again.
    const bool whole = framing == Framing::TopLeft && outlet.listener != nullptr && outlet.listener->WantsRows();
    bool wholeRows = false;
    {
        std::lock_guard<std::mutex> hold(lock);
        const bool shown = framing == Framing::TopLeft ? ShowTopLeft(bytes, count, arrived, whole, &wholeRows)
                                                       : ShowFitted(bytes, count, arrived, &fullWidth, &fullHeight);
        if (!shown)
            return false;
        if (framing == Framing::TopLeft)
            fullWidth = frameWidth, fullHeight = frameHeight;
    }
    outlet.status->PictureShown(arrived);
    if (outlet.listener == nullptr)
        return true;
    // Outside the lock: the listener's copies never hold up the border.
    const ByteSpan jpeg = JpegSpan(bytes, count);
    if (jpeg.size == 0)
        return true;
    ReceivedPicture picture;
    picture.jpeg = jpeg.data;
    picture.jpegBytes = jpeg.size;
    picture.width = fullWidth;
    picture.height = fullHeight;
    // Only the Takes write the area, and they never run at once: read outside the lock.
    if (wholeRows)
        picture.rgb = rgbFrame;
    picture.arrived = arrived;
    outlet.listener->PictureReceived(picture);
    return true;
}

bool PictureStage::ShowTopLeft(unsigned char* bytes, std::size_t count, Clock::time_point arrived, bool whole,
                               bool* wholeRows) {
    FrameOutput& output = *outlet.output;
    const auto length = static_cast<std::int32_t>(count);
    std::int32_t components = 0;
    const int decoded =
        whole ? output.DecodeWhole(rgbFrame, &frameWidth, &frameHeight, &components, bytes, length, sizeof rgbFrame)
              : output.Decode(rgbFrame, &frameWidth, &frameHeight, bytes, length, sizeof rgbFrame);
    // A grey or four-ink picture is left to the window's own decode, which colours it.
    *wholeRows = whole && decoded == 1 && components == 3;
    // After a failed decode the area is shown as it is.
    output.Show(outlet.windowDc, rgbFrame, frameWidth, frameHeight, sizeof rgbFrame);
    shownX = 0;
    shownY = 0;
    shownWidth = std::max(frameWidth - ShownCutRight, 0);
    shownHeight = std::max(frameHeight - ShownCutBottom, 0);
    if (decoded != 1) {
        // No new picture: an old one stays marked, rather than blink at each frame.
        if (old)
            DrawOldBorder();
        outlet.status->PictureNotShown(WhyOf(LastDecodeRefusal()), arrived);
        return false;
    }
    old = false;
    return true;
}

bool PictureStage::ShowFitted(unsigned char* bytes, std::size_t count, Clock::time_point arrived,
                              std::int32_t* fullWidth, std::int32_t* fullHeight) {
    FrameOutput& output = *outlet.output;
    ScaledPicture picture;
    if (output.DecodeSized(area, &picture, bytes, static_cast<std::int32_t>(count)) != 1) {
        outlet.status->PictureNotShown(WhyOf(LastDecodeRefusal()), arrived);
        return false;
    }
    if (picture.components != 3 && picture.components != 1) {
        outlet.status->PictureNotShown(Why::ColourSpace, arrived);
        return false;
    }
    output.ShowScaled(outlet.windowDc, area.Data(), picture, area.Bytes());
    old = false;
    const BlockFit fit = FitInBlock(picture.fullWidth, picture.fullHeight);
    shownX = fit.x, shownY = fit.y, shownWidth = fit.width, shownHeight = fit.height;
    *fullWidth = picture.fullWidth;
    *fullHeight = picture.fullHeight;
    return true;
}

bool PictureStage::TakeDecoded(const DecodedPicture& picture) {
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!ShowDecoded(picture)) {
            outlet.status->PictureNotShown(Why::ColourSpace, picture.arrived);
            return false;
        }
    }
    outlet.status->PictureShown(picture.arrived);
    if (outlet.listener != nullptr) {
        ReceivedPicture received;
        received.jpeg = picture.jpeg;
        received.jpegBytes = picture.jpeg != nullptr ? picture.jpegBytes : 0;
        received.width = picture.width;
        received.height = picture.height;
        received.decoded = &picture;
        received.arrived = picture.arrived;
        outlet.listener->PictureReceived(received);
    }
    return true;
}

bool PictureStage::ShowDecoded(const DecodedPicture& picture) {
    const BlockFit fit = FitInBlock(picture.width, picture.height);
    if (fit.width <= 0)
        return false;
    if (picture.blockRgb != nullptr && picture.blockWidth == fit.width && picture.blockHeight == fit.height) {
        // The source's own block: drawn as it is.
        ScaledPicture scaled;
        scaled.width = fit.width;
        scaled.height = fit.height;
        scaled.components = 3;
        scaled.fullWidth = picture.width;
        scaled.fullHeight = picture.height;
        const std::size_t bytes = static_cast<std::size_t>(fit.width) * static_cast<std::size_t>(fit.height) * 3;
        outlet.output->ShowScaled(outlet.windowDc, picture.blockRgb, scaled, bytes);
        old = false;
        shownX = fit.x, shownY = fit.y, shownWidth = fit.width, shownHeight = fit.height;
        return true;
    }
    // Averaged down by a whole step first, to no less than the block's place, so that a
    // large picture is read once and the box scale has little left to do.
    const int step = std::max(1, std::min(picture.width / fit.width, picture.height / fit.height));
    std::int32_t width = 0, height = 0;
    if (!DecodedToRgb(picture, step, rows, &width, &height))
        return false;
    ScaledPicture scaled;
    scaled.width = width;
    scaled.height = height;
    scaled.components = 3;
    scaled.fullWidth = picture.width;
    scaled.fullHeight = picture.height;
    outlet.output->ShowScaled(outlet.windowDc, rows.data(), scaled, rows.size());
    old = false;
    shownX = fit.x, shownY = fit.y, shownWidth = fit.width, shownHeight = fit.height;
    return true;
}

void PictureStage::NotShown(Why why, Clock::time_point when) { outlet.status->PictureNotShown(why, when); }

void PictureStage::MarkOld() {
    std::lock_guard<std::mutex> hold(lock);
    if (old || shownWidth <= 0 || shownHeight <= 0 || outlet.windowDc == nullptr)
        return;
    DrawOldBorder();
    old = true;
}

bool PictureStage::MarkedOld() const {
    std::lock_guard<std::mutex> hold(lock);
    return old;
}

void PictureStage::DrawOldBorder() {
    // The alert colour of the status line, on this window's background.
    const COLORREF background = GetBkColor(outlet.windowDc);
    const std::uint32_t window = ((background & 0xFF) << 16) | (background & 0xFF00) | ((background >> 16) & 0xFF);
    const std::uint32_t alert = AlertColourOn(window);
    const COLORREF colour = ((alert & 0xFF) << 16) | (alert & 0xFF00) | ((alert >> 16) & 0xFF);
    const int edge = std::min({BorderWidth, shownWidth, shownHeight});
    HDC dc = outlet.windowDc;
    FillBlock(dc, shownX, shownY, shownWidth, edge, colour);
    FillBlock(dc, shownX, shownY + shownHeight - edge, shownWidth, edge, colour);
    FillBlock(dc, shownX, shownY, edge, shownHeight, colour);
    FillBlock(dc, shownX + shownWidth - edge, shownY, edge, shownHeight, colour);
}

bool PictureStage::DecodeForWindow(unsigned char* jpeg, std::size_t bytes, int boxWidth, int boxHeight,
                                   PictureWindow::DecodedRows* rows) {
    // The window's thread keeps its areas from picture to picture.
    thread_local RgbArea decoded;
    thread_local std::vector<unsigned char> colour;
    ScaledPicture picture;
    if (bytes > static_cast<std::size_t>(INT32_MAX) ||
        DecodeJpegCovering(decoded, &picture, jpeg, static_cast<std::int32_t>(bytes), boxWidth, boxHeight, 8, true) !=
            1)
        return false;
    const unsigned char* rgb = decoded.Data();
    const std::size_t pixels = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    if (picture.components == 1) {
        colour.resize(pixels * 3);
        for (std::size_t i = 0; i < pixels; ++i)
            colour[i * 3] = colour[i * 3 + 1] = colour[i * 3 + 2] = rgb[i];
        rgb = colour.data();
    } else if (picture.components != 3) {
        return false;
    }
    rows->rgb = rgb;
    rows->width = picture.width;
    rows->height = picture.height;
    rows->fullWidth = picture.fullWidth;
    rows->fullHeight = picture.fullHeight;
    return true;
}
