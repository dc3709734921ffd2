#pragma once
// Snapshots and recordings as the console's keys make them: Ctrl+S saves the newest
// picture the camera sent, Ctrl+R starts and stops a recording, and the status line's
// words tell what came of them. The writers are made at first use, since naming their
// folders asks xdg-user-dir. The pictures and the commands reach the recorder through
// PictureFeed; this class only starts, stops and reports.

#include "app/MediaWords.h"

#include <memory>
#include <string>
#include <vector>

class Recorder;
struct RecordingOutcome;
class SnapshotWriter;

class ConsoleMedia {
public:
    ConsoleMedia();
    ConsoleMedia(const ConsoleMedia&) = delete;
    ConsoleMedia& operator=(const ConsoleMedia&) = delete;
    // Stops a recording, which finishes its file.
    ~ConsoleMedia();

    void Snapshot();
    void ToggleRecording();
    // Tells, once, of a recording whose writer stopped by itself (no room).
    void Poll();

    std::vector<MediaWords::Part> Parts() const;
    // The last recording that ended, in full: "FOLDER/trundel-….mkv: 619 pictures (0
    // left out)", with ", stopped: no room" when it stopped by itself; empty before one.
    const std::string& LastRecording() const { return lastRecording; }
    // The list of keys, with the folders the files go to.
    std::string KeysText();

private:
    void Notice(const std::string& text, MediaWords::Clock::duration shownFor, bool alert = false);
    // "619 pictures (0 left out)".
    static std::string PictureCount(const RecordingOutcome& outcome);
    void Remember(const RecordingOutcome& outcome);

    MediaWords words;
    std::unique_ptr<SnapshotWriter> snapshots;
    std::unique_ptr<Recorder> recorder;
    std::string lastRecording;
};
