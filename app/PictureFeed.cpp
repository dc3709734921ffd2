#include "app/PictureFeed.h"

#include "camera/PictureStage.h"
#include "media/Recorder.h"
#include "platform/PictureWindow.h"
#include "robot/WheelCommand.h"

#include <cstdio>

namespace {

constexpr unsigned SpeedBits = 0x3F;

}  // namespace

PictureFeed& PictureFeed::Program() {
    // Never destroyed, so a thread that ends only at exit never calls a feed that is gone.
    static PictureFeed* const feed = new PictureFeed;
    return *feed;
}

void PictureFeed::SetWindow(PictureWindow* pictureWindow) {
    std::lock_guard<std::mutex> hold(lock);
    window = pictureWindow;
}

void PictureFeed::SetRecorder(Recorder* pictureRecorder) {
    std::lock_guard<std::mutex> hold(lock);
    recorder = pictureRecorder;
}

void PictureFeed::Detach() {
    std::lock_guard<std::mutex> hold(lock);
    window = nullptr;
    recorder = nullptr;
    newest.clear();
    newestDecoded.reset();
}

std::vector<unsigned char> PictureFeed::NewestJpeg() const {
    std::lock_guard<std::mutex> hold(lock);
    return newest;
}

std::optional<DecodedPicture> PictureFeed::NewestDecoded() const {
    std::lock_guard<std::mutex> hold(lock);
    return newestDecoded;
}

std::string PictureFeed::CommandText(BYTE first, BYTE second) {
    // The read-outs show each side's speed: the byte without its direction bit.
    char text[32];
    std::snprintf(text, sizeof text, "%02X %02X  %u %u", first, second, first & SpeedBits, second & SpeedBits);
    return text;
}

void PictureFeed::PictureReceived(const ReceivedPicture& picture) {
    std::lock_guard<std::mutex> hold(lock);
    // The camera's own bytes, a few kilobytes, kept for a snapshot at any moment.
    newest.assign(picture.jpeg, picture.jpeg + picture.jpegBytes);
    // A video camera's picture is kept by a reference to its rows, not copied.
    newestDecoded.reset();
    if (picture.jpegBytes == 0 && picture.decoded != nullptr && picture.decoded->owner != nullptr) {
        newestDecoded = *picture.decoded;
        newestDecoded->jpeg = nullptr;
        newestDecoded->jpegBytes = 0;
        newestDecoded->packet = nullptr;
    }
    if (window != nullptr) {
        // The block's decode's whole picture where there is one; else the window decodes
        // the camera's bytes itself, at its own size and pace.
        if (picture.rgb != nullptr && picture.width > 0 && picture.height > 0)
            window->ShowPicture(picture.rgb, picture.width, picture.height);
        else if (picture.jpegBytes > 0)
            window->ShowJpeg(picture.jpeg, picture.jpegBytes, &PictureStage::DecodeForWindow);
        else if (picture.decoded != nullptr && window->Wanted() &&
                 DecodedToRgb(*picture.decoded, 1, rows, &rowsWidth, &rowsHeight))
            window->ShowPicture(rows.data(), rowsWidth, rowsHeight);
    }
    if (recorder != nullptr && recorder->Recording() && picture.jpegBytes > 0)
        recorder->AddPicture(picture.jpeg, picture.jpegBytes, picture.width, picture.height, picture.arrived);
}

void PictureFeed::PacketReceived(const ReceivedPacket& packet) {
    std::lock_guard<std::mutex> hold(lock);
    if (recorder == nullptr || !recorder->Recording())
        return;
    Recorder::Packet recorded;
    recorded.codec = packet.codec == VideoCodec::H265 ? Recorder::Codec::H265 : Recorder::Codec::H264;
    recorded.data = packet.data;
    recorded.bytes = packet.bytes;
    recorded.key = packet.key;
    recorded.codecData = packet.codecData;
    recorded.codecDataBytes = packet.codecDataBytes;
    recorded.width = packet.width;
    recorded.height = packet.height;
    recorded.arrived = packet.arrived;
    recorder->AddPacket(recorded);
}

bool PictureFeed::WantsRows() const {
    std::lock_guard<std::mutex> hold(lock);
    return window != nullptr && window->Wanted();
}

bool PictureFeed::WantsPackets() const {
    std::lock_guard<std::mutex> hold(lock);
    return recorder != nullptr && recorder->Recording();
}

void PictureFeed::MessageSent(BYTE first, BYTE second, std::chrono::steady_clock::time_point sent) {
    std::lock_guard<std::mutex> hold(lock);
    if (recorder != nullptr && recorder->Recording())
        recorder->AddCommand(CommandText(first, second), sent);
}
