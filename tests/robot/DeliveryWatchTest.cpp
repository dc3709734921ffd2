// When the robot counts as lost, from what the sender sees after each message.
#include "robot/DeliveryWatch.h"

#include "tests/support/NamedRows.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = DeliveryWatch::Clock;

// One message: when, how the send went, and what the connection still held afterwards.
struct Note {
    int atMs;
    bool failed;
    int written;
    int unacknowledged;
    bool lostAfter;
};

struct WatchRow {
    const char* name;
    std::vector<Note> notes;
};

void PrintTo(const WatchRow& row, std::ostream* out) { *out << row.name; }

class DeliveryWatchTable : public testing::TestWithParam<WatchRow> {};

TEST_P(DeliveryWatchTable, JudgesEachMessage) {
    const Clock::time_point connected{};
    DeliveryWatch watch(connected);
    for (const Note& note : GetParam().notes) {
        SCOPED_TRACE(testing::Message() << "at " << note.atMs << " ms");
        EXPECT_EQ(watch.Note(connected + std::chrono::milliseconds(note.atMs), note.failed, note.written,
                             note.unacknowledged),
                  note.lostAfter);
    }
}

const WatchRow watchRows[] = {
    {"EverythingTakenAtOnce", {{0, false, 2, 0, false}, {1200, false, 2, 0, false}, {3000, false, 2, 0, false}}},
    // A slow link: bytes always wait, but the acknowledgements keep coming.
    {"AcknowledgementsKeepComing",
     {{0, false, 2, 2, false}, {600, false, 2, 2, false}, {1200, false, 2, 4, false}, {1800, false, 2, 2, false}}},
    // Nothing acknowledged since the start: lost at the limit, not before.
    {"NothingTakenForASecond",
     {{0, false, 2, 2, false}, {500, false, 2, 4, false}, {999, false, 2, 6, false}, {1000, false, 2, 8, true}}},
    // The buffer is full, so the sends only run out of time.
    {"FullBufferTimesOut", {{0, false, 2, 0, false}, {100, false, 0, 900, false}, {1100, false, 0, 900, true}}},
    {"FailedSendIsLostAtOnce", {{0, false, 2, 0, false}, {120, true, 0, 0, true}}},
    {"LostStaysLostWhenTheQueueDrains", {{0, true, 0, 0, true}, {120, false, 2, 0, true}, {2000, false, 2, 0, true}}},
    {"UnknownQueueJudgesNothing", {{0, false, 2, -1, false}, {2000, false, 2, -1, false}}},
};

INSTANTIATE_TEST_SUITE_P(Rows, DeliveryWatchTable, testing::ValuesIn(watchRows), RowName());

}  // namespace
