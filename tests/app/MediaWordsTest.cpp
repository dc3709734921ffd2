// The status line's words for snapshots and recordings, and a wheel message as a
// recording keeps it.

#include "app/MediaWords.h"
#include "app/PictureFeed.h"
#include "tests/support/NamedRows.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using namespace std::chrono_literals;
using Clock = MediaWords::Clock;

// The parts' texts, three spaces between them.
std::string Text(const MediaWords& words, Clock::time_point now) {
    // The separator goes in once there is text before it, so a single part stands without leading
    // spaces: "REC 00:07" and "saved a.jpg" become "REC 00:07   saved a.jpg".
    std::string text;
    for (const MediaWords::Part& part : words.Parts(now))
        text += (text.empty() ? "" : "   ") + part.text;
    return text;
}

// An empty recordingFor means no recording and a null notice means none; noticeAge then has no
// effect.
struct WordsRow {
    const char* name;
    std::optional<Clock::duration> recordingFor;  // how long a recording has run
    const char* notice;
    Clock::duration noticeAge;  // since the notice came, shown for 3 s
    const char* expected;
};

// GoogleTest finds this by the row's type and prints the name; without it a failure would show the
// struct as raw bytes.
void PrintTo(const WordsRow& row, std::ostream* out) { *out << row.name; }

class MediaWordsTest : public testing::TestWithParam<WordsRow> {};

TEST_P(MediaWordsTest, Read) {
    const WordsRow& row = GetParam();
    // Ages are taken off this time, so it lies further from the clock's zero than the longest of
    // them, 3723 s.
    const Clock::time_point now = Clock::time_point() + 10h;
    MediaWords words;
    if (row.recordingFor)
        words.Recording(now - *row.recordingFor);
    if (row.notice != nullptr)
        words.Notice(row.notice, now - row.noticeAge, MediaWords::SnapshotNotice);
    EXPECT_EQ(Text(words, now), row.expected);
}

// Seconds are cut, not rounded: 83.999 s reads 01:23. Minutes run on past the hour: 3723 s is 62 ×
// 60 + 3, so 62:03. A start 5 s ahead of now reads 00:00, not a negative time. A notice is there
// at 2999 ms and gone at exactly 3 s.
const WordsRow wordsRows[] = {
    {"Nothing", std::nullopt, nullptr, 0s, ""},
    {"RecordingJustStarted", 0s, nullptr, 0s, "REC 00:00"},
    {"RecordingMinuteAndSeconds", 83s + 999ms, nullptr, 0s, "REC 01:23"},
    {"RecordingPastAnHour", 3723s, nullptr, 0s, "REC 62:03"},
    {"ClockBehindTheStart", -5s, nullptr, 0s, "REC 00:00"},
    {"FreshNotice", std::nullopt, "saved trundel-20261222-101530.123.jpg", 0s, "saved trundel-20261222-101530.123.jpg"},
    {"NoticeJustBeforeItsEnd", std::nullopt, "not saved: no room", 2999ms, "not saved: no room"},
    {"NoticeAtItsEnd", std::nullopt, "not saved: no room", 3s, ""},
    {"RecordingThenNotice", 7s, "saved a.jpg", 1s, "REC 00:07   saved a.jpg"},
};

INSTANTIATE_TEST_SUITE_P(Rows, MediaWordsTest, testing::ValuesIn(wordsRows), RowName());

TEST(MediaWords, OnlyAFailureIsAnAlert) {
    const Clock::time_point now = Clock::time_point() + 1h;
    MediaWords words;
    words.Recording(now);
    words.Notice("not saved: no room", now, MediaWords::SnapshotNotice, true);
    const std::vector<MediaWords::Part> parts = words.Parts(now);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_FALSE(parts[0].alert);
    EXPECT_TRUE(parts[1].alert);
    // The recording still runs, so the notice remains part 1; the new notice clears the old one's
    // alert.
    words.Notice("saved a.jpg", now, MediaWords::SnapshotNotice);
    EXPECT_FALSE(words.Parts(now)[1].alert);
}

TEST(MediaWords, ANewNoticeReplacesTheOld) {
    const Clock::time_point now = Clock::time_point() + 1h;
    MediaWords words;
    words.Notice("first", now, MediaWords::RecordingNotice);
    words.Notice("second", now, MediaWords::SnapshotNotice);
    EXPECT_EQ(Text(words, now + 1s), "second");
    // The replaced notice does not come back once the newer one has run out.
    EXPECT_EQ(Text(words, now + 4s), "");
}

struct CommandRow {
    const char* name;
    BYTE first, second;
    const char* expected;
};

void PrintTo(const CommandRow& row, std::ostream* out) { *out << row.name; }

class CommandTextTest : public testing::TestWithParam<CommandRow> {};

// The text is both bytes in hex, then the amount in each without its 0x40 bit: 72 4A gives 50 and
// 10. The direction shows in the bytes alone, since 7C and 3C both read 60.
TEST_P(CommandTextTest, ShowsTheBytesAndTheReadOuts) {
    const CommandRow& row = GetParam();
    EXPECT_EQ(PictureFeed::CommandText(row.first, row.second), row.expected);
}

// The read-outs the steering model gives for these bytes.
const CommandRow commandRows[] = {
    {"Stop", 0x00, 0x00, "00 00  0 0"},         {"AheadFast", 0x7C, 0x7C, "7C 7C  60 60"},
    {"BehindFast", 0x3C, 0x3C, "3C 3C  60 60"}, {"TurnOnTheSpot", 0x41, 0x01, "41 01  1 1"},
    {"AheadRight", 0x72, 0x4A, "72 4A  50 10"}, {"StillWithTheForwardBit", 0x40, 0x7C, "40 7C  0 60"},
};

INSTANTIATE_TEST_SUITE_P(Rows, CommandTextTest, testing::ValuesIn(commandRows), RowName());

}  // namespace
