#pragma once
// What the camera's picture stage and the robot's sender hand over beside their own
// work: each picture to the picture window (only while it is open: the block's decode's
// whole picture where the road has one, else the camera's bytes, which the window
// decodes itself at its own size) and to the recorder
// (only while it records), and its JPEG bytes (or a video camera's decoded picture)
// kept for a snapshot; a video camera's packets to the recorder; each wheel message
// sent to the recorder, as text. The console attaches what it has and detaches it before
// it goes. The feed itself is never destroyed: those threads may run on after the
// console, until the single objects end them at exit.

#include "camera/PictureListener.h"
#include "robot/RobotDrive.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

class PictureWindow;
class Recorder;

class PictureFeed final : public PictureListener, public SentMessageListener {
public:
    static PictureFeed& Program();

    // Null: none.
    void SetWindow(PictureWindow* window);
    void SetRecorder(Recorder* recorder);
    // Both go, and the newest picture is forgotten: the next console has none until its
    // camera sends one.
    void Detach();

    // The newest picture's JPEG bytes, as the camera sent them; empty before the first.
    std::vector<unsigned char> NewestJpeg() const;
    // The newest picture of a camera that sends video (it has no JPEG of its own): its
    // source's decoded rows, held for as long as the copy lives; nothing before the
    // first, or when the newest picture came as a JPEG.
    std::optional<DecodedPicture> NewestDecoded() const;

    // A message as the recording keeps it: the two bytes in hex, then the read-outs the
    // bytes give, "7C 7C  60 60".
    static std::string CommandText(BYTE first, BYTE second);

    void PictureReceived(const ReceivedPicture& picture) override;
    // A video camera's packet, to the recorder (only while it records).
    void PacketReceived(const ReceivedPacket& packet) override;
    // While a recording runs.
    bool WantsPackets() const override;
    // While the window is open: it shows the block's decode's whole picture.
    bool WantsRows() const override;
    void MessageSent(BYTE first, BYTE second, std::chrono::steady_clock::time_point sent) override;

private:
    PictureFeed() = default;

    mutable std::mutex lock;
    PictureWindow* window = nullptr;
    Recorder* recorder = nullptr;
    std::vector<unsigned char> newest;
    std::optional<DecodedPicture> newestDecoded;
    // A picture its source decoded, as the window's rows.
    std::vector<unsigned char> rows;
    std::int32_t rowsWidth = 0;
    std::int32_t rowsHeight = 0;
};
