// Recordings, read back by the players' own tools: the pictures' bytes as they came and
// at the pace they came, the text track's entries as given, and files that stay
// readable when the disk fills or the process is killed.

#include "media/MediaFiles.h"
#include "media/Recorder.h"
#include "tests/media/MediaTools.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include <sys/stat.h>

namespace {

using namespace std::chrono;

// Fixed, so that a test can predict file names with StampedName; the milliseconds make it more
// than a whole second.
const system_clock::time_point Moment = system_clock::from_time_t(1797934530) + milliseconds(123);

// A different picture for every number up to a few hundred, made once.
const std::vector<Bytes>& Pictures() {
    // The lambda runs on the first call only. A process forked after that inherits the finished
    // pictures.
    static const std::vector<Bytes> pictures = [] {
        std::vector<Bytes> made;
        for (int n = 0; n < 400; ++n)
            made.push_back(NumberedPicture(n));
        return made;
    }();
    return pictures;
}

// Numbers wrap at the 400 pictures made, so 400 sends picture 0 again; n must not be negative.
void AddNumbered(Recorder& recorder, int n, steady_clock::time_point at) {
    const Bytes& picture = Pictures()[static_cast<std::size_t>(n) % Pictures().size()];
    recorder.AddPicture(picture.data(), picture.size(), 320, 240, at);
}

// For 249 this gives "40 49  L 64 R 249": the full number at the end keeps the texts apart after n
// % 100 repeats.
std::string CommandText(int n) { return "40 " + std::to_string(n % 100) + "  L 64 R " + std::to_string(n); }

std::int64_t FileSize(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

TEST(RecorderTest, TenSecondsAtTwentyFivePicturesASecondPlayAtThePaceTheyCame) {
    TemporaryFolder temporary;
    const std::string folder = temporary.Path() + "/Videos/trundel";
    Recorder recorder(folder);
    std::string name, reason;
    ASSERT_TRUE(recorder.Start(Moment, &name, &reason)) << reason;
    EXPECT_EQ(name, StampedName(Moment, 0, "mkv"));
    EXPECT_TRUE(recorder.Recording());
    // The times come from the arrival stamps, so the test feeds as fast as it can.
    const steady_clock::time_point zero = recorder.StartedAt();
    std::vector<TextEntry> sent;
    // Pictures 40 ms apart put the last at 9960 ms, hence a duration near ten seconds. Every third
    // round adds a command, 84 in all, the last at 9967 ms.
    for (int i = 0; i < 250; ++i) {
        const milliseconds at = milliseconds(40 * i);
        if (i % 3 == 0) {
            // Handed over before the picture stamped 7 ms earlier, so the recorder gets entries
            // slightly out of time order and must still keep each one's own time.
            recorder.AddCommand(CommandText(i), zero + at + milliseconds(7));
            sent.push_back({at.count() + 7, 0, CommandText(i)});
        }
        AddNumbered(recorder, i, zero + at);
    }
    const RecordingOutcome outcome = recorder.Stop();
    EXPECT_FALSE(recorder.Recording());
    EXPECT_FALSE(outcome.failed) << outcome.reason;
    EXPECT_EQ(outcome.fileName, name);
    EXPECT_EQ(outcome.pictures, 250u);
    EXPECT_EQ(outcome.dropped, 0u);
    EXPECT_EQ(outcome.commands, sent.size());

    const std::string file = folder + "/" + name;
    const Probe probe = ProbeFile(file);
    ASSERT_TRUE(probe.run.exited && probe.run.code == 0) << probe.run.err;
    // At this log level ffprobe prints errors only, and it can print some and still exit with 0,
    // so the silence is checked as well.
    EXPECT_TRUE(probe.run.err.empty()) << probe.run.err;
    const int video = probe.StreamOf("video");
    const int text = probe.StreamOf("subtitle");
    // Asserted, since -1 would build keys that match nothing and every later check would fail for
    // the wrong reason.
    ASSERT_GE(video, 0);
    ASSERT_GE(text, 0);
    const std::string v = "streams.stream." + std::to_string(video) + ".";
    EXPECT_EQ(probe.Value(v + "codec_name"), "mjpeg");
    EXPECT_EQ(probe.Value(v + "width"), "320");
    EXPECT_EQ(probe.Value(v + "height"), "240");
    // Packets count what the container holds, frames what could be decoded; equal numbers mean
    // that every stored picture decodes.
    EXPECT_EQ(probe.Value(v + "nb_read_packets"), "250");
    EXPECT_EQ(probe.Value(v + "nb_read_frames"), "250");
    EXPECT_NEAR(std::atof(probe.Value("format.duration").c_str()), 10.0, 0.5);

    // Copied out without decoding, so this comparison would show a single byte changed on the way
    // into the file.
    const std::vector<Bytes> packets = VideoPackets(file, temporary.Path());
    ASSERT_EQ(packets.size(), 250u);
    for (std::size_t i = 0; i < packets.size(); ++i)
        EXPECT_EQ(packets[i], Pictures()[i]) << "picture " << i;

    const std::vector<TextEntry> entries = TextEntries(file);
    ASSERT_EQ(entries.size(), sent.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_EQ(entries[i].text, sent[i].text);
        EXPECT_EQ(entries[i].startMs, sent[i].startMs);
        // Each shows until the next is due.
        if (i > 0) {
            // The length is compared with the gap before the entry, which equals the one after it
            // as commands come evenly: entry 1 runs from 127 to 247 ms, 120 long, like the gap
            // from 7 to 127. Entry 0 has no gap before it.
            EXPECT_EQ(entries[i].endMs - entries[i].startMs, sent[i].startMs - sent[i - 1].startMs);
        }
    }
}

TEST(RecorderTest, PicturesTheQueueCannotTakeAreCountedAndTheRestWritten) {
    TemporaryFolder temporary;
    RecorderLimits limits;
    // Two entries against an unpaced loop of 2000 make the feeder outrun the writer, which the
    // check for dropped pictures depends on.
    limits.queueEntries = 2;
    Recorder recorder(temporary.Path(), limits);
    std::string name, reason;
    ASSERT_TRUE(recorder.Start(Moment, &name, &reason)) << reason;
    const steady_clock::time_point zero = recorder.StartedAt();
    constexpr int Fed = 2000;
    for (int i = 0; i < Fed; ++i)
        AddNumbered(recorder, i, zero + milliseconds(10 * i));
    const RecordingOutcome outcome = recorder.Stop();
    EXPECT_FALSE(outcome.failed) << outcome.reason;
    // How many are written depends on thread timing; only the sum is fixed, so no picture may
    // vanish without being counted.
    EXPECT_EQ(outcome.pictures + outcome.dropped, static_cast<std::uint64_t>(Fed));
    EXPECT_GT(outcome.dropped, 0u);
    EXPECT_GT(outcome.pictures, 0u);
    const Probe probe = ProbeFile(temporary.Path() + "/" + name);
    EXPECT_EQ(probe.Value("streams.stream." + std::to_string(probe.StreamOf("video")) + ".nb_read_packets"),
              std::to_string(outcome.pictures));

    // One picture larger than the whole queue is never taken.
    limits.queueEntries = 8;
    // One byte less than the picture, while the entry limit is raised to 8, so that only the byte
    // limit can turn it away.
    limits.queueBytes = Pictures()[0].size() - 1;
    Recorder small(temporary.Path(), limits);
    ASSERT_TRUE(small.Start(Moment, &name, &reason)) << reason;
    AddNumbered(small, 0, small.StartedAt());
    const RecordingOutcome none = small.Stop();
    EXPECT_EQ(none.pictures, 0u);
    EXPECT_EQ(none.dropped, 1u);
}

TEST(RecorderTest, StartRefusesWhatItCannotDoAndNeverReusesAName) {
    TemporaryFolder temporary;
    std::string name, reason;
    // A plain file in the place of a parent folder, so the recorder's folder cannot be made.
    WriteWhole(temporary.Path() + "/file", "x");
    Recorder blocked(temporary.Path() + "/file/trundel");
    EXPECT_FALSE(blocked.Start(Moment, &name, &reason));
    EXPECT_EQ(reason, "not a directory");
    EXPECT_FALSE(blocked.Recording());
    // Stop on a recorder that never started returns an outcome with no file name.
    EXPECT_EQ(blocked.Stop().fileName, "");

    // The same folder and moment for both, so their names collide and the second must take the
    // next number. Neither is stopped here: they are destroyed before the temporary folder, being
    // declared after it.
    Recorder first(temporary.Path());
    Recorder second(temporary.Path());
    std::string firstName, secondName;
    ASSERT_TRUE(first.Start(Moment, &firstName, &reason)) << reason;
    // Given name, not firstName, so that the refused call cannot disturb the value compared below.
    EXPECT_FALSE(first.Start(Moment, &name, &reason));
    EXPECT_EQ(reason, "already recording");
    ASSERT_TRUE(second.Start(Moment, &secondName, &reason)) << reason;
    EXPECT_EQ(firstName, StampedName(Moment, 0, "mkv"));
    EXPECT_EQ(secondName, StampedName(Moment, 1, "mkv"));
}

TEST(RecorderTest, TheDestructorClosesTheFileAndTextsBeforeTheFirstPictureAreKept) {
    TemporaryFolder temporary;
    std::string name, reason;
    {
        Recorder recorder(temporary.Path());
        ASSERT_TRUE(recorder.Start(Moment, &name, &reason)) << reason;
        const steady_clock::time_point zero = recorder.StartedAt();
        recorder.AddCommand("before", zero + milliseconds(5));
        // Stamps run from 100 to 1050 ms, so the text at 5 ms precedes the first picture, and the
        // one at 600 ms is handed over after pictures with later stamps.
        for (int i = 0; i < 20; ++i)
            AddNumbered(recorder, i, zero + milliseconds(100 + 50 * i));
        recorder.AddCommand("after", zero + milliseconds(600));
    }
    // The block above has ended, so the recorder is destroyed and its file closed, while the
    // temporary folder still stands.
    const std::string file = temporary.Path() + "/" + name;
    const Probe probe = ProbeFile(file);
    ASSERT_TRUE(probe.run.exited && probe.run.code == 0) << probe.run.err;
    EXPECT_EQ(probe.Value("streams.stream." + std::to_string(probe.StreamOf("video")) + ".nb_read_packets"), "20");
    // The duration stands in the file only when it was closed properly.
    EXPECT_NEAR(std::atof(probe.Value("format.duration").c_str()), 1.1, 0.1);
    const std::vector<TextEntry> entries = TextEntries(file);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "before");
    EXPECT_EQ(entries[0].startMs, 5);
    EXPECT_EQ(entries[1].text, "after");
    EXPECT_EQ(entries[1].startMs, 600);
}

TEST(RecorderTest, ARecordingWithoutPicturesStillHoldsItsTexts) {
    TemporaryFolder temporary;
    std::string name, reason;
    Recorder recorder(temporary.Path());
    ASSERT_TRUE(recorder.Start(Moment, &name, &reason)) << reason;
    // The picture size reaches the recorder only through AddPicture, so this file has to be
    // finished without one ever being known.
    recorder.AddCommand("00 00", recorder.StartedAt() + milliseconds(120));
    const RecordingOutcome outcome = recorder.Stop();
    EXPECT_FALSE(outcome.failed) << outcome.reason;
    EXPECT_EQ(outcome.pictures, 0u);
    EXPECT_EQ(outcome.commands, 1u);
    const std::vector<TextEntry> entries = TextEntries(temporary.Path() + "/" + name);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "00 00");
}

