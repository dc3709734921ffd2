#include "media/Recorder.h"

#include "media/MatroskaWriter.h"
#include "media/MediaFiles.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

// How long a text entry shows when there is no earlier gap to go by (the robot's
// period), and at most (a link that went quiet does not leave its last word up).
constexpr std::int64_t FirstTextMs = 120;
constexpr std::int64_t LongestTextMs = 1000;
// The video track's size when no picture came, or the first came without its size.
constexpr std::int32_t NoPictureWidth = 320;
constexpr std::int32_t NoPictureHeight = 240;

}  // namespace

Recorder::Recorder(std::string folder, RecorderLimits limits) : folder(std::move(folder)), limits(limits) {}

Recorder::~Recorder() { Stop(); }

bool Recorder::Start(std::chrono::system_clock::time_point when, std::string* fileName, std::string* reason) {
    auto refuse = [reason](const std::string& why) {
        if (reason)
            *reason = why;
        return false;
    };
    {
        std::lock_guard<std::mutex> hold(mutex);
        if (running)
            return refuse("already recording");
    }
    // A writer that stopped by itself has ended already; the files are made without the
    // lock, so that a picture arriving meanwhile never waits for the disk.
    if (thread.joinable())
        thread.join();
    if (const int error = MakeFolders(folder))
        return refuse(FileErrorReason(error));
    const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        return refuse(FileErrorReason(errno));
    std::string name;
    int fd = -1;
    int error = EEXIST;
    for (unsigned counter = 0; counter < MaxNameTries && fd < 0 && error == EEXIST; ++counter) {
        name = StampedName(when, counter, "mkv");
        fd = ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        error = fd < 0 ? errno : 0;
    }
    if (fd < 0) {
        ::close(directory);
        return refuse(FileErrorReason(error));
    }
    auto made = std::make_unique<MatroskaWriter>();
    if (!made->Open(fd)) {
        const std::string why = made->Reason();
        made.reset();                            // closes fd
        ::unlinkat(directory, name.c_str(), 0);  // nothing was written to it
        ::close(directory);
        return refuse(why);
    }
    ::close(directory);

    writer = std::move(made);
    beforeFirstPicture.clear();
    trackKind = Kind::Jpeg;
    lastPictureMs = lastTextMs = -1;
    textGapMs = 0;
    {
        std::lock_guard<std::mutex> hold(mutex);
        queue.clear();
        queuedBytes = queuedPictures = queuedTexts = 0;
        outcome = RecordingOutcome{};
        outcome.fileName = name;
        failure.reset();
        failureTaken = false;
        waitingForKey = true;
        stopAsked = false;
        running = true;
        startedAt = std::chrono::steady_clock::now();
    }
    thread = std::thread(&Recorder::WriterLoop, this);
    if (fileName)
        *fileName = name;
    return true;
}

void Recorder::AddPicture(const unsigned char* jpeg, std::size_t bytes, std::int32_t width, std::int32_t height,
                          std::chrono::steady_clock::time_point arrived) {
    if (!jpeg || bytes == 0)
        return;
    // Under the lock: false, counting the picture as dropped, when the queue has no room.
    const auto room = [&] {
        if (queuedPictures < limits.queueEntries && queuedBytes + bytes <= limits.queueBytes)
            return true;
        ++outcome.dropped;
        return false;
    };
    {
        std::lock_guard<std::mutex> hold(mutex);
        if (!running || !room())
            return;
    }
    // The copy is made outside the lock, so the writer is never kept waiting by it.
    Entry entry;
    entry.picture = true;
    entry.bytes.assign(jpeg, jpeg + bytes);
    entry.width = width;
    entry.height = height;
    entry.at = arrived;
    {
        std::lock_guard<std::mutex> hold(mutex);
        // Checked again: another caller may have filled the room meanwhile.
        if (!running || !room())
            return;
        queuedBytes += bytes;
        ++queuedPictures;
        queue.push_back(std::move(entry));
    }
    wake.notify_one();
}

