#pragma once
// Records the camera's pictures as received, and the robot's messages as sent, into a
// Matroska file: a video track of the camera's own bytes (its JPEG pictures, or its
// H.264 or H.265 packets, starting at a key frame) and a text track, both timed by when
// each arrived or was sent. The callers' threads only copy into a bounded
// queue; a writer thread of the recorder does all the disk work, so a slow disk costs
// pictures (counted) and never a caller's time. The file is written so that a process
// killed outright leaves it readable up to its last whole picture.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct RecordingOutcome {
    // The name within the folder ("trundel-20261222-101530.123.mkv").
    std::string fileName;
    // Pictures written, and pictures the queue could not take or still held when the
    // writer stopped by itself.
    std::uint64_t pictures = 0;
    std::uint64_t dropped = 0;
    // Text entries written, and those the queue could not take.
    std::uint64_t commands = 0;
    std::uint64_t droppedCommands = 0;
    // The writer stopped by itself: "no room", "no permission", or a short system text.
    bool failed = false;
    std::string reason;
};

// What the queue may hold before it refuses new pictures: a few seconds of a camera's
// stream, far more than a healthy disk ever lets build up.
struct RecorderLimits {
    std::size_t queueBytes = 16u * 1024u * 1024u;
    std::size_t queueEntries = 256;
    // Text entries are small; they have a count of their own, so pictures never crowd
    // them out. Before the first picture (the file's header needs its size) they wait.
    std::size_t textEntries = 4096;
};

class MatroskaWriter;

class Recorder {
public:
    explicit Recorder(std::string folder, RecorderLimits limits = {});
    virtual ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Start, Stop and TakeFailure are for one thread (the console's); the rest for any.
    // Opens trundel-YYYYMMDD-HHMMSS.mmm.mkv by the local time of when (never overwriting;
    // the folder is made when needed) and starts the writer; false with a reason when it
    // cannot, or when a recording already runs.
    bool Start(std::chrono::system_clock::time_point when, std::string* fileName, std::string* reason);

    // Any thread; copies and returns, never waiting for the disk. Times count from Start
    // (earlier ones count as Start); a text entry shows until the next is due, as far
    // apart as the last two were.
    void AddPicture(const unsigned char* jpeg, std::size_t bytes, std::int32_t width, std::int32_t height,
                    std::chrono::steady_clock::time_point arrived);
    void AddCommand(const std::string& text, std::chrono::steady_clock::time_point sent);
    // A video camera's packet, as AddPicture: the track is of the first packet's codec,
    // with its codec data, and begins at a key frame. Packets before the first key
    // frame are not taken; after one the queue could not take, none is taken until the
    // next key frame (each would refer to what is missing). The size is the picture's
    // as far as it is known.
    enum class Codec { H264, H265 };
    struct Packet {
        Codec codec = Codec::H264;
        const unsigned char* data = nullptr;
        std::size_t bytes = 0;
        bool key = false;
        const unsigned char* codecData = nullptr;
        std::size_t codecDataBytes = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::chrono::steady_clock::time_point arrived;
    };
    void AddPacket(const Packet& packet);

    // True from a successful Start until Stop, or until the writer stopped by itself.
    bool Recording() const;
    std::chrono::steady_clock::time_point StartedAt() const;

    // The outcome of a recording whose writer stopped by itself, once; the recording
    // then needs no Stop (a Stop after it returns the same outcome).
    std::optional<RecordingOutcome> TakeFailure();

    // Stops taking entries, writes what the queue holds, finishes and closes the file.
    // Without a recording, an empty outcome.
    RecordingOutcome Stop();

private:
    // What a picture entry holds: a JPEG, or a video packet.
    enum class Kind { Jpeg, H264, H265 };
    struct Entry {
        bool picture = true;
        Kind kind = Kind::Jpeg;
        bool key = true;
        std::vector<unsigned char> codecData;
        std::vector<unsigned char> bytes;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::chrono::steady_clock::time_point at;
    };

    void WriterLoop();
    int WriteEntry(const Entry& entry);
    int WriteText(const Entry& entry);
    std::int64_t MillisecondsOf(std::chrono::steady_clock::time_point at, std::int64_t* last) const;
    void EndWriter(bool failed, const std::string& reason);

    const std::string folder;
    const RecorderLimits limits;

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Entry> queue;
    std::size_t queuedBytes = 0;
    std::size_t queuedPictures = 0;
    std::size_t queuedTexts = 0;
    bool running = false;    // taking entries
    bool stopAsked = false;  // the writer drains and ends
    bool failureTaken = false;
    // Video packets wait for a key frame: at the start, and after one was not taken.
    bool waitingForKey = true;
    std::optional<RecordingOutcome> failure;
    std::chrono::steady_clock::time_point startedAt;
    RecordingOutcome outcome;  // counters, under the mutex

    // The writer thread's own, between Start and its end.
    std::unique_ptr<MatroskaWriter> writer;
    std::deque<Entry> beforeFirstPicture;
    Kind trackKind = Kind::Jpeg;
    bool entrySkipped = false;  // the last entry was not the track's kind: counted as dropped
    std::int64_t lastPictureMs = -1;
    std::int64_t lastTextMs = -1;
    std::int64_t textGapMs = 0;
    std::thread thread;
};
