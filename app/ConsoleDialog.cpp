#include "app/ConsoleDialog.h"

#include "app/LinkSettings.h"
#include "app/SingleObjects.h"
#include "app/StatusLine.h"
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
        OnButtonClickedEntry(IDC_COM_ON, &ConsoleDialog::OnComOn),
        OnButtonClickedEntry(IDC_COM_OFF, &ConsoleDialog::OnComOff),
        OnButtonClickedEntry(IDC_CAMERA_START, &ConsoleDialog::OnCameraStart),
        OnPaintEntry(&ConsoleDialog::OnPaint),
        OnButtonClickedEntry(IDC_SETTINGS, &ConsoleDialog::OnSettings),
        OnButtonClickedEntry(IDC_CAMERA_STOP, &ConsoleDialog::OnCameraStop),
        OnFocusChangeEntry(&ConsoleDialog::OnFocusChange),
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
    // Before centring, so that the window is centred at its full height.
    AddStatusLine(IDC_STATUS_LINE);
    CenterWindow();

    sizeText.Format(u"%d", 0);
    xText.Format(u"%d", 0);
    yText.Format(u"%d", 0);
    UpdateData(FALSE);

    robotIdle = 1;
    cameraIdle = 1;
    // The camera draws on the window from its own thread for the life of the window.
    cameraClient.AttachWindow(GetSafeHwnd(), GetDC());

    ShowStatusLine();
    statusTimer.Start(StatusLinePeriod, [this] { ShowStatusLine(); });
    return TRUE;
}

void ConsoleDialog::ShowStatusLine() {
    const CString text = StatusLine::Text(robotDrive.State(), cameraClient.Status().Read(StreamStatus::Clock::now()));
    if (text == statusText)
        return;
    statusText = text;
    SetDlgItemText(IDC_STATUS_LINE, statusText);
}

void ConsoleDialog::OnFocusChange(FocusChange change) {
    if (change != FocusChange::Activated && robotDrive.IsPenDown())
        ShowPair(robotDrive.PenUp(RobotDrive::PenCentre.x, RobotDrive::PenCentre.y));  // the position is ignored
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

void ConsoleDialog::OnComOn() {
    if (robotIdle == 0)
        return;
    const CString host = settingsStore.ReadString(RobotHostName, RobotHostDefault);
    const int port = settingsStore.ReadNumber(RobotPortName, RobotPortDefault);
    robotDrive.SetHost(host);
    robotDrive.SetPort(port);
    if (robotDrive.Connect() == 1)
        MessageBox(u"to server", u"Connected", MB_OK);
    else
        MessageBox(u"can't connect to server", u"error", MB_OK);
    // Engaged either way: only "ComOFF" lets "ComON" try again.
    robotIdle = 0;
}

void ConsoleDialog::OnComOff() {
    if (robotIdle != 0)
        return;
    robotDrive.Disconnect();
    robotIdle = 1;
}

void ConsoleDialog::OnCameraStart() {
    if (cameraIdle == 0)
        return;
    const CString host = settingsStore.ReadString(CameraHostName, CameraHostDefault);
    const int port = settingsStore.ReadNumber(CameraPortName, CameraPortDefault);
    cameraClient.SetHost(host);
    cameraClient.SetPort(port);
    cameraClient.Start();  // camera failures are silent: the picture just does not change
    cameraIdle = 0;
}

void ConsoleDialog::OnCameraStop() {
    if (cameraIdle != 0)
        return;
    cameraClient.Stop();
    cameraIdle = 1;
}

void ConsoleDialog::OnSettings() {
    const CString cameraHost = settingsStore.ReadString(CameraHostName, CameraHostDefault);
    const int cameraPort = settingsStore.ReadNumber(CameraPortName, CameraPortDefault);
    const CString robotHost = settingsStore.ReadString(RobotHostName, RobotHostDefault);
    const int robotPort = settingsStore.ReadNumber(RobotPortName, RobotPortDefault);

    linkSettingsDialog.SetCameraHost(cameraHost);
    linkSettingsDialog.SetCameraPort(cameraPort);
    linkSettingsDialog.SetRobotHost(robotHost);
    linkSettingsDialog.SetRobotPort(robotPort);
    linkSettingsDialog.DoModal();  // closed without OK, it still holds the values read

    settingsStore.WriteNumber(CameraPortName, linkSettingsDialog.GetCameraPort());
    settingsStore.WriteString(CameraHostName, linkSettingsDialog.GetCameraHost());
    settingsStore.WriteNumber(RobotPortName, linkSettingsDialog.GetRobotPort());
    settingsStore.WriteString(RobotHostName, linkSettingsDialog.GetRobotHost());

    // For the next start of each link; a running one is not touched.
    cameraClient.SetHost(linkSettingsDialog.GetCameraHost());
    cameraClient.SetPort(linkSettingsDialog.GetCameraPort());
    robotDrive.SetHost(linkSettingsDialog.GetRobotHost());
    robotDrive.SetPort(linkSettingsDialog.GetRobotPort());
}
