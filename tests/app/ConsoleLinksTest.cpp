// The console's link commands and settings command, through the real window, against
// a robot and a camera of the tests' own on 127.0.0.1.

#include "app/ConsoleDialog.h"
#include "platform/CWinApp.h"
#include "app/LinkSettings.h"
#include "app/SingleObjects.h"
#include "camera/FrameDecoder.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "res/ResourceIds.h"
#include "tests/support/ScriptedCamera.h"
#include "tests/support/DialogDriver.h"
#include "tests/support/JpegFixture.h"
#include "tests/support/RecordingRobot.h"
#include "tests/support/SettingsFolderFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>

#include "platform/TextRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <ifaddrs.h>
#include <unistd.h>

extern ScopedSettingsFolder programSettings;

namespace {

using namespace std::chrono_literals;

struct Box {
    std::u16string text;
    std::u16string caption;
};

// Every test starts from an empty settings key, no box shown, the pen up.
class ConsoleLinks : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::remove(programSettings.RegistryPath());
        robotDrive.PenUp(0, 0);
        SetMessageBoxHook([this](const CString& text, const CString& caption, UINT) {
            boxes.push_back({text.str(), caption.str()});
            return IDOK;
        });
    }
    void TearDown() override {
        SetMessageBoxHook(nullptr);
        robotDrive.Disconnect();
    }

    static void PointRobotAt(int port) {
        settingsStore.WriteString(RobotHostName, u"127.0.0.1");
        settingsStore.WriteNumber(RobotPortName, port);
    }
    static void PointCameraAt(int port) {
        settingsStore.WriteString(CameraHostName, u"127.0.0.1");
        settingsStore.WriteNumber(CameraPortName, port);
    }
    static void Click(QWidget* window, int id) { QTest::mouseClick(ControlOf(window, id), Qt::LeftButton); }

    // The stored value's type and bytes, or nothing when it is missing.
    static std::optional<std::pair<DWORD, std::vector<BYTE>>> Stored(const char16_t* name) {
        HKEY key = nullptr;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, SettingsKeyPath, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
            return std::nullopt;
        DWORD type = 0, length = 0;
        std::optional<std::pair<DWORD, std::vector<BYTE>>> value;
        if (RegQueryValueEx(key, name, nullptr, &type, nullptr, &length) == ERROR_SUCCESS) {
            std::vector<BYTE> data(length);
            if (RegQueryValueEx(key, name, nullptr, &type, data.data(), &length) == ERROR_SUCCESS)
                value.emplace(type, data);
        }
        RegCloseKey(key);
        return value;
    }
    static std::vector<BYTE> Dword(std::uint32_t v) { return {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}; }
    static std::vector<BYTE> Text(const std::u16string& text) {
        std::vector<BYTE> bytes;
        for (char16_t c : text + u'\0') {
            bytes.push_back(BYTE(c));
            bytes.push_back(BYTE(c >> 8));
        }
        return bytes;
    }
    static void ExpectStored(const char16_t* name, DWORD type, const std::vector<BYTE>& bytes) {
        const auto value = Stored(name);
        ASSERT_TRUE(value.has_value()) << ToUtf8(name);
        EXPECT_EQ(value->first, type) << ToUtf8(name);
        EXPECT_EQ(value->second, bytes) << ToUtf8(name);
    }

    std::vector<Box> boxes;
};

// Only loopback in this network namespace: a connection to a LAN address fails at
// once and no packet leaves the machine.
bool OnlyLoopback() {
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0)
        return false;
    bool onlyLoopback = true;
    for (const ifaddrs* i = interfaces; i != nullptr; i = i->ifa_next)
        onlyLoopback = onlyLoopback && std::string(i->ifa_name) == "lo";
    freeifaddrs(interfaces);
    return onlyLoopback;
}

