#pragma once
// Message boxes: modal, over a window, with a text, a caption and an OK button. Tests
// install a hook that takes the box's place, so nobody has to answer it.

#include "platform/CString.h"
#include "platform/DialogControls.h"
#include "platform/WinTypes.h"

#include <functional>

// Over owner's window while it runs, else over the application. Returns the button
// pressed (IDOK).
int ShowMessageBox(const DialogControls* owner, const CString& text, const CString& caption, UINT type);

// For tests, which cannot press a real box's button: while a hook is set, boxes are
// handed to it instead of being shown; it returns the button "pressed". An empty hook
// restores the real boxes.
using MessageBoxHook = std::function<int(const CString& text, const CString& caption, UINT type)>;
void SetMessageBoxHook(MessageBoxHook hook);