void Recorder::AddPacket(const Packet& packet) {
    if (!packet.data || packet.bytes == 0)
        return;
    const auto room = [&] {
        if (waitingForKey && !packet.key)
            return false;
        if (queuedPictures < limits.queueEntries && queuedBytes + packet.bytes <= limits.queueBytes)
            return true;
        ++outcome.dropped;
        waitingForKey = true;
        return false;
    };
    {
        std::lock_guard<std::mutex> hold(mutex);
        if (!running || !room())
            return;
    }
    Entry entry;
    entry.picture = true;
    entry.kind = packet.codec == Codec::H265 ? Kind::H265 : Kind::H264;
    entry.key = packet.key;
    if (packet.key && packet.codecData != nullptr)
        entry.codecData.assign(packet.codecData, packet.codecData + packet.codecDataBytes);
    entry.bytes.assign(packet.data, packet.data + packet.bytes);
    entry.width = packet.width;
    entry.height = packet.height;
    entry.at = packet.arrived;
    {
        std::lock_guard<std::mutex> hold(mutex);
        if (!running || !room())
            return;
        waitingForKey = false;
        queuedBytes += packet.bytes;
        ++queuedPictures;
        queue.push_back(std::move(entry));
    }
    wake.notify_one();
}

void Recorder::AddCommand(const std::string& text, std::chrono::steady_clock::time_point sent) {
    Entry entry;
    entry.picture = false;
    entry.bytes.assign(text.begin(), text.end());
    entry.at = sent;
    {
        std::lock_guard<std::mutex> hold(mutex);
        if (!running)
            return;
        if (queuedTexts >= limits.textEntries) {
            ++outcome.droppedCommands;
            return;
        }
        ++queuedTexts;
        queue.push_back(std::move(entry));
    }
    wake.notify_one();
}

bool Recorder::Recording() const {
    std::lock_guard<std::mutex> hold(mutex);
    return running;
}

std::chrono::steady_clock::time_point Recorder::StartedAt() const {
    std::lock_guard<std::mutex> hold(mutex);
    return startedAt;
}

std::optional<RecordingOutcome> Recorder::TakeFailure() {
    std::lock_guard<std::mutex> hold(mutex);
    if (!failure || failureTaken)
        return std::nullopt;
    failureTaken = true;
    return failure;
}

RecordingOutcome Recorder::Stop() {
    {
        std::lock_guard<std::mutex> hold(mutex);
        if (!thread.joinable())
            return failure ? *failure : RecordingOutcome{};
        running = false;
        stopAsked = true;
    }
    wake.notify_all();
    thread.join();
    std::lock_guard<std::mutex> hold(mutex);
    failureTaken = true;  // the caller has the outcome now
    writer.reset();
    return failure ? *failure : outcome;
}

std::int64_t Recorder::MillisecondsOf(std::chrono::steady_clock::time_point at, std::int64_t* last) const {
    std::int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(at - startedAt).count();
    // Each track's times only go forward; an entry from before Start counts as Start.
    ms = std::max<std::int64_t>({ms, 0, *last});
    *last = ms;
    return ms;
}

int Recorder::WriteText(const Entry& entry) {
    const std::int64_t previous = lastTextMs;
    const std::int64_t ms = MillisecondsOf(entry.at, &lastTextMs);
    if (previous >= 0)
        textGapMs = ms - previous;
    const std::int64_t shows = std::clamp<std::int64_t>(textGapMs > 0 ? textGapMs : FirstTextMs, 1, LongestTextMs);
    return writer->WriteText(std::string(entry.bytes.begin(), entry.bytes.end()), ms, shows);
}

