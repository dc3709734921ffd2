#include "app/ConsoleMedia.h"

#include "app/PictureFeed.h"
#include "camera/DecodedPicture.h"
#include "media/JpegEncoder.h"
#include "media/Recorder.h"
#include "media/SnapshotWriter.h"
#include "media/UserFolders.h"

#include <atomic>
#include <cstdlib>

namespace {

// The recorder while it records. Qt ends the program with exit() from inside the
// console's run when its X server goes away, and then no console's destructor runs:
// the recording is finished at exit, as a close or a signal finishes it.
std::atomic<Recorder*> recordingAtExit{nullptr};

void FinishRecordingAtExit() {
    if (Recorder* recorder = recordingAtExit.exchange(nullptr))
        recorder->Stop();
}

void FinishAtExit(Recorder* recorder) {
    static const bool registered = std::atexit(FinishRecordingAtExit) == 0;
    if (registered)
        recordingAtExit.store(recorder);
}

}  // namespace

ConsoleMedia::ConsoleMedia() = default;

ConsoleMedia::~ConsoleMedia() {
    recordingAtExit.store(nullptr);
    if (recorder) {
        // The feed stops handing it entries before it goes.
        PictureFeed::Program().SetRecorder(nullptr);
        recorder->Stop();
    }
}

void ConsoleMedia::Notice(const std::string& text, MediaWords::Clock::duration shownFor, bool alert) {
    words.Notice(text, MediaWords::Clock::now(), shownFor, alert);
}

void ConsoleMedia::Snapshot() {
    if (!snapshots)
        snapshots = std::make_unique<SnapshotWriter>(SnapshotFolder());
    std::vector<unsigned char> jpeg = PictureFeed::Program().NewestJpeg();
    // A camera that sends video has no JPEG of its own: one is made from its decoded
    // picture, at its full size, and the notice says so.
    bool encoded = false;
    if (jpeg.empty()) {
        if (const std::optional<DecodedPicture> decoded = PictureFeed::Program().NewestDecoded()) {
            std::vector<unsigned char> rgb;
            std::int32_t width = 0, height = 0;
            if (DecodedToRgb(*decoded, 1, rgb, &width, &height))
                jpeg = EncodeJpeg(rgb.data(), width, height);
            if (jpeg.empty()) {
                Notice("not saved: the picture could not be encoded", MediaWords::SnapshotNotice, true);
                return;
            }
            encoded = true;
        }
    }
    if (jpeg.empty()) {
        Notice("not saved: no picture yet", MediaWords::SnapshotNotice, true);
        return;
    }
    const SnapshotOutcome outcome = snapshots->Save(jpeg.data(), jpeg.size(), std::chrono::system_clock::now());
    Notice(outcome.saved ? "saved " + outcome.fileName + (encoded ? ", encoded from the camera's video" : "")
                         : "not saved: " + outcome.reason,
           MediaWords::SnapshotNotice, !outcome.saved);
}

void ConsoleMedia::ToggleRecording() {
    if (recorder && recorder->Recording()) {
        recordingAtExit.store(nullptr);
        const RecordingOutcome outcome = recorder->Stop();
        words.Recording(std::nullopt);
        Notice(outcome.failed ? "recording stopped: " + outcome.reason : "recorded " + PictureCount(outcome),
               MediaWords::RecordingNotice, outcome.failed);
        Remember(outcome);
        return;
    }
    if (!recorder) {
        recorder = std::make_unique<Recorder>(RecordingFolder());
        PictureFeed::Program().SetRecorder(recorder.get());
    }
    // A recording that stopped by itself was told already; this starts a new one.
    recorder->TakeFailure();
    std::string fileName;
    std::string reason;
    if (recorder->Start(std::chrono::system_clock::now(), &fileName, &reason)) {
        FinishAtExit(recorder.get());
        words.Recording(recorder->StartedAt());
        Notice("recording " + fileName, MediaWords::SnapshotNotice);
    } else {
        Notice("not recording: " + reason, MediaWords::RecordingNotice, true);
    }
}

void ConsoleMedia::Poll() {
    if (!recorder)
        return;
    if (const std::optional<RecordingOutcome> failed = recorder->TakeFailure()) {
        recordingAtExit.store(nullptr);
        words.Recording(std::nullopt);
        Notice("recording stopped: " + failed->reason, MediaWords::RecordingNotice, true);
        Remember(*failed);
    }
}

std::string ConsoleMedia::PictureCount(const RecordingOutcome& outcome) {
    return std::to_string(outcome.pictures) + (outcome.pictures == 1 ? " picture" : " pictures") + " (" +
           std::to_string(outcome.dropped) + " left out)";
}

void ConsoleMedia::Remember(const RecordingOutcome& outcome) {
    // The line has room for the count only; the file's whole name is kept for the
    // line's tooltip and F1.
    lastRecording = RecordingFolder() + "/" + outcome.fileName + ": " + PictureCount(outcome);
    if (outcome.failed)
        lastRecording += ", stopped: " + outcome.reason;
}

std::vector<MediaWords::Part> ConsoleMedia::Parts() const { return words.Parts(MediaWords::Clock::now()); }

std::string ConsoleMedia::KeysText() {
    const std::string pictures = snapshots ? snapshots->Folder() : SnapshotFolder();
    return "Arrow keys: drive while held, in the console or the picture window (with Shift: slowly)\n"
           "Pen (left mouse button) on the console: drive\n"
           "F2: open or close the picture window\n"
           "F11 or a double-click: full screen in the picture window; Escape leaves it\n"
           "Ctrl+S: save the newest picture (an MJPEG camera's own JPEG; a video camera's picture encoded as a JPEG) "
           "in " +
           pictures +
           "\n"
           "Ctrl+R: start or stop recording the pictures and the robot's commands into " +
           RecordingFolder() +
           "\n"
           "F1: this list\n"
           "Escape in the console: close the console" +
           (lastRecording.empty() ? std::string() : "\n\nLast recording: " + lastRecording);
}
