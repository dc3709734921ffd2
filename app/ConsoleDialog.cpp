#include "app/ConsoleDialog.h"

#include "app/SingleObjects.h"
#include "platform/CDataExchange.h"
#include "platform/CWinApp.h"
#include "res/ResourceIds.h"

#include <iterator>

ConsoleDialog::ConsoleDialog()
    : CDialog(IDD_CONSOLE, nullptr), sizeText(u""), xText(u""), yText(u""), windowIcon(AfxGetApp()->LoadIcon(IDR_MAINFRAME)) {}

const EventTable& ConsoleDialog::GetEventTable() const {
    static const EventEntry entries[] = {
        OnPenMoveEntry(&ConsoleDialog::OnPenMove),
        OnPenUpEntry(&ConsoleDialog::OnPenUp),
        OnPenDownEntry(&ConsoleDialog::OnPenDown),
        OnPaintEntry(&ConsoleDialog::OnPaint),
    };
    static const EventTable table{entries, std::size(entries)};
    return table;
}

void ConsoleDialog::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Text(dx, IDC_SIZE, sizeText);
    DDX_Text(dx, IDC_X, xText);
    DDX_Text(dx, IDC_Y, yText);
}

BOOL ConsoleDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    SetIcon(windowIcon, TRUE);
    SetIcon(windowIcon, FALSE);
    CenterWindow();

    sizeText.Format(u"%d", 0);
    xText.Format(u"%d", 0);
    yText.Format(u"%d", 0);
    UpdateData(FALSE);
    return TRUE;
}

void ConsoleDialog::ShowPair(const SteeringPair& pair) {
    xText.Format(u"%d", pair.first);
    yText.Format(u"%d", pair.second);
    UpdateData(FALSE);
}

void ConsoleDialog::OnPenMove(UINT, CPoint point) {
    ShowPair(robotDrive.PenMove(point.x, point.y));
    Default();
}

void ConsoleDialog::OnPenUp(UINT, CPoint point) {
    ShowPair(robotDrive.PenUp(point.x, point.y));
    Default();
}

void ConsoleDialog::OnPenDown(UINT flags, CPoint point) {
    ShowPair(robotDrive.PenDown(point.x, point.y));
    CDialog::OnLButtonDown(flags, point);
}

void ConsoleDialog::OnPaint() {
    // The picture reaches the window only when the camera draws a frame.
    PAINTSTRUCT paint;
    BeginPaint(&paint);
    EndPaint(&paint);
}
