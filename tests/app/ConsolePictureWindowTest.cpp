// The console with its picture window on Qt's offscreen platform: F2 from either window,
// steering from the picture window through the same model, the focus moving between the
// two, snapshots of the camera's own bytes, recordings on the status line, the keys'
// list, and the window's place kept for the next start.

#include "app/ConsoleDialog.h"
#include "platform/MessageBox.h"
#include "app/LinkSettings.h"
#include "app/PictureWindowSettings.h"
#include "app/SingleObjects.h"
#include "res/ResourceIds.h"
#include "tests/app/ConsoleTest.h"
#include "tests/support/DialogDriver.h"
#include "tests/support/HttpCamera.h"
#include "tests/support/JpegFixture.h"
#include "tests/support/ScriptedCamera.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Handle() gives null until the window is first opened and again once the console has closed, so
// fetch the widget anew for each console and do not keep it past RunModal.
QWidget* PictureWidget(ConsoleDialog& console) { return static_cast<QWidget*>(console.Pictures().Handle()); }

// Keys go where a user's would: to the window's widget that has the focus.
void Key(QWidget* to, QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers modifiers = {}, bool autoRepeat = false) {
    // ASSERT returns from this helper alone: with a null target no event is sent and the failure
    // is recorded, but the calling test carries on.
    ASSERT_NE(to, nullptr);
    // sendEvent delivers before it returns and does not take ownership, so the event can live on
    // the stack.
    QKeyEvent event(type, key, modifiers, QString(), autoRepeat);
    // Direct delivery bypasses the window system: the event arrives even if the window is
    // inactive, which the focus test relies on. A window with no focus widget gets the key itself.
    QApplication::sendEvent(to->focusWidget() != nullptr ? to->focusWidget() : to, &event);
}
void Press(QWidget* to, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    Key(to, QEvent::KeyPress, key, modifiers);
}
void Release(QWidget* to, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    Key(to, QEvent::KeyRelease, key, modifiers);
}

// Moves the focus as a user's click on the window would, waiting up to 2 s. A failure is recorded
// without stopping the test, so the checks that follow may then fail too.
void Activate(QWidget* window) {
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window, 2000));
    // The windows hear of the change from events still queued.
    QTest::qWait(30);
}

// The two command values in the shared drive model, read directly with no robot linked. Both
// windows steer this one model, so a test can compare them: plain Up gives 0x7C 0x7C, Down 0x3C
// 0x3C, and 0 0 is the stop.
std::pair<int, int> Commands() { return {robotDrive.FirstCommand(), robotDrive.SecondCommand()}; }

class ConsolePictureWindow : public ConsoleTest {};

TEST_F(ConsolePictureWindow, F2InEitherWindowOpensAndClosesItAndItsCloseLeavesTheConsole) {
    // Stored before the console is made, so that it finds them whenever it reads its settings; the
    // window's title below is built from both.
    settingsStore.WriteString(CameraHostName, u"127.0.0.1");
    settingsStore.WriteNumber(CameraPortName, 8081);
    ConsoleDialog console;
    // The steps run in a lambda, so a failed ASSERT in it leaves the lambda and not the test: the
    // checks after RunModal still run.
    RunModal(console, [&](QWidget* window) {
        EXPECT_EQ(PictureWidget(console), nullptr) << "nothing is made before it is asked for";
        Press(window, Qt::Key_F2);
        ASSERT_TRUE(console.Pictures().IsOpen());
        QWidget* pictures = PictureWidget(console);
        ASSERT_NE(pictures, nullptr);
        EXPECT_EQ(pictures->windowTitle(), "Picture 127.0.0.1:8081");
        EXPECT_TRUE(pictures->isWindow());
        EXPECT_EQ(pictures->size(), QSize(PictureWindow::FirstWidth, PictureWindow::FirstHeight));

        Press(pictures, Qt::Key_F2);
        EXPECT_FALSE(console.Pictures().IsOpen());
        // The old pointer is still good here: closing hides the widget and keeps it, and the next
        // F2 shows the same one again.
        EXPECT_FALSE(pictures->isVisible());
        Press(window, Qt::Key_F2);
        EXPECT_TRUE(pictures->isVisible());

        // close() returns true when the widget accepts the close event. This is the path of the
        // window's own close button, and it must leave IsOpen() in step just as F2 does.
        EXPECT_TRUE(pictures->close());
        EXPECT_FALSE(console.Pictures().IsOpen());
        EXPECT_TRUE(window->isVisible()) << "closing the picture window never closes the console";
    });
    // Closing the console takes the picture window along.
    EXPECT_EQ(PictureWidget(console), nullptr);
}

