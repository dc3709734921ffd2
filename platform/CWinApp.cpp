#include "platform/CWinApp.h"

#include "platform/DialogTemplate.h"
#include "platform/IconObject.h"
#include "platform/Registry.h"
#include "platform/StopSignals.h"

#include <QApplication>
#include <QPixmap>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

CWinApp* theApplication = nullptr;

const char* const HowToRun =
    "start it from a desktop session, or with QT_QPA_PLATFORM=offscreen to run it "
    "without a screen (as the tests do)";

std::string ProgramName(int argc, char** argv) {
    const std::string path = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    const std::string name = path.substr(path.rfind('/') + 1);
    return name.empty() ? "program" : name;
}

bool IsSet(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] != '\0';
}

// Qt's messages while the Qt application is made, held back: a start that finds no
// usable display then ends with one line of ours instead of Qt's advice and an abort,
// and a start that works passes them on as they came.
class StartupMessages {
public:
    struct Message {
        QtMsgType type;
        std::string file, function, category;
        int line;
        QString text;
    };

    explicit StartupMessages(std::string program) {
        active = this;
        this->program = std::move(program);
        previous = qInstallMessageHandler(&StartupMessages::Keep);
    }
    StartupMessages(const StartupMessages&) = delete;
    StartupMessages& operator=(const StartupMessages&) = delete;
    ~StartupMessages() {
        qInstallMessageHandler(previous);
        active = nullptr;
        for (const Message& m : kept) {
            const QMessageLogContext context(m.file.c_str(), m.line, m.function.c_str(), m.category.c_str());
            previous(m.type, context, m.text);
        }
    }

private:
    // Qt's own threads may report too, while the Qt application is being made.
    static void Keep(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        StartupMessages& self = *active;
        const std::lock_guard guard(self.lock);
        if (type != QtFatalMsg) {
            self.kept.push_back({type, context.file ? context.file : "", context.function ? context.function : "",
                                 context.category ? context.category : "default", context.line, text});
            return;
        }
        // Qt gives up on the platform: its first complaint says why, in one line.
        QString reason = self.kept.empty() ? text : self.kept.front().text;
        reason = reason.section(QLatin1Char('\n'), 0, 0).trimmed();
        std::fprintf(stderr, "%s: cannot open a window (%s); %s\n", self.program.c_str(),
                     reason.toLocal8Bit().constData(), HowToRun);
        // Nothing of the program has run yet; Qt's state is half made, so no clean-up.
        std::_Exit(CannotShowExitCode);
    }

    static inline StartupMessages* active = nullptr;
    std::mutex lock;
    std::string program;
    QtMessageHandler previous = nullptr;
    std::vector<Message> kept;
};

// A stop signal closes the program as its user would: every modal window, the
// innermost first (a box, "Set Robot"), as its close button closes it, and then the
// main window, whose modal run then ends as after a close.
void CloseForStopSignal() {
    std::vector<QWidget*> asked;
    // Bounded: a window that does not close when asked is asked only once.
    for (int i = 0; i < 16; ++i) {
        QWidget* window = QApplication::activeModalWidget();
        if (window == nullptr || std::find(asked.begin(), asked.end(), window) != asked.end())
            break;
        asked.push_back(window);
        window->close();
    }
}

}  // namespace

CWinApp::CWinApp(const char16_t*) {
    theApplication = this;
    // The program's static objects are made after this one; until the main routine
    // knows that the program will run, the keys they open are not yet written.
    RegHoldKeyCreation();
}

CWinApp::~CWinApp() {
    if (theApplication == this)
        theApplication = nullptr;
    // An application that never ran writes no key it held back.
    RegReleaseKeyCreation(false);
    // The program's single objects are gone (this one is made first): a program closed
    // by a signal now ends by it.
    EndByStopSignal();
}

int CWinApp::ParseCommandLine(int, char**) { return -1; }

BOOL CWinApp::InitInstance() { return FALSE; }

int CWinApp::Run() { return 0; }

HICON CWinApp::LoadIcon(int resourceId) const {
    // Icons are loaded once and kept for the life of the program, so a handle never dangles.
    static std::map<int, std::unique_ptr<IconObject>> loaded;
    if (auto found = loaded.find(resourceId); found != loaded.end())
        return found->second.get();
    const IconResource* resource = FindIconResource(resourceId);
    if (resource == nullptr)
        return nullptr;
    auto icon = std::make_unique<IconObject>();
    for (const char* path : resource->images)
        if (path != nullptr)
            icon->icon.addPixmap(QPixmap(QString::fromUtf8(path)));
    return (loaded[resourceId] = std::move(icon)).get();
}

CWinApp* AfxGetApp() { return theApplication; }

int AfxWinMain(int argc, char** argv) {
    CWinApp* app = AfxGetApp();
    if (app == nullptr)
        return 1;
    if (const int code = app->ParseCommandLine(argc, argv); code >= 0) {
        RegReleaseKeyCreation(false);
        return code;
    }
    // Before Qt starts threads of its own, so that all of them leave the signals to the watcher.
    BlockStopSignals();
    // A recording that meets a file-size limit stops as on a full disk; the robot's link stays.
    IgnoreFileSizeSignal();
    std::unique_ptr<QApplication> application;
    if (QApplication::instance() == nullptr) {
        const std::string program = ProgramName(argc, argv);
        // Qt's own default platform needs a display; any other is asked for by name.
        if (!IsSet("QT_QPA_PLATFORM") && !IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) {
            std::fprintf(stderr, "%s: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set); %s\n",
                         program.c_str(), HowToRun);
            RegReleaseKeyCreation(false);
            return CannotShowExitCode;
        }
        const StartupMessages messages(program);
        application = std::make_unique<QApplication>(argc, argv);
    }
    RegReleaseKeyCreation(true);
    WatchStopSignals([](int) { CloseForStopSignal(); });
    if (!app->InitInstance())
        return 0;
    return app->Run();
}