TEST_F(ConsoleLinks, ComOnConnectsOnceAndComOffLetsItTryAgain) {
    RecordingRobot robot;
    ASSERT_TRUE(robot.Listen());
    PointRobotAt(robot.Port());
    ConsoleDialog console;
    RunModal(console, [&](QWidget* window) {
        Click(window, IDC_COM_OFF);  // before any ComON: nothing
        EXPECT_EQ(robot.Connections(), 0u);

        Click(window, IDC_COM_ON);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, u"to server");
        EXPECT_EQ(boxes[0].caption, u"Connected");
        ASSERT_TRUE(robot.WaitForMessages(0, 1, 2s));

        // A second ComON reads nothing, shows nothing, tries nothing.
        std::filesystem::remove(programSettings.RegistryPath());
        Click(window, IDC_COM_ON);
        EXPECT_EQ(boxes.size(), 1u);
        EXPECT_FALSE(std::filesystem::exists(programSettings.RegistryPath()));
        EXPECT_EQ(robot.Connections(), 1u);

        PointRobotAt(robot.Port());
        Click(window, IDC_COM_OFF);
        EXPECT_TRUE(robot.WaitForEnd(0, 2s));
        Click(window, IDC_COM_ON);
        EXPECT_EQ(boxes.size(), 2u);
        EXPECT_TRUE(robot.WaitForConnections(2, 2s));
        Click(window, IDC_COM_OFF);
    });
}

TEST_F(ConsoleLinks, UnreachableRobotShowsOneErrorAndStaysEngaged) {
    PointRobotAt(RefusingPort());
    ConsoleDialog console;
    RunModal(console, [&](QWidget* window) {
        Click(window, IDC_COM_ON);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, u"can't connect to server");
        EXPECT_EQ(boxes[0].caption, u"error");

        Click(window, IDC_COM_ON);
        EXPECT_EQ(boxes.size(), 1u);

        Click(window, IDC_COM_OFF);
        Click(window, IDC_COM_ON);
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[1].caption, u"error");
    });
}

TEST_F(ConsoleLinks, CameraStartsOnceUntilQ) {
    ScriptedCamera camera;
    camera.AddScript({{"HTTP/1.0 200 OK\r\n\r\n"}});
    camera.AddScript({{"HTTP/1.0 200 OK\r\n\r\n"}});
    PointCameraAt(camera.Port());
    ConsoleDialog console;
    RunModal(console, [&](QWidget* window) {
        Click(window, IDC_CAMERA_STOP);  // before any DCS900: nothing
        Click(window, IDC_CAMERA_START);
        ASSERT_TRUE(camera.WaitScriptDone(0));
        EXPECT_EQ(camera.ClientSent(0).size(), 128u);

        Click(window, IDC_CAMERA_START);  // running: nothing
        Click(window, IDC_CAMERA_STOP);
        EXPECT_EQ(camera.Connections(), 1);

        Click(window, IDC_CAMERA_START);
        EXPECT_TRUE(camera.WaitScriptDone(1));
        EXPECT_EQ(camera.Connections(), 2);
        Click(window, IDC_CAMERA_STOP);
        EXPECT_TRUE(boxes.empty());  // the camera reports nothing
    });
}

TEST_F(ConsoleLinks, EmptyKeyStoresTheDefaultsBeforeConnecting) {
    if (!OnlyLoopback())
        GTEST_SKIP() << "this machine has interfaces besides loopback; the defaults are LAN addresses";
    ConsoleDialog console;
    RunModal(console, [&](QWidget* window) {
        Click(window, IDC_COM_ON);
        ExpectStored(RobotHostName, REG_SZ, Text(u"192.168.0.101"));
        ExpectStored(RobotPortName, REG_DWORD, Dword(15000));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, u"error");
        EXPECT_FALSE(Stored(CameraHostName).has_value());

        Click(window, IDC_CAMERA_START);
        ExpectStored(CameraHostName, REG_SZ, Text(u"192.168.0.20"));
        ExpectStored(CameraPortName, REG_DWORD, Dword(80));
        Click(window, IDC_CAMERA_STOP);
        Click(window, IDC_COM_OFF);
    });
}

// Opens "Set Robot" with "p" and runs edit inside it before it closes.
void WithSettingsDialog(QWidget* console, const std::function<void(QWidget* dialog)>& edit) {
    bool opened = false;
    WhenModalOpens(console, [&](QWidget* dialog) {
        opened = true;
        edit(dialog);
        if (dialog->isVisible())
            dialog->close();
    });
    QTest::mouseClick(ControlOf(console, IDC_SETTINGS), Qt::LeftButton);
    EXPECT_TRUE(opened);
}

void Type(QWidget* dialog, int id, const QString& text) {
    auto* edit = qobject_cast<QLineEdit*>(ControlOf(dialog, id));
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    if (text.isEmpty())
        edit->clear();
}

