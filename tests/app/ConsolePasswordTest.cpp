// A camera password typed in "Set Robot", with the tests' own secret store (GNOME
// Keyring on a private bus): the store keeps it, the settings file and the console's
// output never hold it, and the next start shows the camera from the stored URL alone.
#include "app/CameraPasswordField.h"
#include "app/ConsoleDialog.h"
#include "app/LinkSettings.h"
#include "camera/UrlLogin.h"
#include "res/ResourceIds.h"
#include "tests/app/ConsoleTest.h"
#include "tests/support/DialogDriver.h"
#include "tests/support/HttpCamera.h"
#include "tests/support/JpegFixture.h"
#include "tests/support/SecretServiceFixture.h"
#include "tests/support/StderrFixture.h"

#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr char Password[] = "Typed-Pa55";

std::string Picture() {
    JpegOptions options;
    options.width = 64;
    options.height = 48;
    options.samples = CameraScene(64, 48, 2);
    const std::vector<unsigned char> jpeg = MakeJpeg(options);
    return std::string(jpeg.begin(), jpeg.end());
}

// Basic with admin:Typed-Pa55, and a 401 to anything else.
HttpCamera::Answer BasicCamera(const std::string& request, int) {
    if (request.find("\r\nAuthorization: Basic YWRtaW46VHlwZWQtUGE1NQ==\r\n") == std::string::npos)
        return {"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\nContent-Length: 0\r\n\r\n",
                {},
                false,
                false,
                true};
    const std::string picture = Picture();
    const std::string part =
        "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(picture.size()) + "\r\n\r\n" +
        picture + "\r\n";
    return {HttpHead("multipart/x-mixed-replace;boundary=frame"),
            {part},
            false,
            true,
            false,
            std::chrono::milliseconds(100)};
}