TEST(RecorderTest, NoRoomStopsTheRecordingAndTheFilePlaysUpToThere) {
    TemporaryFolder temporary;
    const std::string mountPoint = temporary.Path() + "/Videos";
    // Both this copy and the report lie outside the mount point, since the small file system is
    // gone once the child ends.
    const std::string kept = temporary.Path() + "/kept.mkv";
    const std::string report = temporary.Path() + "/report";
    std::filesystem::create_directories(mountPoint);
    Pictures();  // made before the fork, so the child does not spend its time on them
    PrivateMount mount;
    mount.bytes = 512 * 1024;
    // Runs in the child. Codes 1 to 4 name the step that failed, and the counts come back through
    // the report file.
    const auto outcome = RunInPrivateMount(mountPoint, mount, [&] {
        Recorder recorder(mountPoint + "/trundel");
        std::string name, reason;
        if (!recorder.Start(Moment, &name, &reason))
            return 1;
        const steady_clock::time_point zero = recorder.StartedAt();
        std::optional<RecordingOutcome> failure;
        // Shorter than the 60 seconds RunInPrivateMount waits, so a failure that never comes ends
        // with code 2 and not with a killed child.
        const auto deadline = steady_clock::now() + seconds(20);
        int fed = 0;
        for (; !failure && steady_clock::now() < deadline; ++fed) {
            // Past 2000 the loop only waits for the failure, yet fed goes on counting rounds; it
            // is therefore an upper bound on the pictures handed over.
            if (fed < 2000)
                AddNumbered(recorder, fed, zero + milliseconds(40 * fed));
            // Paced, so that the queue never overflows and every picture counts.
            std::this_thread::sleep_for(milliseconds(1));
            failure = recorder.TakeFailure();
        }
        // The recorder must have ended the recording by itself, before any call to Stop.
        if (!failure || recorder.Recording())
            return 2;
        // Stop after a failure has to repeat the outcome that TakeFailure already gave, not an
        // empty one.
        const RecordingOutcome again = recorder.Stop();
        if (again.pictures != failure->pictures || !again.failed)
            return 3;
        std::error_code error;
        std::filesystem::copy_file(mountPoint + "/trundel/" + name, kept, error);
        WriteWhole(report, failure->reason + " " + std::to_string(failure->pictures) + " " +
                               std::to_string(failure->dropped) + " " + std::to_string(fed));
        return error ? 4 : 0;
    });
    // A system that forbids such namespaces skips the test; any other code goes on to the
    // assertions.
    if (outcome.exited && outcome.code == NoPrivateMount)
        GTEST_SKIP() << "no private mount namespace and tmpfs allowed here";
    ASSERT_TRUE(outcome.exited) << "timed out or killed";
    ASSERT_EQ(outcome.code, 0);
    const Bytes said = ReadWhole(report);
    char why[64] = {};
    unsigned long long pictures = 0, dropped = 0, fed = 0;
    // The report reads like "no room 12 3 16". The width 63 leaves space for the closing zero in
    // why, and a reason of another shape matches fewer than four fields and is printed.
    ASSERT_EQ(std::sscanf(std::string(said.begin(), said.end()).c_str(), "no %63s %llu %llu %llu", why, &pictures,
                          &dropped, &fed),
              4)
        << std::string(said.begin(), said.end());
    EXPECT_STREQ(why, "room");
    EXPECT_GT(pictures, 5u);
    // What was still queued when the disk filled counts as dropped.
    EXPECT_LE(pictures + dropped, fed);

    const Probe probe = ProbeFile(kept);
    ASSERT_TRUE(probe.run.exited && probe.run.code == 0) << probe.run.err;
    EXPECT_EQ(probe.Value("streams.stream." + std::to_string(probe.StreamOf("video")) + ".nb_read_packets"),
              std::to_string(pictures));
    // The file ends with its last whole picture: no part of the one that found no room.
    const Bytes whole = ReadWhole(kept);
    const Bytes& last = Pictures()[pictures - 1];
    // Keeps the subtraction in the next check from reaching before the start of the file's bytes.
    ASSERT_GT(whole.size(), last.size());
    EXPECT_TRUE(std::equal(last.begin(), last.end(), whole.end() - static_cast<std::ptrdiff_t>(last.size())));
    const std::vector<Bytes> packets = VideoPackets(kept, temporary.Path());
    ASSERT_EQ(packets.size(), pictures);
    for (std::size_t i = 0; i < packets.size(); ++i)
        EXPECT_EQ(packets[i], Pictures()[i]) << "picture " << i;
}