TEST_F(ConsoleLinks, FirstSettingsOnAnEmptyKeyStoresTheFourDefaults) {
    ConsoleDialog console;
    RunModal(console, [&](QWidget* window) {
        WithSettingsDialog(window, [](QWidget* dialog) {
            // The reads stored them before the dialog shows.
            EXPECT_EQ(TextOf(dialog, IDC_CAMERA_HOST), "192.168.0.20");
            EXPECT_EQ(TextOf(dialog, IDC_CAMERA_PORT), "80");
            EXPECT_EQ(TextOf(dialog, IDC_ROBOT_HOST), "192.168.0.101");
            EXPECT_EQ(TextOf(dialog, IDC_ROBOT_PORT), "15000");
            ExpectStored(CameraPortName, REG_DWORD, Dword(80));
        });
    });
    ExpectStored(CameraHostName, REG_SZ, Text(u"192.168.0.20"));
    ExpectStored(CameraPortName, REG_DWORD, Dword(80));
    ExpectStored(RobotHostName, REG_SZ, Text(u"192.168.0.101"));
    ExpectStored(RobotPortName, REG_DWORD, Dword(15000));
}

TEST_F(ConsoleLinks, SettingsStoreWhatIsTypedAtOk) {
    ConsoleDialog console;
    RunModal(console, [&](QWidget* window) {
        WithSettingsDialog(window, [](QWidget* dialog) {
            Type(dialog, IDC_CAMERA_HOST, "");
            Type(dialog, IDC_CAMERA_PORT, "0");
            Type(dialog, IDC_ROBOT_HOST, "127.0.0.1");
            Type(dialog, IDC_ROBOT_PORT, "70000");
            QTest::mouseClick(ControlOf(dialog, IDOK), Qt::LeftButton);
        });
    });
    ExpectStored(CameraHostName, REG_SZ, Text(u""));
    ExpectStored(CameraPortName, REG_DWORD, Dword(0));
    ExpectStored(RobotHostName, REG_SZ, Text(u"127.0.0.1"));
    ExpectStored(RobotPortName, REG_DWORD, Dword(70000));
}

TEST_F(ConsoleLinks, SettingsClosedWithoutOkRewriteWhatWasRead) {
    PointRobotAt(4321);
    ConsoleDialog console;
    RunModal(console, [&](QWidget* window) {
        WithSettingsDialog(window, [](QWidget* dialog) {
            Type(dialog, IDC_ROBOT_PORT, "1234");
            dialog->close();
        });
    });
    ExpectStored(RobotPortName, REG_DWORD, Dword(4321));
    ExpectStored(RobotHostName, REG_SZ, Text(u"127.0.0.1"));
    ExpectStored(CameraPortName, REG_DWORD, Dword(80));
}

TEST_F(ConsoleLinks, LettersInAPortKeepTheDialogOpenAndStoreNothing) {
    PointRobotAt(4321);
    ConsoleDialog console;
    RunModal(console, [&](QWidget* window) {
        WithSettingsDialog(window, [this](QWidget* dialog) {
            Type(dialog, IDC_ROBOT_PORT, "12ab");
            QTest::mouseClick(ControlOf(dialog, IDOK), Qt::LeftButton);
            EXPECT_TRUE(dialog->isVisible());
            ASSERT_EQ(boxes.size(), 1u);
            ExpectStored(RobotPortName, REG_DWORD, Dword(4321));
            Type(dialog, IDC_ROBOT_PORT, "4322");
            QTest::mouseClick(ControlOf(dialog, IDOK), Qt::LeftButton);
            EXPECT_FALSE(dialog->isVisible());
        });
    });
    ExpectStored(RobotPortName, REG_DWORD, Dword(4322));
}

