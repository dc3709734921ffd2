#pragma once
// The handful of fixed-width types, results and constants that the system's code
// shares with the platform layer. The names are the ones the console's code uses.

#include <cstdint>

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using UINT = unsigned int;
// A colour as 0x00BBGGRR.
using COLORREF = DWORD;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Dialog results and the ids of the two standard buttons.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// Message box types: only the OK button is used.
inline constexpr UINT MB_OK = 0x0;

// A point in a window's client pixels.
struct CPoint {
    int x = 0;
    int y = 0;
};

// What is held during a pen event: buttons and modifier keys.
inline constexpr UINT MK_LBUTTON = 0x0001;
inline constexpr UINT MK_RBUTTON = 0x0002;
inline constexpr UINT MK_SHIFT = 0x0004;
inline constexpr UINT MK_CONTROL = 0x0008;