// Every form in which the settings file could hold the password: its UTF-8 and UTF-16
// bytes, regedit's hex of the UTF-16 bytes, and the URL's percent form.
std::vector<std::string> Encodings(const std::string& secret) {
    std::string utf16, hex;
    for (const char c : secret) {
        utf16 += c;
        utf16 += '\0';
        char pair[16];
        std::snprintf(pair, sizeof pair, "%02x,00,", static_cast<unsigned char>(c));
        hex += pair;
    }
    return {secret, utf16, hex.substr(0, hex.size() - 1), "Typed%2DPa55"};
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ConsolePassword : public ConsoleTest {};

bool CameraShows() {
    return QTest::qWaitFor(
        [] { return cameraClient.Status().Read(std::chrono::steady_clock::now()).picturesPerSecond > 0; }, 5000);
}

TEST_F(ConsolePassword, TypedPasswordIsKeptInTheStoreAloneAndServesTheNextStart) {
    const PrivateSecretService& service = PrivateSecretService::Shared();
    if (!service.Ready())
        GTEST_SKIP() << service.Why();
    HttpCamera camera{HttpCamera::Chooser(BasicCamera)};
    const std::string stored = "http://admin@127.0.0.1:" + std::to_string(camera.Port()) + "/stream";
    const std::string typed =
        "http://admin:" + std::string(Password) + "@127.0.0.1:" + std::to_string(camera.Port()) + "/stream";
    StderrFixture errors;
    std::vector<QString> seen;  // the words on screen: status line, tooltips, the field
    {
        ConsoleDialog console;
        RunModal(console, [&](QWidget* window) {
            WhenModalOpens(window, [&](QWidget* dialog) {
                auto* edit = qobject_cast<QLineEdit*>(ControlOf(dialog, IDC_CAMERA_HOST));
                ASSERT_NE(edit, nullptr);
                edit->setFocus();
                edit->selectAll();
                QTest::keyClicks(edit, QString::fromStdString(typed));
                QTest::mouseClick(ControlOf(dialog, IDOK), Qt::LeftButton);
            });
            QTest::mouseClick(ControlOf(window, IDC_SETTINGS), Qt::LeftButton);
            // Opened again, the field shows dots where the password was.
            WhenModalOpens(window, [&](QWidget* dialog) {
                seen.push_back(TextOf(dialog, IDC_CAMERA_HOST));
                EXPECT_EQ(TextOf(dialog, IDC_CAMERA_HOST).toStdU16String(),
                          FromUtf8(MaskedPassword(stored, ToUtf8(camera_password::Mask))));
                dialog->close();
            });
            QTest::mouseClick(ControlOf(window, IDC_SETTINGS), Qt::LeftButton);
            QTest::mouseClick(ControlOf(window, IDC_CAMERA_START), Qt::LeftButton);
            EXPECT_TRUE(CameraShows());
            seen.push_back(TextOf(window, IDC_STATUS_LINE));
            seen.push_back(ControlOf(window, IDC_STATUS_LINE)->toolTip());
            seen.push_back(ControlOf(window, IDC_CAMERA_START)->toolTip());
            QTest::mouseClick(ControlOf(window, IDC_CAMERA_STOP), Qt::LeftButton);
        });
    }
    EXPECT_EQ(service.Lookup(stored), Password) << "the store keeps it under the URL without it";
    const std::string settings = FileText(programSettings.RegistryPath());
    EXPECT_NE(settings.find("admin@127.0.0.1"), std::string::npos) << settings;
    for (const std::string& form : Encodings(Password))
        EXPECT_EQ(settings.find(form), std::string::npos) << "the settings file holds the password";
    for (const QString& words : seen)
        EXPECT_FALSE(words.contains(Password)) << words.toStdString();
    const int asked = camera.Connections();

    // The next start: the settings name the URL without the password; the store has it.
    ConsoleDialog next;
    RunModal(next, [&](QWidget* window) {
        QTest::mouseClick(ControlOf(window, IDC_CAMERA_START), Qt::LeftButton);
        EXPECT_TRUE(CameraShows());
        QTest::mouseClick(ControlOf(window, IDC_CAMERA_STOP), Qt::LeftButton);
    });
    EXPECT_EQ(camera.Connections(), asked + 2) << "asked, challenged, answered";
    EXPECT_EQ(errors.Text().find(Password), std::string::npos) << "nothing on standard error holds it";
    for (int i = 0; i < camera.Connections(); ++i)
        EXPECT_EQ(camera.Request(i).find(Password), std::string::npos) << "never sent in the clear";
}

// No store (no session bus): the password serves this session only, the line says so
// once, and nothing is written in the clear instead.
TEST_F(ConsolePassword, WithoutAStoreThePasswordServesTheSessionAndTheLineSaysSo) {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string savedBus = bus != nullptr ? bus : "";
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    HttpCamera camera{HttpCamera::Chooser(BasicCamera)};
    const std::string typed =
        "http://admin:" + std::string(Password) + "@127.0.0.1:" + std::to_string(camera.Port()) + "/stream";
    ConsoleDialog console;
    RunModal(console, [&](QWidget* window) {
        WhenModalOpens(window, [&](QWidget* dialog) {
            auto* edit = qobject_cast<QLineEdit*>(ControlOf(dialog, IDC_CAMERA_HOST));
            ASSERT_NE(edit, nullptr);
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, QString::fromStdString(typed));
            QTest::mouseClick(ControlOf(dialog, IDOK), Qt::LeftButton);
        });
        QTest::mouseClick(ControlOf(window, IDC_SETTINGS), Qt::LeftButton);
        EXPECT_TRUE(TextOf(window, IDC_STATUS_LINE).contains("password not kept"))
            << TextOf(window, IDC_STATUS_LINE).toStdString();
        QTest::mouseClick(ControlOf(window, IDC_CAMERA_START), Qt::LeftButton);
        EXPECT_TRUE(CameraShows());
        QTest::mouseClick(ControlOf(window, IDC_CAMERA_STOP), Qt::LeftButton);
    });
    const std::string settings = FileText(programSettings.RegistryPath());
    for (const std::string& form : Encodings(Password))
        EXPECT_EQ(settings.find(form), std::string::npos) << "the settings file holds the password";
    if (!savedBus.empty())
        setenv("DBUS_SESSION_BUS_ADDRESS", savedBus.c_str(), 1);
}

}  // namespace
