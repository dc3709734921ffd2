#pragma once
// Which keys the window system says are held down right now, for a window that gets
// its input back and must not trust what it last heard. Only X11 can be asked; where
// the window system cannot tell, every answer is "unknown".

#include "platform/WinTypes.h"

enum class KeyDown { No, Yes, Unknown };

// One round trip to the X server; virtualKey is one of the arrow keys' VK_ codes.
KeyDown KeyIsDown(UINT virtualKey);
