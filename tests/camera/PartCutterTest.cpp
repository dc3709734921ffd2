// The part cutter over whole streams, fed in one piece, a byte at a time and in
// uneven reads: the same pictures must come out whatever the reads.
#include "camera/PartCutter.h"
#include "tests/camera/MultipartStreams.h"
#include "tests/support/NamedRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using multipart::StreamRow;

struct Collected : PartSink {
    void PartCut(unsigned char* bytes, std::size_t count) override {
        // Copied before the fill below destroys the body. If the cutter still relied on those
        // bytes afterwards, a later picture would come out wrong.
        parts.emplace_back(reinterpret_cast<const char*>(bytes), count);
        // The sink may write over the body and the 2 bytes behind it.
        std::fill(bytes, bytes + count + 2, 0xEE);
    }
    std::vector<std::string> parts;
};

// Takes everything after "boundary=", 9 characters long, and strips the quotes: boundary="frame"
// gives frame, while --frame keeps its dashes. The parameter must be present and stand last.
std::string BoundaryOf(const std::string& contentType) {
    std::string boundary = contentType.substr(contentType.find("boundary=") + 9);
    boundary.erase(std::remove(boundary.begin(), boundary.end(), '"'), boundary.end());
    return boundary;
}

// Feeds the whole stream through one cutter, with nextRead choosing each read's size. It must
// return at least 1, or the loop would never end; the last read is clamped to what is left.
std::vector<std::string> Cut(const StreamRow& row, std::size_t (*nextRead)(std::mt19937&)) {
    Collected sink;
    PartCutter cutter(sink);
    EXPECT_TRUE(cutter.Reset(BoundaryOf(row.contentType)));
    // A fixed seed, so that a failure with uneven reads comes back on the next run.
    std::mt19937 random(7);
    const auto* bytes = reinterpret_cast<const unsigned char*>(row.stream.data());
    for (std::size_t at = 0; at < row.stream.size();) {
        const std::size_t count = std::min(nextRead(random), row.stream.size() - at);
        cutter.Feed(bytes + at, count);
        at += count;
    }
    return sink.parts;
}

std::vector<std::string> Expected(const StreamRow& row) {
    std::vector<std::string> pictures;
    for (int i : row.cut)
        pictures.push_back(multipart::Pictures()[static_cast<std::size_t>(i)]);
    return pictures;
}

class PartCutterStreams : public testing::TestWithParam<StreamRow> {};

TEST_P(PartCutterStreams, CutsTheSamePicturesWhateverTheReads) {
    const StreamRow& row = GetParam();
    // 1 << 30 exceeds every stream here, so the clamp makes it a single Feed. With == inside
    // EXPECT_TRUE, a failure names the kind of read instead of printing binary pictures.
    EXPECT_TRUE(Cut(row, [](std::mt19937&) { return std::size_t{1} << 30; }) == Expected(row)) << "in one read";
    EXPECT_TRUE(Cut(row, [](std::mt19937& r) { return std::size_t{1} + r() % 3000; }) == Expected(row))
        << "in uneven reads";
    // A byte at a time costs a call a byte: only for the streams of small parts.
    if (row.stream.size() < 100000) {
        EXPECT_TRUE(Cut(row, [](std::mt19937&) { return std::size_t{1}; }) == Expected(row)) << "a byte at a time";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, PartCutterStreams, testing::ValuesIn(multipart::StreamRows()), RowName());

// The limit is inclusive: MaxBoundaryBytes is accepted and one byte more refused. After a refusal,
// even a well-formed part must reach no sink.
TEST(PartCutter, RefusesAnEmptyOrOverlongBoundaryAndThenCutsNothing) {
    Collected sink;
    PartCutter cutter(sink);
    EXPECT_FALSE(cutter.Reset(""));
    EXPECT_FALSE(cutter.Reset(std::string(PartCutter::MaxBoundaryBytes + 1, 'b')));
    const std::string stream = multipart::Part(multipart::Pictures()[0], {"--" + std::string(201, 'b')});
    cutter.Feed(reinterpret_cast<const unsigned char*>(stream.data()), stream.size());
    EXPECT_TRUE(sink.parts.empty());
    EXPECT_TRUE(cutter.Reset(std::string(PartCutter::MaxBoundaryBytes, 'b')));
}

TEST(PartCutter, HeadersThatNeverEndAreDroppedAndTheNextPartIsCut) {
    Collected sink;
    PartCutter cutter(sink);
    ASSERT_TRUE(cutter.Reset("frame"));
    std::string stream = "--frame\r\n";
    // No blank line comes until the headers have outgrown the limit, so the cutter must give up on
    // the part by size alone.
    while (stream.size() <= PartCutter::MaxPartHeaderBytes + 100)
        stream += "X-Padding: 0123456789012345678901234567890123456789\r\n";
    stream += "\r\n" + multipart::Part(multipart::Pictures()[1]);
    cutter.Feed(reinterpret_cast<const unsigned char*>(stream.data()), stream.size());
    ASSERT_EQ(sink.parts.size(), 1u);
    EXPECT_TRUE(sink.parts[0] == multipart::Pictures()[1]);
    // The endless headers count as one dropped part, however many padding lines they hold.
    EXPECT_EQ(cutter.PartsDropped(), 1u);
}

}  // namespace
