/*
 * Checks how received chunks are recognised as the start or end of a frame and how they are
 * gathered into a fixed area. OpensFrame and ClosesFrame look at one chunk by itself and share a
 * scratch buffer, while AppendChunk copies a chunk behind the bytes already held and moves the
 * length on. The marker table pins down the exact spelling and position each test accepts, and the
 * append tests surround the area with guard bytes to catch a write beyond it.
 */
#include "camera/FrameMarkers.h"
#include "tests/support/NamedRows.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

const unsigned char* Bytes(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// A chunk of `length` bytes with "video boundary" ending `tail` bytes before its end.
std::string BoundaryChunk(std::size_t length, std::size_t tail) {
    // For length 40 and tail 4 the 14-byte text starts at 22 and leaves bytes 36 to 39 after it.
    // The length must be at least tail + 14, or the subtraction wraps round.
    std::string chunk(length, '.');
    chunk.replace(length - tail - 14, 14, "video boundary");
    return chunk;
}

struct MarkerRow {
    const char* name;
    std::string chunk;
    bool opens;
    bool closes;
};

// A header counts only as the chunk's first 15 bytes, with exact case and the colon. A boundary
// counts only when exactly four bytes follow it, so 18 bytes is the shortest chunk that closes a
// frame. The row with a zero inside passes its length, as a plain literal would end at the zero.
// One chunk may do both, as the last row shows.
const MarkerRow markerRows[] = {
    {"HeaderAlone", "Content-length:", true, false},
    {"HeaderWithValue", "Content-length: 4711\r\n\r\n", true, false},
    {"HeaderCapitalL", "Content-Length: 4711\r\n\r\n", false, false},
    {"HeaderAllLower", "content-length: 4711\r\n\r\n", false, false},
    {"HeaderFourteenBytes", "Content-length", false, false},
    {"HeaderAfterStatusLine", "HTTP/1.0 200 OK\r\nContent-length: 4711\r\n", false, false},
    {"HeaderAfterOneSpace", " Content-length:", false, false},
    {"HeaderWithZeroInside", std::string("Content-\0ength:", 15), false, false},
    {"BoundaryFourBeforeEnd", BoundaryChunk(40, 4), false, true},
    {"BoundaryThreeBeforeEnd", BoundaryChunk(40, 3), false, false},
    {"BoundaryFiveBeforeEnd", BoundaryChunk(40, 5), false, false},
    {"BoundaryInEighteenBytes", BoundaryChunk(18, 4), false, true},
    {"BoundaryInSeventeenBytes", BoundaryChunk(17, 3), false, false},
    {"BoundaryCapitalV", "Video boundary--\r\n", false, false},
    {"HeaderThatAlsoEndsWithBoundary", "Content-length: 9\r\n" + BoundaryChunk(40, 4), true, true},
};

void PrintTo(const MarkerRow& row, std::ostream* out) { *out << row.name; }

class MarkerTable : public testing::TestWithParam<MarkerRow> {};

TEST_P(MarkerTable, HeaderAndBoundaryTests) {
    const MarkerRow& row = GetParam();
    // One scratch serves both calls, as neither may rely on what the other left in it.
    MarkerScratch scratch = {};
    const auto count = static_cast<std::int32_t>(row.chunk.size());
    EXPECT_EQ(OpensFrame(Bytes(row.chunk), count, scratch), row.opens);
    EXPECT_EQ(ClosesFrame(Bytes(row.chunk), count, scratch), row.closes);
    EXPECT_EQ(scratch[15], 0) << "the scratch's last byte stays the terminator";
}

INSTANTIATE_TEST_SUITE_P(Chunks, MarkerTable, testing::ValuesIn(markerRows), RowName());

// The chunk would both open and close a frame if its real size were passed. With a count of 0 or
// -1 its bytes are leftovers and must not be looked at.
TEST(FrameMarkers, FailedReceivesNeitherOpenNorClose) {
    const std::string chunk = "Content-length: 1\r\n" + BoundaryChunk(40, 4);
    for (std::int32_t count : {0, -1}) {
        SCOPED_TRACE(count);
        MarkerScratch scratch = {};
        EXPECT_FALSE(OpensFrame(Bytes(chunk), count, scratch));
        EXPECT_FALSE(ClosesFrame(Bytes(chunk), count, scratch));
    }
}

TEST(FrameMarkers, AppendStopsAtTheAreaEnd) {
    // The area sits inside a larger block whose guard bytes must never change.
    constexpr std::int32_t area = 100;
    std::vector<unsigned char> block(area + 16, 0xEE);
    std::int32_t length = 0;
    const std::string sixty(60, 'a'), forty(40, 'b'), one(1, 'c');

    // Counts of 0 and -1 succeed without moving the length, so it stays at 60, and 60 + 40 then
    // fills the area exactly. One byte more is refused.
    EXPECT_EQ(AppendChunk(block.data(), area, &length, Bytes(sixty), 60), 1);
    EXPECT_EQ(AppendChunk(block.data(), area, &length, Bytes(forty), 0), 1);
    EXPECT_EQ(AppendChunk(block.data(), area, &length, Bytes(forty), -1), 1);
    EXPECT_EQ(length, 60);
    EXPECT_EQ(AppendChunk(block.data(), area, &length, Bytes(forty), 40), 1) << "exactly filling the area fits";
    EXPECT_EQ(length, 100);
    EXPECT_EQ(AppendChunk(block.data(), area, &length, Bytes(one), 1), 0);
    EXPECT_EQ(length, 100);

    EXPECT_EQ(std::string(block.begin(), block.begin() + area), sixty + forty);
    for (std::size_t i = area; i < block.size(); ++i)
        ASSERT_EQ(block[i], 0xEE) << "guard byte " << i;
}

// 25000 + 9000 passes 30000, and the chunk is refused whole: not even the 5000 bytes that would
// fit are copied, and the length stays as it was.
TEST(FrameMarkers, AppendRefusesAChunkLargerThanTheRoomLeft) {
    std::vector<unsigned char> block(30000 + 8, 0xEE);
    std::int32_t length = 25000;
    const std::string chunk(9000, 'x');
    EXPECT_EQ(AppendChunk(block.data(), 30000, &length, Bytes(chunk), 9000), 0);
    EXPECT_EQ(length, 25000);
    EXPECT_EQ(block[25000], 0xEE);
    EXPECT_EQ(block[30000], 0xEE);
}

}  // namespace
