// The camera password in "Set Robot": what the field shows, and what OK keeps where.
#include "app/CameraPasswordField.h"
#include "tests/support/MemorySecretStore.h"
#include "tests/support/NamedRows.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

namespace {

const std::u16string Dots = camera_password::Mask;

struct FieldRow {
    const char* name;
    std::map<std::string, std::string> storedBefore;
    std::u16string inUse;
    std::u16string shown;
    std::u16string typed;
    std::u16string kept;  // in the settings
    std::map<std::string, std::string> storedAfter;
};

void PrintTo(const FieldRow& row, std::ostream* out) { *out << row.name; }

const std::string Cam = "http://admin@127.0.0.1:8080/stream";

const FieldRow fieldRows[] = {
    {"TypedPasswordIsStored",
     {},
     u"http://127.0.0.1:8080/stream",
     u"http://127.0.0.1:8080/stream",
     u"http://admin:n3w@127.0.0.1:8080/stream",
     u"http://admin@127.0.0.1:8080/stream",
     {{Cam, "n3w"}}},
    {"LeftAsShownIsKept",
     {{Cam, "old"}},
     u"http://admin@127.0.0.1:8080/stream",
     u"http://admin:" + Dots + u"@127.0.0.1:8080/stream",
     u"http://admin:" + Dots + u"@127.0.0.1:8080/stream",
     u"http://admin@127.0.0.1:8080/stream",
     {{Cam, "old"}}},
    {"NewOneReplacesIt",
     {{Cam, "old"}},
     u"http://admin@127.0.0.1:8080/stream",
     u"http://admin:" + Dots + u"@127.0.0.1:8080/stream",
     u"http://admin:n3w@127.0.0.1:8080/stream",
     u"http://admin@127.0.0.1:8080/stream",
     {{Cam, "n3w"}}},
    {"RemovingTheUserForgetsIt",
     {{Cam, "old"}},
     u"http://admin@127.0.0.1:8080/stream",
     u"http://admin:" + Dots + u"@127.0.0.1:8080/stream",
     u"http://127.0.0.1:8080/stream",
     u"http://127.0.0.1:8080/stream",
     {}},
    {"RemovingTheDotsForgetsIt",
     {{Cam, "old"}},
     u"http://admin@127.0.0.1:8080/stream",
     u"http://admin:" + Dots + u"@127.0.0.1:8080/stream",
     u"http://admin@127.0.0.1:8080/stream",
     u"http://admin@127.0.0.1:8080/stream",
     {}},
    {"KeptWithTheUrlThatChanged",
     {{Cam, "old"}},
     u"http://admin@127.0.0.1:8080/stream",
     u"http://admin:" + Dots + u"@127.0.0.1:8080/stream",
     u" http://admin:" + Dots + u"@127.0.0.1:9090/stream ",
     u"http://admin@127.0.0.1:9090/stream",
     {{"http://admin@127.0.0.1:9090/stream", "old"}}},
    {"WrittenInTheFileIsMovedToTheStore",
     {},
     u"http://admin:h4nd@127.0.0.1:8080/stream",
     u"http://admin:" + Dots + u"@127.0.0.1:8080/stream",
     u"http://admin:" + Dots + u"@127.0.0.1:8080/stream",
     u"http://admin@127.0.0.1:8080/stream",
     {{Cam, "h4nd"}}},
    {"UserWithNothingKeptShowsNoDots",
     {},
     u"http://admin@127.0.0.1:8080/stream",
     u"http://admin@127.0.0.1:8080/stream",
     u"http://admin@127.0.0.1:8080/stream",
     u"http://admin@127.0.0.1:8080/stream",
     {}},
    {"AHostTextIsLeftAlone",
     {{Cam, "old"}},
     u"http://admin@127.0.0.1:8080/stream",
     u"http://admin:" + Dots + u"@127.0.0.1:8080/stream",
     u" 192.168.0.20",
     u" 192.168.0.20",
     {}},
};

class PasswordField : public testing::TestWithParam<FieldRow> {};

TEST_P(PasswordField, ShowsDotsAndKeepsThePasswordInTheStoreAlone) {
    const FieldRow& row = GetParam();
    MemorySecretStore store;
    store.kept = row.storedBefore;
    SessionSecrets secrets(store);
    EXPECT_EQ(camera_password::Shown(CString(row.inUse), secrets).str(), row.shown);
    const CString kept = camera_password::Confirmed(CString(row.inUse), CString(row.typed), secrets);
    EXPECT_EQ(kept.str(), row.kept);
    EXPECT_EQ(store.kept, row.storedAfter);
    for (const auto& [key, secret] : store.kept)
        EXPECT_EQ(ToUtf8(kept.str()).find(secret), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Rows, PasswordField, testing::ValuesIn(fieldRows), RowName());

}  // namespace