TEST(RecorderTest, AProcessKilledOutrightLeavesAFileReadUpToItsLastWholePicture) {
    TemporaryFolder temporary;
    Pictures();
    // The child cannot hand its file name back, so it is predicted: the first recording in an
    // empty folder gets number 0.
    const std::string file = temporary.Path() + "/" + StampedName(Moment, 0, "mkv");
    constexpr std::size_t FirstPart = 50;
    // Holds the child between its two parts: it goes on only when the parent sends a byte.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::size_t wholeBeforeTheRest = 0;
    {
        ChildProcess child([&] {
            ::close(go[1]);
            Recorder recorder(temporary.Path());
            std::string started, reason;
            if (!recorder.Start(Moment, &started, &reason))
                return 1;
            const steady_clock::time_point zero = recorder.StartedAt();
            int i = 0;
            for (; i < static_cast<int>(FirstPart); ++i)
                AddNumbered(recorder, i, zero + milliseconds(40 * i));
            char byte = 0;
            // The child has closed its own write end, so if the parent goes away read returns 0
            // and the child leaves with 2 instead of waiting for ever.
            if (::read(go[0], &byte, 1) != 1)
                return 2;
            // Records until killed (or a bound that the test never reaches).
            for (; i < 20000; ++i) {
                AddNumbered(recorder, i, zero + milliseconds(40 * i));
                // At 2 ms a round, 20000 rounds last at least 40 seconds, well past the ten the
                // parent allows for the file to grow.
                std::this_thread::sleep_for(milliseconds(2));
            }
            return 3;
        });
        ::close(go[0]);
        ASSERT_TRUE(child.Started());
        // Every picture handed over is in the file soon, with no close: none waits in a buffer.
        WaitUntil(steady_clock::now() + seconds(10), [&] {
            // Reads the file while the recorder still has it open; a picture only partly written
            // does not match and is not counted.
            return (wholeBeforeTheRest = WholePicturesInOrder(ReadWhole(file), Pictures())) >= FirstPart;
        });
        // Exactly 50, as the child is blocked on the pipe and has handed over no more.
        EXPECT_EQ(wholeBeforeTheRest, FirstPart);
        // Then killed while it writes, wherever the writer is then.
        EXPECT_EQ(::write(go[1], "g", 1), 1);
        ::close(go[1]);
        // Growth by the size of some thirty pictures puts the kill well inside the second part,
        // with the writer at work.
        const std::int64_t grown = FileSize(file) + static_cast<std::int64_t>(30 * Pictures()[0].size());
        EXPECT_TRUE(WaitUntil(steady_clock::now() + seconds(10), [&] { return FileSize(file) >= grown; }));
        ::kill(child.Id(), SIGKILL);
        const ChildProcess::Outcome ended = child.Wait(seconds(10));
        // The signal proves that the child was killed while recording and did not leave by one of
        // its own return codes.
        EXPECT_EQ(ended.signal, SIGKILL);
    }
    const Probe probe = ProbeFile(file);
    ASSERT_TRUE(probe.run.exited && probe.run.code == 0) << probe.run.err;
    const std::vector<Bytes> packets = VideoPackets(file, temporary.Path());
    // More than the first part, so the file also holds pictures written after the go.
    ASSERT_GT(packets.size(), FirstPart);
    const std::string video = "streams.stream." + std::to_string(probe.StreamOf("video")) + ".";
    EXPECT_EQ(probe.Value(video + "nb_read_packets"), std::to_string(packets.size()));
    EXPECT_EQ(probe.Value(video + "nb_read_frames"), std::to_string(packets.size()));
    // Every picture that stands whole in the file is read, and read as it was sent.
    EXPECT_EQ(packets.size(), WholePicturesInOrder(ReadWhole(file), Pictures()));
    for (std::size_t i = 0; i < packets.size(); ++i)
        EXPECT_EQ(packets[i], Pictures()[i % Pictures().size()]) << "picture " << i;
}

}  // namespace