// Escape pressed while ComON waits is queued until the program looks at its events
// again, and the outcome's box, once up, blocks it from the console. It is kept and
// carried out after the box: the console stays while the box is up, then closes.
// scripts/check-real-window.sh does the same with the real program and X server.
TEST_F(ConsoleLinks, EscapeDuringComOnsWaitClosesTheConsoleAfterTheBox) {
    SetMessageBoxHook(nullptr);  // the real box, which blocks the console while it is up
    PointRobotAt(RefusingPort());
    ConsoleDialog console;
    bool boxShown = false;
    const int result = RunModal(console, [&](QWidget* window) {
        WhenModalOpens(window, [&](QWidget* box) {
            boxShown = true;
            // Answered a while later, as a person would: whatever was queued has run by then.
            QTimer::singleShot(200, box, [&, box] {
                EXPECT_TRUE(window->isVisible()) << "closed under the box";
                box->close();
            });
        });
        // Queued as the window system queues a key pressed during the wait: the click
        // runs ComON at once, and nothing looks at the queue before its wait has ended.
        QCoreApplication::postEvent(window->windowHandle(),
                                    new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        Click(window, IDC_COM_ON);
        EXPECT_FALSE(window->isVisible()) << "the console is still open after the box";
    });
    EXPECT_TRUE(boxShown);
    EXPECT_EQ(result, IDCANCEL);
}

// A folder where the settings file should be: nothing can be stored. What was typed
// and confirmed is reported once, with the reason and the file, and still goes to the
// links; closing without OK reports nothing in a box.
TEST_F(ConsoleLinks, SettingsThatCannotBeStoredAreReportedAtOkAndStillUsed) {
    std::filesystem::create_directory(programSettings.RegistryPath());
    ConsoleDialog console;
    RunModal(console, [&](QWidget* window) {
        WithSettingsDialog(window, [](QWidget* dialog) {
            Type(dialog, IDC_CAMERA_HOST, "127.0.0.9");
            QTest::mouseClick(ControlOf(dialog, IDOK), Qt::LeftButton);
        });
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, u"Settings not saved");
        EXPECT_NE(boxes[0].text.find(FromUtf8(programSettings.RegistryPath())), std::u16string::npos)
            << ToUtf8(boxes[0].text);
        EXPECT_NE(boxes[0].text.find(FromUtf8(std::strerror(EISDIR))), std::u16string::npos) << ToUtf8(boxes[0].text);
        EXPECT_STREQ(cameraClient.HostText(), "127.0.0.9");

        WithSettingsDialog(window, [](QWidget* dialog) { dialog->close(); });
        EXPECT_EQ(boxes.size(), 1u);
    });
    std::filesystem::remove(programSettings.RegistryPath());
}

// The file can be read but not replaced (its temporary file's place is taken): the
// values confirmed at OK go to every following ComON and DCS900, whatever the file says
// meanwhile, until a later OK stores its own.
TEST_F(ConsoleLinks, ConfirmedValuesThatCannotBeStoredGoToEveryFollowingStart) {
    RecordingRobot stored, typed, camera, written;
    for (RecordingRobot* peer : {&stored, &typed, &camera, &written})
        ASSERT_TRUE(peer->Listen());
    PointRobotAt(stored.Port());
    PointCameraAt(stored.Port());
    const std::string blocker = programSettings.RegistryPath() + ".tmp";
    std::filesystem::create_directories(blocker + "/taken");
    ConsoleDialog console;
    RunModal(console, [&](QWidget* window) {
        WithSettingsDialog(window, [&](QWidget* dialog) {
            Type(dialog, IDC_ROBOT_PORT, QString::number(typed.Port()));
            Type(dialog, IDC_CAMERA_PORT, QString::number(camera.Port()));
            QTest::mouseClick(ControlOf(dialog, IDOK), Qt::LeftButton);
        });
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, u"Settings not saved");
        // Another console's write, say: it changes nothing here.
        std::filesystem::remove_all(blocker);
        PointRobotAt(written.Port());
        PointCameraAt(written.Port());
        std::filesystem::create_directories(blocker + "/taken");
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE("start " + std::to_string(round));
            Click(window, IDC_COM_ON);
            Click(window, IDC_CAMERA_START);
            EXPECT_TRUE(typed.WaitForConnections(round, 2s));
            EXPECT_TRUE(camera.WaitForConnections(round, 2s));
            Click(window, IDC_CAMERA_STOP);
            Click(window, IDC_COM_OFF);
        }
        EXPECT_EQ(stored.Connections(), 0u);
        EXPECT_EQ(written.Connections(), 0u);
        // Shown again as the values in use; a later OK that stores goes back to the file.
        std::filesystem::remove_all(blocker);
        WithSettingsDialog(window, [&](QWidget* dialog) {
            EXPECT_EQ(TextOf(dialog, IDC_ROBOT_PORT), QString::number(typed.Port()));
            QTest::mouseClick(ControlOf(dialog, IDOK), Qt::LeftButton);
        });
        EXPECT_EQ(boxes.back().caption, u"Connected") << "a box after an OK that stored";
        PointRobotAt(written.Port());
        Click(window, IDC_COM_ON);
        EXPECT_TRUE(written.WaitForConnections(1, 2s));
        Click(window, IDC_COM_OFF);
    });
    std::filesystem::remove_all(blocker);
}