int Recorder::WriteEntry(const Entry& entry) {
    if (!writer->Begun()) {
        if (!entry.picture) {
            // The header needs the picture's size; texts until then wait, within their count.
            if (beforeFirstPicture.size() < limits.textEntries) {
                beforeFirstPicture.push_back(entry);
            } else {
                std::lock_guard<std::mutex> hold(mutex);
                ++outcome.droppedCommands;
            }
            return 1;
        }
        const bool sized = entry.width > 0 && entry.height > 0;
        const MatroskaWriter::Video video = entry.kind == Kind::H264   ? MatroskaWriter::Video::H264
                                            : entry.kind == Kind::H265 ? MatroskaWriter::Video::H265
                                                                       : MatroskaWriter::Video::Mjpeg;
        if (!writer->BeginVideo(video, sized ? entry.width : NoPictureWidth, sized ? entry.height : NoPictureHeight,
                                entry.codecData.data(), entry.codecData.size()))
            return 0;
        trackKind = entry.kind;
    }
    if (!entry.picture)
        return WriteText(entry);
    // Texts that came before this picture are written first, each in its own time.
    while (!beforeFirstPicture.empty()) {
        if (!WriteText(beforeFirstPicture.front()))
            return 0;
        beforeFirstPicture.pop_front();
        std::lock_guard<std::mutex> hold(mutex);
        ++outcome.commands;
    }
    if (entry.kind != trackKind) {
        // Another camera's kind of picture (the road changed while recording): not this track's.
        std::lock_guard<std::mutex> hold(mutex);
        ++outcome.dropped;
        entrySkipped = true;
        return 1;
    }
    const std::int64_t previous = lastPictureMs;
    const std::int64_t ms = MillisecondsOf(entry.at, &lastPictureMs);
    if (entry.kind != Kind::Jpeg)
        return writer->WriteVideoPacket(entry.bytes.data(), entry.bytes.size(), ms, previous >= 0 ? ms - previous : 0,
                                        entry.key);
    return writer->WritePicture(entry.bytes.data(), entry.bytes.size(), ms, previous >= 0 ? ms - previous : 0);
}

void Recorder::EndWriter(bool failed, const std::string& reason) {
    std::lock_guard<std::mutex> hold(mutex);
    running = false;
    if (!failed)
        return;
    outcome.failed = true;
    outcome.reason = reason;
    // What was still queued never reaches the file.
    for (const Entry& left : queue) {
        if (left.picture)
            ++outcome.dropped;
        else
            ++outcome.droppedCommands;
    }
    outcome.droppedCommands += beforeFirstPicture.size();
    queue.clear();
    queuedBytes = queuedPictures = queuedTexts = 0;
    failure = outcome;
}

void Recorder::WriterLoop() {
    for (;;) {
        Entry entry;
        {
            std::unique_lock<std::mutex> hold(mutex);
            wake.wait(hold, [this] { return !queue.empty() || stopAsked; });
            if (queue.empty())
                break;  // stopped, and everything is written
            entry = std::move(queue.front());
            queue.pop_front();
            if (entry.picture) {
                queuedBytes -= entry.bytes.size();
                --queuedPictures;
            } else {
                --queuedTexts;
            }
        }
        entrySkipped = false;
        if (!WriteEntry(entry)) {
            const std::string reason = writer->Reason();
            writer->Abandon();
            EndWriter(true, reason);
            return;
        }
        if (writer->Begun() && !entrySkipped) {
            std::lock_guard<std::mutex> hold(mutex);
            if (entry.picture)
                ++outcome.pictures;
            else
                ++outcome.commands;
        }
    }
    // A recording without a picture still gets its texts and a header.
    if (!writer->Begun()) {
        if (!writer->Begin(NoPictureWidth, NoPictureHeight)) {
            const std::string reason = writer->Reason();
            writer->Abandon();
            EndWriter(true, reason);
            return;
        }
        while (!beforeFirstPicture.empty()) {
            if (!WriteText(beforeFirstPicture.front())) {
                const std::string reason = writer->Reason();
                writer->Abandon();
                EndWriter(true, reason);
                return;
            }
            beforeFirstPicture.pop_front();
            std::lock_guard<std::mutex> hold(mutex);
            ++outcome.commands;
        }
    }
    if (!writer->Finish()) {
        EndWriter(true, writer->Reason());
        return;
    }
    EndWriter(false, {});
}