// The NAL units of bytes in start-code form (each without its start code).
std::vector<Bytes> NalUnits(const Bytes& bytes) {
    std::vector<Bytes> units;
    std::size_t begin = std::string::npos;
    for (std::size_t i = 0; i + 3 <= bytes.size(); ++i) {
        if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1)
            continue;
        if (begin != std::string::npos) {
            std::size_t end = i;
            while (end > begin && bytes[end - 1] == 0)
                --end;  // the zero before a four-byte start code
            units.emplace_back(bytes.begin() + static_cast<long>(begin), bytes.begin() + static_cast<long>(end));
        }
        begin = i + 3;
        i += 2;
    }
    if (begin != std::string::npos && begin < bytes.size())
        units.emplace_back(bytes.begin() + static_cast<long>(begin), bytes.end());
    return units;
}

// The NAL units of a Matroska H.264 packet, each behind its four-byte length.
std::vector<Bytes> LengthPrefixedUnits(const Bytes& bytes) {
    std::vector<Bytes> units;
    for (std::size_t at = 0; at + 4 <= bytes.size();) {
        const std::size_t length = (std::size_t{bytes[at]} << 24) | (std::size_t{bytes[at + 1]} << 16) |
                                   (std::size_t{bytes[at + 2]} << 8) | bytes[at + 3];
        if (at + 4 + length > bytes.size())
            break;
        units.emplace_back(bytes.begin() + static_cast<long>(at + 4),
                           bytes.begin() + static_cast<long>(at + 4 + length));
        at += 4 + length;
    }
    return units;
}

