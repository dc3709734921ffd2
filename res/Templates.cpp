// The dialog templates, in dialog units.

#include "platform/DialogTemplate.h"
#include "res/ResourceIds.h"

#include <iterator>

namespace {

constexpr DWORD StaticStyle = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT;
constexpr DWORD ButtonStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP;

// The console. Everything sits in the band from y = 127 to 151; the area above is
// the camera picture's.
const ControlTemplate consoleControls[] = {
    {ControlKind::StaticText, IDC_SIZE, u"Size", 61, 142, 15, 8, StaticStyle},
    {ControlKind::StaticText, IDC_X, u"X", 21, 127, 19, 8, StaticStyle},
    {ControlKind::StaticText, IDC_Y, u"Y", 110, 127, 20, 8, StaticStyle},
    {ControlKind::PushButton, IDC_COM_ON, u"ComON", 7, 137, 34, 14, ButtonStyle},
    {ControlKind::PushButton, IDC_COM_OFF, u"ComOFF", 97, 137, 34, 14, ButtonStyle},
    {ControlKind::PushButton, IDC_CAMERA_START, u"DCS900", 54, 128, 30, 14, ButtonStyle},
    {ControlKind::PushButton, IDC_SETTINGS, u"p", 85, 128, 10, 14, ButtonStyle},
    {ControlKind::PushButton, IDC_CAMERA_STOP, u"q", 43, 128, 10, 14, ButtonStyle},
};

const DialogTemplate templates[] = {
    {IDD_CONSOLE, u"TRUNDEL_PPC_GUI", 0, 0, 138, 158, WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_SETFONT,
     WS_EX_APPWINDOW | WS_EX_CAPTIONOKBTN, u"System", 8, consoleControls, std::size(consoleControls)},
};

}  // namespace

const DialogTemplate* FindDialogTemplate(int id) {
    for (const DialogTemplate& t : templates)
        if (t.id == id)
            return &t;
    return nullptr;
}