TEST_F(ConsoleLinks, SettingsWhileConnectedChangeNothingUntilRestart) {
    RecordingRobot first, second;
    ASSERT_TRUE(first.Listen());
    ASSERT_TRUE(second.Listen());
    PointRobotAt(first.Port());
    ConsoleDialog console;
    RunModal(console, [&](QWidget* window) {
        Click(window, IDC_COM_ON);
        ASSERT_TRUE(first.WaitForMessages(0, 1, 2s));
        WithSettingsDialog(window, [&](QWidget* dialog) {
            Type(dialog, IDC_ROBOT_PORT, QString::number(second.Port()));
            QTest::mouseClick(ControlOf(dialog, IDOK), Qt::LeftButton);
        });
        // Still the first robot, still sending.
        const std::size_t before = first.Messages(0).size();
        ASSERT_TRUE(first.WaitForMessages(0, before + 2, 2s));
        EXPECT_FALSE(first.Ended(0));
        EXPECT_EQ(second.Connections(), 0u);

        Click(window, IDC_COM_OFF);
        Click(window, IDC_COM_ON);
        EXPECT_TRUE(second.WaitForMessages(0, 1, 2s));
        Click(window, IDC_COM_OFF);
    });
}

TEST_F(ConsoleLinks, SettingsWhileTheCameraRunsChangeNothingUntilRestart) {
    ScriptedCamera first, second;
    first.AddScript({{"HTTP/1.0 200 OK\r\n\r\n"}});
    second.AddScript({{"HTTP/1.0 200 OK\r\n\r\n"}});
    PointCameraAt(first.Port());
    ConsoleDialog console;
    RunModal(console, [&](QWidget* window) {
        Click(window, IDC_CAMERA_START);
        ASSERT_TRUE(first.WaitScriptDone(0));
        WithSettingsDialog(window, [&](QWidget* dialog) {
            Type(dialog, IDC_CAMERA_PORT, QString::number(second.Port()));
            QTest::mouseClick(ControlOf(dialog, IDOK), Qt::LeftButton);
        });
        EXPECT_EQ(second.Connections(), 0);
        Click(window, IDC_CAMERA_START);  // still running: nothing
        EXPECT_EQ(second.Connections(), 0);
        EXPECT_EQ(first.Connections(), 1);

        Click(window, IDC_CAMERA_STOP);
        Click(window, IDC_CAMERA_START);
        EXPECT_TRUE(second.WaitScriptDone(0));
        EXPECT_EQ(first.Connections(), 1);
        Click(window, IDC_CAMERA_STOP);
    });
}

// The pixels a direct decode of the picture gives, as the window shows them.
QImage Decoded(std::vector<unsigned char> jpeg) {
    std::vector<unsigned char> rgb(RgbFrameCapacity);
    std::int32_t width = 0, height = 0;
    jpeg.resize(jpeg.size() + 2);
    if (DecodeJpegFromMemory(rgb.data(), &width, &height, jpeg.data(), static_cast<std::int32_t>(jpeg.size() - 2)) != 1)
        return {};
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            image.setPixel(x, y, qRgb(p[0], p[1], p[2]));
        }
    return image;
}

