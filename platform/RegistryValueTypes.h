#pragma once
// The registry's value types, below the registry, its file and its text form, which
// all name them. Any other number is kept as it is.

#include "platform/WinTypes.h"

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
