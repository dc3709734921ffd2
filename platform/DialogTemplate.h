#pragma once
// Dialog templates, icons and bitmaps as data. The templates live in res/; the
// platform builds real windows from them when a dialog runs. Positions and sizes are
// in dialog units, one of which is 7/4 pixel on both axes.

#include "platform/WinTypes.h"

#include <cstddef>

// Window and control styles, with their customary values.
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_GROUP = 0x00020000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;
inline constexpr DWORD DS_SETFONT = 0x0040;
inline constexpr DWORD DS_MODALFRAME = 0x0080;
inline constexpr DWORD WS_EX_APPWINDOW = 0x00040000;
inline constexpr DWORD WS_EX_CAPTIONOKBTN = 0x80000000;  // an OK button in the caption bar
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
inline constexpr DWORD ES_AUTOHSCROLL = 0x0080;
inline constexpr DWORD SS_LEFT = 0x0000;
inline constexpr DWORD SS_BITMAP = 0x000E;

// A control without an id of its own.
inline constexpr int IDC_STATIC = -1;

enum class ControlKind { StaticText, PushButton, DefPushButton, Edit, StaticBitmap };

struct ControlTemplate {
    ControlKind kind;
    int id;
    const char16_t* text;  // for a static bitmap: unused
    int x, y, cx, cy;      // dialog units
    DWORD style;
    int bitmapId = 0;  // for a static bitmap: the bitmap resource shown
};

struct DialogTemplate {
    int id;
    const char16_t* caption;
    int x, y, cx, cy;  // dialog units; cx x cy is the client area
    DWORD style;
    DWORD exStyle;
    const char16_t* fontName;
    int fontPoints;
    const ControlTemplate* controls;
    std::size_t controlCount;
};

// Icon group: the image files of one icon, largest first, as resource paths.
struct IconResource {
    int id;
    const char* images[2];
};

struct BitmapResource {
    int id;
    const char* path;
};

// Defined by res/: none when the id is unknown.
const DialogTemplate* FindDialogTemplate(int id);
const IconResource* FindIconResource(int id);
const BitmapResource* FindBitmapResource(int id);

// Dialog units to pixels, rounded to the nearest pixel.
constexpr int DialogUnitsToPixels(int units) { return (units * 7 * 2 + (units >= 0 ? 4 : -4)) / 8; }
