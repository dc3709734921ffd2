/*
 * Checks the bytes of a single camera frame without a network: a header of fixed length, the JPEG,
 * and a trailer with the boundary. Pictures are drawn and compressed by FrameMaker from a pose in
 * a World, then decoded again and compared with what was drawn. The deliberate faults, namely
 * padding, cutting short and garbage, are checked for the exact damage they should do and for what
 * they should leave intact.
 */
#include "sim/CameraFrame.h"
#include "sim/FrameMaker.h"

#include "TestJpeg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The digits are padded with zeros and stop at 99999, so the length never changes: 16 for the
// first name, 5 digits, 2 for the line end, 24 for the type line and 4 for the blank line make 51.
TEST(CameraFrameHeader, IsFiftyOneBytesWithFiveDigits) {
    struct Row {
        std::size_t length;
        const char* digits;
    };
    for (const Row& row :
         {Row{0, "00000"}, Row{8823, "08823"}, Row{29927, "29927"}, Row{99999, "99999"}, Row{123456, "99999"}}) {
        SCOPED_TRACE(row.length);
        const std::string header = CameraFrame::Header(row.length);
        EXPECT_EQ(header.size(), 51u);
        EXPECT_EQ(header, std::string("Content-length: ") + row.digits + "\r\nContent-type: image/jpeg\r\n\r\n");
    }
}

// The trailer has 22 bytes, and the 14 of the boundary text start 18 before the end. With this
// 7-byte JPEG the body has 29 bytes and the text starts at index 11.
TEST(CameraFrameBody, EndsWithTheBoundaryFourBytesBeforeItsEnd) {
    const Bytes jpeg = {0xFF, 0xD8, 1, 2, 3, 0xFF, 0xD9};
    const Bytes body = CameraFrame::Body(jpeg);
    ASSERT_EQ(body.size(), jpeg.size() + 22);
    EXPECT_TRUE(std::equal(jpeg.begin(), jpeg.end(), body.begin()));
    const std::size_t n = body.size();
    EXPECT_EQ(std::string(body.begin() + long(n - 18), body.begin() + long(n - 4)), "video boundary");
    EXPECT_EQ(std::string(body.end() - 22, body.end()), "\r\n--video boundary--\r\n");
}

class MadeFrame : public testing::Test {
protected:
    // If no picture can be made, the fatal failure here keeps the test body from running on an
    // empty jpeg.
    void SetUp() override { ASSERT_EQ(maker.Make(world.StartPose(), &jpeg), 1); }
    World world;
    // Built from world, so it must stay declared after it.
    FrameMaker maker{world, 75, CameraFrame::MaxJpegLength};
    Bytes jpeg;
};

TEST_F(MadeFrame, DecodesToTheRenderedPicture) {
    DecodedPicture picture;
    ASSERT_EQ(DecodeTestJpeg(jpeg, &picture), 1);
    EXPECT_EQ(picture.width, 320);
    EXPECT_EQ(picture.height, 240);
    ASSERT_EQ(picture.components, 3);
    EXPECT_EQ(picture.warnings, 0);
    // Lossy, but close to what was drawn, channel by channel (a swapped colour order
    // or a skewed row stride would be far off).
    long difference = 0;
    // Averages the absolute difference over all colour values, 320 x 240 x 3 of them, and relies
    // on both pictures having the same layout.
    for (std::size_t i = 0; i < picture.pixels.size(); ++i)
        difference += std::abs(int(picture.pixels[i]) - int(maker.Picture()[i]));
    EXPECT_LT(double(difference) / double(picture.pixels.size()), 6.0);
}

TEST_F(MadeFrame, FitsTheConsoleFrameAreaWithRoomToSpare) {
    EXPECT_LE(CameraFrame::HeaderLength + jpeg.size() + CameraFrame::Trailer.size(), CameraFrame::ConsoleFrameLimit);
    EXPECT_LT(jpeg.size(), 20000u);
    // Still the quality asked for, so the length limit forced no reduction.
    EXPECT_EQ(maker.LastQuality(), 75);
}

TEST_F(MadeFrame, AnotherPoseGivesAnotherPicture) {
    Pose moved = world.StartPose();
    moved.x += 1.0;
    Bytes other;
    ASSERT_EQ(maker.Make(moved, &other), 1);
    EXPECT_NE(other, jpeg);
}

TEST_F(MadeFrame, OversizePaddingStillDecodesButPassesTheConsoleArea) {
    DecodedPicture before;
    ASSERT_EQ(DecodeTestJpeg(jpeg, &before), 1);
    CameraFrame::PadToOversize(&jpeg);
    EXPECT_EQ(CameraFrame::HeaderLength + jpeg.size() + CameraFrame::Trailer.size(), CameraFrame::OversizeFrameLength);
    DecodedPicture after;
    ASSERT_EQ(DecodeTestJpeg(jpeg, &after), 1);
    // The padding may add only bytes that the decoder passes over; the pixels must not change.
    EXPECT_EQ(after.pixels, before.pixels);
}

TEST_F(MadeFrame, CutShortLosesTheEndMarker) {
    const std::size_t full = jpeg.size();
    CameraFrame::CutShort(&jpeg);
    EXPECT_EQ(jpeg.size(), full / 2);
    // Keeps the index size() - 2 below from wrapping around.
    ASSERT_GE(jpeg.size(), 2u);
    EXPECT_FALSE(jpeg[jpeg.size() - 2] == 0xFF && jpeg.back() == 0xD9);
    DecodedPicture picture;
    // libjpeg pads data that end early and warns; either way it is not a whole picture.
    const int decoded = DecodeTestJpeg(jpeg, &picture);
    EXPECT_TRUE(decoded == 0 || picture.warnings > 0);
}

TEST(FrameMakerBudget, LowersTheQualityUntilThePictureFits) {
    World world;
    FrameMaker maker(world, 95, 6000);
    Bytes jpeg;
    ASSERT_EQ(maker.Make(world.StartPose(), &jpeg), 1);
    EXPECT_LT(maker.LastQuality(), 95);
    EXPECT_LE(jpeg.size(), 6000u);
    DecodedPicture picture;
    EXPECT_EQ(DecodeTestJpeg(jpeg, &picture), 1);
}

// No picture fits in 100 bytes, yet Make still returns 1 and hands over one that is too long, so
// its success alone does not promise that the limit was kept.
TEST(FrameMakerBudget, StopsAtTheLowestQualityWhenNothingFits) {
    World world;
    FrameMaker maker(world, 75, 100);
    Bytes jpeg;
    ASSERT_EQ(maker.Make(world.StartPose(), &jpeg), 1);
    EXPECT_EQ(maker.LastQuality(), FrameMaker::MinQuality);
    EXPECT_GT(jpeg.size(), 100u);
}

TEST(CameraFrameGarbage, NeitherOpensNorClosesAFrame) {
    for (std::uint32_t seed = 1; seed <= 50; ++seed) {
        SCOPED_TRACE(seed);
        const Bytes garbage = CameraFrame::Garbage(seed);
        ASSERT_GE(garbage.size(), 1000u);
        ASSERT_LE(garbage.size(), 4000u);
        EXPECT_NE(std::memcmp(garbage.data(), "Content-length:", 15), 0);
        // Looks where a real body has its boundary text, 18 bytes before the end. The length check
        // above keeps this read inside the buffer.
        EXPECT_NE(std::memcmp(garbage.data() + garbage.size() - 18, "video boundary", 14), 0);
    }
    EXPECT_NE(CameraFrame::Garbage(1), CameraFrame::Garbage(2));
}

}  // namespace
