#pragma once
// 32-bit numbers as 4 bytes, least significant first: the layout of REG_DWORD data
// and of the stored files, whatever the machine's own byte order.

#include "platform/WinTypes.h"

inline DWORD LoadLe32(const BYTE* bytes) {
    return DWORD{bytes[0]} | DWORD{bytes[1]} << 8 | DWORD{bytes[2]} << 16 | DWORD{bytes[3]} << 24;
}

inline void StoreLe32(DWORD value, BYTE* bytes) {
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<BYTE>(value >> (8 * i));
}
