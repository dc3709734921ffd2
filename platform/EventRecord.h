#pragma once
// Makes the dialog's event record from a Qt event. Private to the platform layer.

#include "platform/DialogEvent.h"

#include <QEvent>

#include <optional>

// The record of an event sent to a dialog's window (or, for keys, to one of its
// controls), or none when the dialog's table has no kind for it: a button other than
// the left, a key without a code here, an event of any other type. windowState is the
// window's state after the event, which tells a minimise apart from other changes.
std::optional<DialogEvent> RecordOf(const QEvent& event, Qt::WindowStates windowState);

// The virtual key code of a Qt key, or 0 when there is none.
UINT VirtualKeyOf(int qtKey);