// A video camera's packets: x264's access units in start-code form (an access unit
// delimiter opens each), a key frame every fifth, and the stream's parameter sets.
struct VideoStream {
    std::vector<Bytes> units;
    std::vector<bool> keys;
    Bytes parameterSets;
};

const VideoStream& H264Stream() {
    static const VideoStream stream = [] {
        VideoStream made;
        TemporaryFolder folder;
        const std::string file = folder.Path() + "/stream.h264";
        const ProgramRun run =
            RunProgram({"ffmpeg",    "-v",           "error", "-f",      "lavfi", "-i", "testsrc=size=160x120:rate=10",
                        "-frames:v", "40",           "-c:v",  "libx264", "-g",    "5",  "-bf",
                        "0",         "-x264-params", "aud=1", "-f",      "h264",  file});
        if (!run.exited || run.code != 0)
            return made;
        const Bytes bytes = ReadWhole(file);
        const Bytes delimiter = {0, 0, 0, 1, 9};
        auto at = std::search(bytes.begin(), bytes.end(), delimiter.begin(), delimiter.end());
        while (at != bytes.end()) {
            const auto next = std::search(at + 1, bytes.end(), delimiter.begin(), delimiter.end());
            made.units.emplace_back(at, next);
            at = next;
        }
        for (const Bytes& unit : made.units) {
            bool key = false;
            for (const Bytes& nal : NalUnits(unit)) {
                const int type = nal.empty() ? 0 : nal[0] & 0x1F;
                key = key || type == 5;
                if ((type == 7 || type == 8) && &unit == &made.units.front()) {
                    made.parameterSets.insert(made.parameterSets.end(), {0, 0, 0, 1});
                    made.parameterSets.insert(made.parameterSets.end(), nal.begin(), nal.end());
                }
            }
            made.keys.push_back(key);
        }
        return made;
    }();
    return stream;
}