TEST_F(ConsolePictureWindow, ArrowKeysThereSteerAsInTheConsoleAndTheMouseDoesNot) {
    // One way of steering: the keys are pressed in this order and held together, each sent with
    // the same modifiers at its press and its release.
    struct Row {
        const char* name;
        std::vector<Qt::Key> keys;
        Qt::KeyboardModifiers modifiers;
    };
    const Row rows[] = {
        {"Up", {Qt::Key_Up}, {}},
        {"ShiftUp", {Qt::Key_Up}, Qt::ShiftModifier},
        {"DownRight", {Qt::Key_Down, Qt::Key_Right}, {}},
        {"Left", {Qt::Key_Left}, {}},
    };
    ConsoleDialog console;
    RunModal(console, [&](QWidget* window) {
        Press(window, Qt::Key_F2);
        QWidget* pictures = PictureWidget(console);
        ASSERT_NE(pictures, nullptr);
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            std::pair<int, int> inConsole, inPictures;
            // The same keys go to the console first and then to the picture window. The console's
            // result is the reference, so the rows need no command values of their own.
            for (QWidget* to : {window, pictures}) {
                Activate(to);
                for (Qt::Key key : row.keys)
                    Press(to, key, row.modifiers);
                (to == window ? inConsole : inPictures) = Commands();
                for (Qt::Key key : row.keys)
                    Release(to, key, row.modifiers);
                // Back at rest before the other window has its turn; a command left over here
                // would make the second reading look right without any key having worked.
                EXPECT_EQ(Commands(), std::make_pair(0, 0));
            }
            // Without this, two windows that both ignored the keys would agree at 0 0 and pass.
            EXPECT_NE(inConsole, std::make_pair(0, 0));
            EXPECT_EQ(inPictures, inConsole);
        }

        // The pen's place on the console means nothing on the picture window.
        QTest::mousePress(pictures, Qt::LeftButton, {}, QPoint(120, 50));
        // The move goes to a different point than the press, so both a click and a drag are tried.
        QTest::mouseMove(pictures, QPoint(125, 40));
        EXPECT_EQ(Commands(), std::make_pair(0, 0));
        QTest::mouseRelease(pictures, Qt::LeftButton, {}, QPoint(125, 40));
        // The console's own display of the pen must not have moved either, which the commands
        // alone would not show.
        EXPECT_EQ(TextOf(window, IDC_X), "0");
    });
}

