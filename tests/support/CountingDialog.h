#pragma once
// The console template with a paint handler that counts Qt's repaints of the window:
// for the tests of what reaches the screen without one.

#include "platform/CDialog.h"
#include "res/ResourceIds.h"

class CountingDialog : public CDialog {
public:
    CountingDialog() : CDialog(IDD_CONSOLE) {}
    void OnPaint() {
        PAINTSTRUCT paint;
        BeginPaint(&paint);
        EndPaint(&paint);
        ++paints;
    }
    int paints = 0;

protected:
    const EventTable& GetEventTable() const override {
        static const EventEntry entries[] = {OnPaintEntry(&CountingDialog::OnPaint)};
        static const EventTable table{entries, 1};
        return table;
    }
};