void AddUnit(Recorder& recorder, std::size_t n, steady_clock::time_point at) {
    const VideoStream& stream = H264Stream();
    Recorder::Packet packet;
    packet.codec = Recorder::Codec::H264;
    packet.data = stream.units[n].data();
    packet.bytes = stream.units[n].size();
    packet.key = stream.keys[n];
    packet.codecData = stream.parameterSets.data();
    packet.codecDataBytes = stream.parameterSets.size();
    packet.width = 160;
    packet.height = 120;
    packet.arrived = at;
    recorder.AddPacket(packet);
}

// The flags of the file's video packets, "K" for a key frame and "_" for another.
std::string KeyFlags(const std::string& file) {
    const ProgramRun run = RunProgram(
        {"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "packet=flags", "-of", "csv=p=0", file});
    std::string flags;
    for (std::size_t at = 0; at < run.out.size(); at = run.out.find('\n', at) + 1) {
        flags += run.out[at];
        if (run.out.find('\n', at) == std::string::npos)
            break;
    }
    return flags;
}

// Decoding the whole file reports nothing: no packet refers to one that is missing.
std::string DecodeErrors(const std::string& file) {
    return RunProgram({"ffmpeg", "-v", "error", "-i", file, "-map", "0:v", "-f", "null", "-"}).err;
}

TEST(RecorderTest, AVideoCamerasPacketsAreKeptFromAKeyFrameAndAfterAGapFromTheNext) {
    const VideoStream& stream = H264Stream();
    ASSERT_EQ(stream.units.size(), 40u) << "ffmpeg with libx264 made no stream";
    ASSERT_TRUE(stream.keys[0] && stream.keys[5] && !stream.keys[3]);
    TemporaryFolder temporary;

    // Started in the middle of a group: the first two packets wait for the key frame.
    Recorder recorder(temporary.Path());
    std::string name, reason;
    ASSERT_TRUE(recorder.Start(Moment, &name, &reason)) << reason;
    const steady_clock::time_point zero = recorder.StartedAt();
    for (std::size_t n = 3; n < 40; ++n)
        AddUnit(recorder, n, zero + milliseconds(100 * static_cast<int>(n)));
    RecordingOutcome outcome = recorder.Stop();
    EXPECT_FALSE(outcome.failed) << outcome.reason;
    EXPECT_EQ(outcome.pictures, 35u);
    EXPECT_EQ(outcome.dropped, 0u);
    const std::string file = temporary.Path() + "/" + name;
    const Probe probe = ProbeFile(file);
    const std::string video = "streams.stream." + std::to_string(probe.StreamOf("video"));
    EXPECT_EQ(probe.Value(video + ".codec_name"), "h264");
    EXPECT_EQ(probe.Value(video + ".width"), "160");
    EXPECT_GE(probe.StreamOf("subtitle"), 0) << "the wheel-command track";
    EXPECT_EQ(KeyFlags(file), "K____K____K____K____K____K____K____");
    EXPECT_EQ(DecodeErrors(file), "");
    // The packets' own NAL units: the muxer only turns the start codes into lengths.
    const std::vector<Bytes> packets = VideoPackets(file, temporary.Path());
    ASSERT_EQ(packets.size(), 35u);
    for (std::size_t i = 0; i < packets.size(); ++i)
        EXPECT_EQ(LengthPrefixedUnits(packets[i]), NalUnits(stream.units[i + 5])) << "packet " << i;

    // A queue of three entries, fed in bursts that overfill it and then let drain, each
    // second burst opening in the middle of a group: after a packet it could not take,
    // nothing until the next key frame.
    RecorderLimits limits;
    limits.queueEntries = 3;
    Recorder busy(temporary.Path(), limits);
    ASSERT_TRUE(busy.Start(Moment, &name, &reason)) << reason;
    for (int round = 0; round < 20; ++round) {
        for (std::size_t n = 0; n < 40; ++n) {
            if (n == 17)
                std::this_thread::sleep_for(milliseconds(30));
            AddUnit(busy, n, busy.StartedAt() + milliseconds(100 * (round * 40 + static_cast<int>(n))));
        }
        std::this_thread::sleep_for(milliseconds(30));
    }
    outcome = busy.Stop();
    EXPECT_GT(outcome.dropped, 0u);
    EXPECT_GT(outcome.pictures, 0u);
    const std::string busyFile = temporary.Path() + "/" + name;
    // Each packet kept is a key frame or the one after the packet kept before it.
    std::map<std::vector<Bytes>, std::size_t> numbers;
    for (std::size_t n = 0; n < stream.units.size(); ++n)
        numbers.emplace(NalUnits(stream.units[n]), n);
    std::size_t previous = 0;
    bool first = true;
    int gaps = 0;
    for (const Bytes& packet : VideoPackets(busyFile, temporary.Path())) {
        const auto found = numbers.find(LengthPrefixedUnits(packet));
        ASSERT_NE(found, numbers.end()) << "a packet that is none of the camera's";
        const std::size_t n = found->second;
        if (!stream.keys[n]) {
            EXPECT_FALSE(first) << "the recording starts with packet " << n << ", not a key frame";
            EXPECT_EQ(n, (previous + 1) % stream.units.size()) << "packet " << n << " after " << previous;
        } else if (!first && n != (previous + 1) % stream.units.size()) {
            ++gaps;
        }
        previous = n;
        first = false;
    }
    EXPECT_GT(gaps, 0) << "the queue left out packets, so the file has gaps";
}