// Follows one held key through three changes of focus: picture window to console, back again, and
// then to a window that belongs to neither. Each change must bring the commands to 0 0 although no
// release was sent.
TEST_F(ConsolePictureWindow, MovingTheFocusWithAKeyHeldStopsUntilItIsPressedAgain) {
    ConsoleDialog console;
    RunModal(console, [&](QWidget* window) {
        Press(window, Qt::Key_F2);
        QWidget* pictures = PictureWidget(console);
        ASSERT_NE(pictures, nullptr);
        Activate(pictures);
        Press(pictures, Qt::Key_Up);
        EXPECT_EQ(Commands(), std::make_pair(0x7C, 0x7C));

        // Up is deliberately not released first: the stop has to come from the change of focus.
        Activate(window);
        EXPECT_EQ(Commands(), std::make_pair(0, 0));
        // The key still held repeats in the console, marked or not: that does not drive.
        Key(window, QEvent::KeyPress, Qt::Key_Up, {}, true);
        EXPECT_EQ(Commands(), std::make_pair(0, 0));
        // This press lacks the repeat mark, yet no release has come since Up went down, so it
        // still counts as the old press.
        Press(window, Qt::Key_Up);
        EXPECT_EQ(Commands(), std::make_pair(0, 0));
        // Let go, then pressed anew.
        Release(window, Qt::Key_Up);
        Press(window, Qt::Key_Up);
        EXPECT_EQ(Commands(), std::make_pair(0x7C, 0x7C));

        // And back: the console's key stops when the picture window takes the focus.
        Activate(pictures);
        EXPECT_EQ(Commands(), std::make_pair(0, 0));
        // Up went down in the console and is let go here, where the focus now is, as a real
        // keyboard would deliver it. The Down that follows then starts from no key held.
        Release(pictures, Qt::Key_Up);

        // Neither window has the focus: nothing drives.
        Press(pictures, Qt::Key_Down);
        EXPECT_EQ(Commands(), std::make_pair(0x3C, 0x3C));
        // A third top-level window in the same program takes the focus from both, so neither of
        // them may keep driving.
        QWidget other;
        other.show();
        Activate(&other);
        EXPECT_EQ(Commands(), std::make_pair(0, 0));
        // The key is handed straight to the inactive picture window, so the refusal must come from
        // the program and not from the platform withholding the key.
        Press(pictures, Qt::Key_Left);
        EXPECT_EQ(Commands(), std::make_pair(0, 0)) << "a key reaching an inactive window";
        other.close();
    });
}

TEST_F(ConsolePictureWindow, ClosingThePictureWindowWhileTheConsoleDrivesLeavesItDriving) {
    ConsoleDialog console;
    RunModal(console, [&](QWidget* window) {
        Press(window, Qt::Key_F2);
        // The focus is put back on the console before Up is pressed, so that the key held belongs
        // to the console and not to the window about to close.
        Activate(window);
        Press(window, Qt::Key_Up);
        ASSERT_EQ(Commands(), std::make_pair(0x7C, 0x7C));
        // F2 arrives while Up is still down. Closing a window that does not hold the focus must
        // not send the stop that losing the focus would.
        Press(window, Qt::Key_F2);
        EXPECT_FALSE(console.Pictures().IsOpen());
        EXPECT_EQ(Commands(), std::make_pair(0x7C, 0x7C));
        Release(window, Qt::Key_Up);
    });
}