TEST_F(ConsoleLinks, EndToEndTheRobotDrivesAndThePictureShows) {
    RecordingRobot robot;
    ASSERT_TRUE(robot.Listen());
    PointRobotAt(robot.Port());
    JpegOptions options;
    options.samples = ColourBlocks(320, 240, 16);
    const std::vector<unsigned char> jpeg = MakeJpeg(options);
    ASSERT_FALSE(jpeg.empty());
    const QImage expected = Decoded(jpeg);
    ASSERT_EQ(expected.size(), QSize(320, 240));
    ScriptedCamera camera;
    camera.AddScript({CameraFrameChunks(std::string(jpeg.begin(), jpeg.end()))});
    PointCameraAt(camera.Port());

    ConsoleDialog console;
    RunModal(console, [&](QWidget* window) {
        Click(window, IDC_COM_ON);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, u"Connected");

        // Ahead and to the right: the first side faster, both forward.
        QTest::mousePress(window, Qt::LeftButton, {}, QPoint(150, 80));
        EXPECT_EQ(TextOf(window, IDC_X), "50");
        EXPECT_EQ(TextOf(window, IDC_Y), "10");
        const std::size_t pressed = robot.Messages(0).size();
        ASSERT_TRUE(robot.WaitForMessages(0, pressed + 3, 2s));
        const auto held = robot.Messages(0);
        EXPECT_EQ(held.back().first, 0x72);
        EXPECT_EQ(held.back().second, 0x4A);
        QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(150, 80));
        const std::size_t released = robot.Messages(0).size();
        ASSERT_TRUE(robot.WaitForMessages(0, released + 2, 2s));
        EXPECT_EQ(robot.Messages(0).back().first, 0x00);
        EXPECT_EQ(robot.Messages(0).back().second, 0x00);

        Click(window, IDC_CAMERA_START);
        ASSERT_TRUE(camera.WaitScriptDone(0));
        // The frame is drawn from the camera's thread; wait for it to reach the window.
        QElapsedTimer clock;
        clock.start();
        QImage shot;
        while (clock.elapsed() < 5000) {
            QApplication::processEvents();
            shot = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
            if (shot.pixel(0, 0) == expected.pixel(0, 0) && shot.pixel(239, 219) == expected.pixel(239, 219))
                break;
            QTest::qWait(10);
        }
        int wrong = 0;
        for (int y = 0; y < 220; ++y)
            for (int x = 0; x < 240; ++x)
                wrong += shot.pixel(x, y) != expected.pixel(x, y);
        EXPECT_EQ(wrong, 0) << "pixels of the top-left 240 x 220 that differ from the picture";

        // Stopped, the camera feeds the block no more: at the status line's next turn the
        // picture stays, with a thin border in the alert colour over its edge.
        Click(window, IDC_CAMERA_STOP);
        const QRgb alert = 0xFF000000u | AlertColourOn(window->palette().window().color().rgb() & 0xFFFFFFu);
        clock.restart();
        while (clock.elapsed() < 3000) {
            QApplication::processEvents();
            shot = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
            if (shot.pixel(0, 0) == alert)
                break;
            QTest::qWait(10);
        }
        int border = 0, inside = 0;
        for (int y = 0; y < 220; ++y)
            for (int x = 0; x < 240; ++x) {
                const bool edge = x < 2 || y < 2 || x >= 238 || y >= 218;
                (edge ? border : inside) += shot.pixel(x, y) != (edge ? alert : expected.pixel(x, y));
            }
        EXPECT_EQ(border, 0) << "border pixels not in the alert colour";
        EXPECT_EQ(inside, 0) << "pixels inside the border that differ from the picture";
        Click(window, IDC_COM_OFF);
        EXPECT_TRUE(robot.WaitForEnd(0, 2s));
    });
}

// Run in a child program of its own by the test below: the console with both links
// running is closed, and the program then ends through its static objects'
// destructors. Exit status 0 only when both links were up and neither was stopped.
void CloseWithBothLinksRunningThenExit() {
    alarm(30);  // a child that hangs is ended, and the test fails
    std::filesystem::remove(programSettings.RegistryPath());
    // Static, so that they too end only at the program's exit.
    static RecordingRobot robot;
    static ScriptedCamera camera;
    if (!robot.Listen())
        std::_Exit(2);
    camera.AddScript({{"HTTP/1.0 200 OK\r\n\r\n"}});
    settingsStore.WriteString(RobotHostName, u"127.0.0.1");
    settingsStore.WriteNumber(RobotPortName, robot.Port());
    settingsStore.WriteString(CameraHostName, u"127.0.0.1");
    settingsStore.WriteNumber(CameraPortName, camera.Port());
    SetMessageBoxHook([](const CString&, const CString&, UINT) { return IDOK; });
    bool linked = false;
    WhenModalOpens(nullptr, [&](QWidget* window) {
        QTest::mouseClick(ControlOf(window, IDC_COM_ON), Qt::LeftButton);
        QTest::mouseClick(ControlOf(window, IDC_CAMERA_START), Qt::LeftButton);
        linked = camera.WaitScriptDone(0) && robot.WaitForMessages(0, 1, 2s);
        window->close();  // the console itself stops neither link
    });
    char name[] = "trundelgui";
    char* argv[] = {name, nullptr};
    const int status = AfxWinMain(1, argv);
    if (!linked || status != 0 || robot.Ended(0))
        std::_Exit(3);
    std::exit(0);  // the single objects go now, with both links up
}

TEST(ConsoleExit, ClosingWithBothLinksRunningEndsWithStatusZero) {
    // A fresh program, not a fork of this one with its window system and threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(CloseWithBothLinksRunningThenExit(), testing::ExitedWithCode(0), "");
}

}  // namespace
