#include "camera/UrlLogin.h"
#include "tests/support/NamedRows.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct LoginRow {
    const char* name;
    std::string url;
    std::string address;
    std::string user;
    std::string password;
    bool hasUser;
    bool hasPassword;
    std::string withoutLogin;
};

void PrintTo(const LoginRow& row, std::ostream* out) { *out << row.name; }

const LoginRow loginRows[] = {
    {"NoLogin", "http://127.0.0.1:8080/stream", "http://127.0.0.1:8080/stream", "", "", false, false,
     "http://127.0.0.1:8080/stream"},
    {"UserAndPassword", "http://admin:s3cret@cam:81/video?x=1", "http://admin@cam:81/video?x=1", "admin", "s3cret",
     true, true, "http://cam:81/video?x=1"},
    {"UserAlone", "HTTP://admin@cam/", "HTTP://admin@cam/", "admin", "", true, false, "HTTP://cam/"},
    {"EmptyPassword", "http://admin:@cam/", "http://admin@cam/", "admin", "", true, true, "http://cam/"},
    {"PasswordAlone", "http://:pw@cam/", "http://@cam/", "", "pw", true, true, "http://cam/"},
    {"AtAndColonInThePassword", "http://u:p@ss:w@cam/a", "http://u@cam/a", "u", "p@ss:w", true, true, "http://cam/a"},
    {"PercentEncoded", "http://us%65r:p%40%3Ax%zz@cam/", "http://us%65r@cam/", "user", "p@:x%zz", true, true,
     "http://cam/"},
    {"AtInThePathIsNoLogin", "http://cam/path@x?u=a:b@c", "http://cam/path@x?u=a:b@c", "", "", false, false,
     "http://cam/path@x?u=a:b@c"},
    {"RtspToo", "rtsp://u:pw9@cam:554/s", "rtsp://u@cam:554/s", "u", "pw9", true, true, "rtsp://cam:554/s"},
};

class UrlLogins : public testing::TestWithParam<LoginRow> {};

TEST_P(UrlLogins, AreTakenApartAsWritten) {
    const LoginRow& row = GetParam();
    const UrlLogin login = SplitLogin(row.url);
    EXPECT_EQ(login.address, row.address);
    EXPECT_EQ(login.user, row.user);
    EXPECT_EQ(login.password, row.password);
    EXPECT_EQ(login.hasUser, row.hasUser);
    EXPECT_EQ(login.hasPassword, row.hasPassword);
    EXPECT_EQ(WithoutLogin(row.url), row.withoutLogin);
    if (!row.password.empty()) {
        EXPECT_EQ(login.address.find(row.password), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, UrlLogins, testing::ValuesIn(loginRows), RowName());

TEST(UrlLogin, MaskShowsAPasswordsPlaceWrittenOrNot) {
    EXPECT_EQ(MaskedPassword("http://admin@cam/x", "****"), "http://admin:****@cam/x");
    EXPECT_EQ(MaskedPassword("http://admin:pw@cam/x", "****"), "http://admin:****@cam/x");
    EXPECT_EQ(MaskedPassword("http://cam/x", "****"), "http://cam/x");
}

}  // namespace