// Points the program's pictures and videos at a temporary folder for as long as the object lives.
// Declare it before the console, as the tests do, so that it is destroyed after it and the files
// are still there to check.
class PictureFolder {
public:
    // Names the user's pictures folder for xdg-user-dir, in the tests' settings folder.
    PictureFolder()
        : folder(std::filesystem::temp_directory_path() / ("trundel-pictures-" + std::to_string(::getpid()))) {
        // Clears what an earlier run with the same process number may have left, since the tests
        // count files. The folder is not made here.
        std::filesystem::remove_all(folder);
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before a console can read it. Both names lead to one folder, so Files() sees snapshots
        // and recordings alike.
        std::ofstream(programSettings.ConfigHome() + "/user-dirs.dirs")
            << "XDG_PICTURES_DIR=\"" << folder.string() << "\"\nXDG_VIDEOS_DIR=\"" << folder.string() << "\"\n";
    }
    ~PictureFolder() {
        // Removed so that later tests in the same process do not inherit a folder that is gone.
        std::filesystem::remove(programSettings.ConfigHome() + "/user-dirs.dirs");
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path Snapshots() const { return folder / "trundel"; }

    // The files in no particular order. A missing folder counts as empty, because
    // directory_iterator would throw on it and a test may ask before anything was saved.
    std::vector<std::filesystem::path> Files() const {
        std::vector<std::filesystem::path> files;
        if (std::filesystem::exists(Snapshots()))
            for (const auto& entry : std::filesystem::directory_iterator(Snapshots()))
                files.push_back(entry.path());
        return files;
    }

private:
    std::filesystem::path folder;
};

// Reads unformatted bytes, so nothing is skipped or translated. A file that cannot be opened gives
// an empty vector, which then fails the comparison with the JPEG.
std::vector<unsigned char> Bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Polls up to 100 times, 20 ms apart, so about 2 s, with the event loop running in between. It
// returns the line as it stands even if the part never came; the caller must check it.
QString WaitForLine(QWidget* window, const QString& part) {
    for (int i = 0; i < 100 && !TextOf(window, IDC_STATUS_LINE).contains(part); ++i)
        QTest::qWait(20);
    return TextOf(window, IDC_STATUS_LINE);
}

TEST_F(ConsolePictureWindow, CtrlSSavesTheCamerasOwnBytesFromEitherWindow) {
    const PictureFolder folder;
    JpegOptions options;
    options.width = 320;
    options.height = 240;
    options.samples = CameraScene(320, 240);
    // A comment inside the JPEG would be easily lost if the picture were decoded and encoded
    // again, so equal bytes show that the file is what the camera sent.
    options.comment = "kept as sent";
    const std::vector<unsigned char> jpeg = MakeJpeg(options);
    ScriptedCamera camera;
    camera.AddScript({CameraFrameChunks(std::string(jpeg.begin(), jpeg.end())), false});
    settingsStore.WriteString(CameraHostName, u"127.0.0.1");
    settingsStore.WriteNumber(CameraPortName, camera.Port());

    ConsoleDialog console;
    RunModal(console, [&](QWidget* window) {
        // The camera has not been started, so there is nothing to save: the line must say so and
        // no file may appear.
        Press(window, Qt::Key_S, Qt::ControlModifier);
        EXPECT_TRUE(WaitForLine(window, "not saved").endsWith("   not saved: no picture yet"));
        EXPECT_TRUE(folder.Files().empty());

        QTest::mouseClick(ControlOf(window, IDC_CAMERA_START), Qt::LeftButton);
        ASSERT_TRUE(camera.WaitScriptDone(0));
        // The script being done does not mean the console has handled the picture; this lets its
        // event loop catch up.
        QTest::qWait(50);
        Press(window, Qt::Key_S, Qt::ControlModifier);
        Press(window, Qt::Key_F2);
        Press(PictureWidget(console), Qt::Key_S, Qt::ControlModifier);
        // The earlier "not saved: no picture yet" does not contain this part, so the wait cannot
        // end on the old message.
        const QString line = WaitForLine(window, "saved trundel-");
        // The name is a date, a time and milliseconds, such as trundel-20240102-030405.678.jpg.
        // The optional further number allows for two snapshots whose names would otherwise be the
        // same.
        EXPECT_TRUE(line.contains(QRegularExpression("   saved trundel-\\d{8}-\\d{6}\\.\\d{3}(\\.\\d+)?\\.jpg$")))
            << line.toStdString();
        const std::vector<std::filesystem::path> files = folder.Files();
        ASSERT_EQ(files.size(), 2u) << "two snapshots, two names";
        for (const auto& file : files)
            EXPECT_EQ(Bytes(file), jpeg) << file;
        QTest::mouseClick(ControlOf(window, IDC_CAMERA_STOP), Qt::LeftButton);
    });
}

TEST_F(ConsolePictureWindow, CtrlRRecordsWithTheTimeOnTheLineAndCountsAtTheStop) {
    const PictureFolder folder;
    JpegOptions options;
    options.width = 320;
    options.height = 240;
    options.samples = CameraScene(320, 240);
    const std::vector<unsigned char> jpeg = MakeJpeg(options);
    ScriptedCamera camera;
    std::vector<std::string> chunks;
    for (int i = 0; i < 3; ++i)
        for (std::string& chunk : CameraFrameChunks(std::string(jpeg.begin(), jpeg.end())))
            chunks.push_back(std::move(chunk));
    camera.AddScript({chunks, false});
    settingsStore.WriteString(CameraHostName, u"127.0.0.1");
    settingsStore.WriteNumber(CameraPortName, camera.Port());

    std::string keysBox;
    ConsoleDialog console;
    RunModal(console, [&](QWidget* window) {
        Press(window, Qt::Key_R, Qt::ControlModifier);
        EXPECT_TRUE(
            WaitForLine(window, "REC 00:0").contains(QRegularExpression("   REC 00:0\\d   recording trundel-")));
        QTest::mouseClick(ControlOf(window, IDC_CAMERA_START), Qt::LeftButton);
        ASSERT_TRUE(camera.WaitScriptDone(0));
        QTest::qWait(50);
        // From the picture window, which stops it as the console would.
        Press(window, Qt::Key_F2);
        Press(PictureWidget(console), Qt::Key_R, Qt::ControlModifier);
        const QString line = WaitForLine(window, "recorded ");
        // The count, short enough for the line; the file's whole name is F1's.
        EXPECT_TRUE(line.endsWith("   recorded 3 pictures (0 left out)")) << line.toStdString();
        EXPECT_FALSE(line.contains("REC"));
        SetMessageBoxHook([&](const CString& text, const CString&, UINT) {
            keysBox = ToUtf8(text.str());
            return IDOK;
        });
        Press(window, Qt::Key_F1);
        SetMessageBoxHook(nullptr);
        QTest::mouseClick(ControlOf(window, IDC_CAMERA_STOP), Qt::LeftButton);
    });
    const std::vector<std::filesystem::path> files = folder.Files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".mkv");
    EXPECT_NE(keysBox.find("Last recording: " + files[0].string() + ": 3 pictures (0 left out)"), std::string::npos)
        << keysBox;
}

