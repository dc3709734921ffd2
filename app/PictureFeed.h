#pragma once
// What the camera's picture stage and the robot's sender hand over beside their own
// work: each picture to the picture window (only while it is open; it decodes the
// camera's bytes itself, at its own size) and to the recorder
// (only while it records), and its JPEG bytes kept for a snapshot; each wheel message
// sent to the recorder, as text. The console attaches what it has and detaches it before
// it goes. The feed itself is never destroyed: those threads may run on after the
// console, until the single objects end them at exit.

#include "camera/PictureListener.h"
#include "robot/RobotDrive.h"

#include <mutex>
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

    // A message as the recording keeps it: the two bytes in hex, then the read-outs the
    // bytes give, "7C 7C  60 60".
    static std::string CommandText(BYTE first, BYTE second);

    void PictureReceived(const ReceivedPicture& picture) override;
    void MessageSent(BYTE first, BYTE second, std::chrono::steady_clock::time_point sent) override;

private:
    PictureFeed() = default;

    mutable std::mutex lock;
    PictureWindow* window = nullptr;
    Recorder* recorder = nullptr;
    std::vector<unsigned char> newest;
    // A picture its source decoded, as the window's rows.
    std::vector<unsigned char> rows;
    std::int32_t rowsWidth = 0;
    std::int32_t rowsHeight = 0;
};
