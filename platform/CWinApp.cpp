#include "platform/CWinApp.h"

#include "platform/DialogTemplate.h"
#include "platform/IconObject.h"

#include <QApplication>
#include <QPixmap>

#include <map>
#include <memory>

namespace {
CWinApp* theApplication = nullptr;
}

CWinApp::CWinApp(const char16_t*) {
    theApplication = this;
}

CWinApp::~CWinApp() {
    if (theApplication == this)
        theApplication = nullptr;
}

int CWinApp::ParseCommandLine(int, char**) {
    return -1;
}

BOOL CWinApp::InitInstance() {
    return FALSE;
}

int CWinApp::Run() {
    return 0;
}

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

CWinApp* AfxGetApp() {
    return theApplication;
}

int AfxWinMain(int argc, char** argv) {
    CWinApp* app = AfxGetApp();
    if (app == nullptr)
        return 1;
    if (const int code = app->ParseCommandLine(argc, argv); code >= 0)
        return code;
    std::unique_ptr<QApplication> application;
    if (QApplication::instance() == nullptr)
        application = std::make_unique<QApplication>(argc, argv);
    if (!app->InitInstance())
        return 0;
    return app->Run();
}
