// The alert colour of coloured text runs: it reads on the windows of light and dark
// desktop themes alike.
#include "platform/TextRun.h"

#include "tests/support/NamedRows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

namespace {

struct WindowRow {
    const char* name;
    std::uint32_t window;
};

void PrintTo(const WindowRow& row, std::ostream* out) { *out << row.name; }

class AlertColour : public testing::TestWithParam<WindowRow> {};

TEST_P(AlertColour, StandsOutFromTheWindowAsBodyTextMust) {
    const std::uint32_t alert = AlertColourOn(GetParam().window);
    EXPECT_GE(ContrastRatio(alert, GetParam().window), 4.5);
    // Red, whatever the window: more red in it than green or blue.
    EXPECT_GT((alert >> 16) & 0xFF, (alert >> 8) & 0xFF);
    EXPECT_GT((alert >> 16) & 0xFF, alert & 0xFF);
}

INSTANTIATE_TEST_SUITE_P(Windows, AlertColour,
                         testing::Values(WindowRow{"White", 0xFFFFFF}, WindowRow{"FusionLight", 0xEFEFEF},
                                         WindowRow{"AdwaitaLight", 0xF6F5F4}, WindowRow{"LightGrey", 0xC0C0C0},
                                         WindowRow{"MidGrey", 0x777777}, WindowRow{"DarkerMidGrey", 0x757575},
                                         WindowRow{"FusionDark", 0x353535}, WindowRow{"AdwaitaDark", 0x242424},
                                         WindowRow{"Black", 0x000000}),
                         RowName());

TEST(ContrastRatio, RunsFromOneToTwentyOne) {
    EXPECT_DOUBLE_EQ(ContrastRatio(0x000000, 0xFFFFFF), 21.0);
    EXPECT_DOUBLE_EQ(ContrastRatio(0xFFFFFF, 0x000000), 21.0);
    EXPECT_DOUBLE_EQ(ContrastRatio(0x777777, 0x777777), 1.0);
    EXPECT_NEAR(ContrastRatio(0x767676, 0xFFFFFF), 4.54, 0.01);  // the lightest grey that reads on white
}

}  // namespace