TEST_F(ConsolePictureWindow, AnHttpCamerasWholePictureOfItsOwnSizeAndItsBytes) {
    const PictureFolder folder;
    // 640 x 360, left half red, right half blue: in the window's 640 x 480, bars of 60
    // rows above and below.
    JpegOptions options;
    options.width = 640;
    options.height = 360;
    options.fullChroma = true;
    options.samples.resize(640 * 360 * 3);
    for (int y = 0; y < 360; ++y)
        for (int x = 0; x < 640; ++x) {
            // Three bytes per pixel, row after row: x = 320 in row 1 starts at (640 + 320) * 3 =
            // 2880, the first blue pixel of that row.
            unsigned char* pixel = &options.samples[(static_cast<std::size_t>(y) * 640 + x) * 3];
            pixel[0] = x < 320 ? 230 : 20;
            pixel[1] = 20;
            pixel[2] = x < 320 ? 20 : 230;
        }
    const std::vector<unsigned char> jpeg = MakeJpeg(options);
    HttpCamera camera({HttpHead("image/jpeg", "200 OK", "Content-Length: " + std::to_string(jpeg.size()) + "\r\n"),
                       {std::string(jpeg.begin(), jpeg.end())},
                       false,
                       false,
                       true});
    const std::u16string url = u"http://127.0.0.1:" + FromUtf8(std::to_string(camera.Port())) + u"/snapshot.jpg";
    settingsStore.WriteString(CameraHostName, url.c_str());
    // The camera listens on the port inside the URL, not on 80, so a picture arriving shows that
    // the URL's port was used. The title likewise shows the URL with no port added.
    settingsStore.WriteNumber(CameraPortName, 80);

    ConsoleDialog console;
    RunModal(console, [&](QWidget* window) {
        Press(window, Qt::Key_F2);
        QWidget* pictures = PictureWidget(console);
        ASSERT_NE(pictures, nullptr);
        QTest::mouseClick(ControlOf(window, IDC_CAMERA_START), Qt::LeftButton);
        EXPECT_EQ(pictures->windowTitle(), QString::fromStdU16String(u"Picture " + url));
        QImage shown;
        // Draws the window again and again until the left half is clearly red, for at most 5 s.
        // The last image stays in shown, and the checks below all look at that one.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                shown = pictures->grab().toImage();
                return qRed(shown.pixel(100, 240)) > 150;
            },
            5000));
        // The picture fills rows 60 to 419 of 480, so row 30 is in the upper bar, row 450 in the
        // lower one, and row 65 is five rows into the picture.
        EXPECT_LT(qRed(shown.pixel(100, 30)) + qBlue(shown.pixel(100, 30)), 20) << "the bar above";
        EXPECT_LT(qRed(shown.pixel(540, 450)) + qBlue(shown.pixel(540, 450)), 20) << "the bar below";
        EXPECT_GT(qBlue(shown.pixel(540, 240)), 150) << "the right half, which the block would cut";
        EXPECT_GT(qRed(shown.pixel(5, 65)), 150) << "the top left corner of the picture";

        Press(pictures, Qt::Key_S, Qt::ControlModifier);
        WaitForLine(window, "saved trundel-");
        const std::vector<std::filesystem::path> files = folder.Files();
        ASSERT_EQ(files.size(), 1u);
        // The window scales and frames what it shows, but the snapshot must be the JPEG as
        // received, without the bars.
        EXPECT_EQ(Bytes(files[0]), jpeg);
        QTest::mouseClick(ControlOf(window, IDC_CAMERA_STOP), Qt::LeftButton);
    });
}

