// The dialog templates, in dialog units.

#include "platform/DialogTemplate.h"
#include "res/ResourceIds.h"

#include <iterator>

namespace {

// Labels carry no WS_TABSTOP, so the Tab key passes over them.
constexpr DWORD StaticStyle = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT;
// Shared by every button but Cancel, which spells out its own styles without WS_VISIBLE; a flag
// added here therefore does not reach it.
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

// ES_AUTOHSCROLL lets a text longer than its box scroll; without it typing would stop at the box's
// edge, which a long host name reaches in 51 units.
constexpr DWORD EditStyle = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;

// "Set Robot": the camera's host and port above, the robot's below, OK at the right of
// the robot's port. Cancel exists but is never shown.
const ControlTemplate linkSettingsControls[] = {
    {ControlKind::DefPushButton, IDOK, u"OK", 109, 87, 23, 14, ButtonStyle | BS_DEFPUSHBUTTON},
    {ControlKind::PushButton, IDCANCEL, u"Cancel", 108, 24, 24, 14, WS_CHILD | WS_TABSTOP},
    {ControlKind::Edit, IDC_CAMERA_HOST, u"", 27, 23, 51, 12, EditStyle},
    {ControlKind::Edit, IDC_CAMERA_PORT, u"", 27, 39, 40, 14, EditStyle},
    {ControlKind::StaticText, IDC_STATIC, u"IP", 8, 25, 10, 8, StaticStyle},
    {ControlKind::StaticText, IDC_STATIC, u"Port", 8, 42, 14, 8, StaticStyle},
    {ControlKind::Edit, IDC_ROBOT_HOST, u"", 27, 66, 51, 12, EditStyle},
    {ControlKind::Edit, IDC_ROBOT_PORT, u"", 27, 82, 40, 14, EditStyle},
    {ControlKind::StaticText, IDC_STATIC, u"IP", 8, 68, 10, 8, StaticStyle},
    {ControlKind::StaticText, IDC_STATIC, u"Port", 8, 85, 14, 8, StaticStyle},
    {ControlKind::StaticText, IDC_STATIC, u"Camera", 17, 14, 27, 8, StaticStyle},
    {ControlKind::StaticText, IDC_STATIC, u"Robot", 17, 56, 20, 8, StaticStyle},
    {ControlKind::StaticBitmap, IDC_STATIC, nullptr, 16, 121, 101, 17, WS_CHILD | WS_VISIBLE | SS_BITMAP, IDB_LOGO},
};

// Each entry points at its control array and takes the count from std::size, so a control added
// above needs no change here. Sizes are in dialog units, which follow the font: another font or
// point size rescales both the window and its controls. Controls must fit the template's own size;
// in the console the rightmost one, ComOFF, ends at 97 + 34 = 131 of 138.
const DialogTemplate templates[] = {
    {IDD_CONSOLE, u"TRUNDEL_PPC_GUI", 0, 0, 138, 158, WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_SETFONT,
     WS_EX_APPWINDOW | WS_EX_CAPTIONOKBTN, u"System", 8, consoleControls, std::size(consoleControls)},
    {IDD_LINK_SETTINGS, u"Set Robot", 0, 0, 139, 150, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
     0, u"System", 8, linkSettingsControls, std::size(linkSettingsControls)},
};

}  // namespace

// The result points into the static table: it stays valid while the program runs and must not be
// freed.
const DialogTemplate* FindDialogTemplate(int id) {
    // By reference, because the address of the entry is returned; a copy would be gone by then.
    for (const DialogTemplate& t : templates)
        if (t.id == id)
            return &t;
    // Only 102 and 129 have an entry; another id, such as the bitmap's 132, gives null.
    return nullptr;
}