TEST_F(ConsolePictureWindow, F1ListsTheKeysAndWhereTheFilesGo) {
    const PictureFolder folder;
    std::vector<std::u16string> texts;
    // Stands in for the message box and answers OK at once, so the modal run does not wait for a
    // user. It holds a reference to texts, which is therefore declared before the console.
    SetMessageBoxHook([&](const CString& text, const CString& caption, UINT) {
        EXPECT_EQ(caption.str(), u"trundel keys");
        texts.push_back(text.str());
        return IDOK;
    });
    ConsoleDialog console;
    RunModal(console, [&](QWidget* window) {
        Press(window, Qt::Key_F1);
        Press(window, Qt::Key_F2);
        Press(PictureWidget(console), Qt::Key_F1);
    });
    // One list from each window; the contents are checked on the console's.
    ASSERT_EQ(texts.size(), 2u);
    const std::string text = ToUtf8(texts[0]);
    for (const char* key : {"Arrow keys", "F2", "F11", "Escape", "Ctrl+S", "Ctrl+R", "F1"})
        EXPECT_NE(text.find(key), std::string::npos) << key;
    EXPECT_NE(text.find(folder.Snapshots().string()), std::string::npos) << text;
}

TEST_F(ConsolePictureWindow, ItsPlaceAndStateComeBackAtTheNextStart) {
    {
        // Opened and closed without F2, in a block of its own so that the console is destroyed
        // before the settings are read.
        ConsoleDialog unused;
        RunModal(unused, [](QWidget*) {});
    }
    EXPECT_FALSE(PictureWindowSettings::Read(settingsStore).place) << "an unused window stores nothing";
    // A settings file that does not exist reads as empty text, which passes too: nothing was
    // stored.
    EXPECT_FALSE(programSettings.ReadRegistryFile().value_or("").find("Picture") != std::string::npos);

    QRect kept;
    {
        ConsoleDialog first;
        RunModal(first, [&](QWidget* window) {
            Press(window, Qt::Key_F2);
            QWidget* pictures = PictureWidget(first);
            pictures->setGeometry(70, 60, 400, 250);
            QTest::qWait(20);
            // The geometry is read back after the events have run, so the later comparisons use
            // what the platform granted and not the numbers asked for.
            kept = pictures->geometry();
            // Full screen at the close keeps the place it would go back to.
            first.Pictures().SetFullScreen(true);
        });
    }
    const PictureWindowSettings stored = PictureWindowSettings::Read(settingsStore);
    EXPECT_TRUE(stored.open);
    ASSERT_TRUE(stored.place);
    EXPECT_EQ(QRect(stored.place->x, stored.place->y, stored.place->width, stored.place->height), kept);
    // This test never stored a camera host, so an empty one shows that saving the window's place
    // wrote nothing there.
    EXPECT_EQ(settingsStore.ReadString(CameraHostName, nullptr).str(), u"") << "the link values are not touched";

    {
        ConsoleDialog second;
        RunModal(second, [&](QWidget* window) {
            // No F2 was sent to this console: the window is open because the first one was closed
            // with it open.
            ASSERT_TRUE(second.Pictures().IsOpen());
            EXPECT_EQ(PictureWidget(second)->geometry(), kept);
            // Closed by the user this time, so the stored state must change to not open.
            Press(window, Qt::Key_F2);
        });
    }
    EXPECT_FALSE(PictureWindowSettings::Read(settingsStore).open);
}

}  // namespace
