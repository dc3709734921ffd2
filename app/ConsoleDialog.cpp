#include "app/ConsoleDialog.h"

#include "app/LinkSettings.h"
#include "app/SingleObjects.h"
#include "app/StatusLine.h"
#include "platform/CDataExchange.h"
#include "platform/CWinApp.h"
#include "res/ResourceIds.h"

#include <cstdio>
#include <iterator>
#include <optional>
#include <string_view>

ConsoleDialog::ConsoleDialog()
    : CDialog(IDD_CONSOLE, nullptr), sizeText(u""), xText(u""), yText(u""), windowIcon(AfxGetApp()->LoadIcon(IDR_MAINFRAME)),
      steering(robotDrive) {}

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
        OnKeyDownEntry(&ConsoleDialog::OnKeyDown),
        OnKeyUpEntry(&ConsoleDialog::OnKeyUp),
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
    // Without SDL's joystick support the console simply has no gamepad.
    gamepad.Start([this](const GamepadState& state) { OnGamepad(state); });

    ShowStatusLine();
    statusTimer.Start(StatusLinePeriod, [this] { ShowStatusLine(); });
    SetToolTips();
    return TRUE;
}

void ConsoleDialog::ShowStatusLine() {
    ShowStatusRuns(StatusLine::Runs(robotDrive.State(), cameraClient.Status().Read(StreamStatus::Clock::now()),
                                    robotDrive.LastFailure()));
}

void ConsoleDialog::ShowStatusRuns(const std::vector<TextRun>& runs) {
    if (runs == statusRuns)
        return;
    statusRuns = runs;
    SetDlgItemRuns(IDC_STATUS_LINE, statusRuns);
}

void ConsoleDialog::ShowConnecting(bool robot) {
    RobotDrive::LinkState robotState = robotDrive.State();
    StreamStatus::Reading camera = cameraClient.Status().Read(StreamStatus::Clock::now());
    if (robot)
        robotState = RobotDrive::LinkState::Connecting;
    else
        camera = {StreamStatus::Phase::Connecting};
    ShowStatusRuns(StatusLine::Runs(robotState, camera, robotDrive.LastFailure()));
    // The window then waits without its event loop, which would draw it only afterwards.
    UpdateDlgItem(IDC_STATUS_LINE);
}

LinkAddress ConsoleDialog::NextRobotAddress() const {
    return {settingsStore.PeekString(RobotHostName, RobotHostDefault),
            settingsStore.PeekNumber(RobotPortName, RobotPortDefault)};
}

LinkAddress ConsoleDialog::NextCameraAddress() const {
    return {settingsStore.PeekString(CameraHostName, CameraHostDefault),
            settingsStore.PeekNumber(CameraPortName, CameraPortDefault)};
}

void ConsoleDialog::SetToolTips() {
    // Asked for as each tooltip shows, so they follow the settings file as it is then.
    SetDlgItemToolTip(IDC_COM_ON,
                      [this] { return CString(u"Connect to the robot at " + AddressText(NextRobotAddress()).str()); });
    SetDlgItemToolTip(IDC_COM_OFF, [] { return CString(u"Stop the robot and disconnect"); });
    SetDlgItemToolTip(IDC_CAMERA_START,
                      [this] { return CString(u"Show the camera at " + AddressText(NextCameraAddress()).str()); });
    SetDlgItemToolTip(IDC_CAMERA_STOP, [] { return CString(u"Stop the camera picture"); });
    SetDlgItemToolTip(IDC_SETTINGS, [] { return CString(u"Set the robot's and the camera's addresses"); });
    SetDlgItemToolTip(IDC_STATUS_LINE,
                      [this] { return StatusLine::ToolTip(NextRobotAddress(), NextCameraAddress(), lastFailure); });
}

void ConsoleDialog::NoteOutcome(const char* link, const LinkAddress& address, ConnectFailure failure) {
    if (failure != ConnectFailure::None)
        lastFailure = StatusLine::Failure{link, address, failure};
    else if (lastFailure && std::string_view(lastFailure->link) == link)
        lastFailure.reset();
}

void ConsoleDialog::ShowPair(const SteeringPair& pair) {
    xText.Format(u"%d", pair.first);
    yText.Format(u"%d", pair.second);
    UpdateData(FALSE);
}

void ConsoleDialog::ShowPair(const ShownPair& pair) {
    if (pair)
        ShowPair(*pair);
}

void ConsoleDialog::OnPenMove(UINT, CPoint point) {
    ShowPair(steering.PenMove(point.x, point.y));
    Default();
}

void ConsoleDialog::OnPenUp(UINT, CPoint point) {
    ShowPair(steering.PenUp(point.x, point.y));
    Default();
}

void ConsoleDialog::OnPenDown(UINT flags, CPoint point) {
    ShowPair(steering.PenDown(point.x, point.y));
    CDialog::OnLButtonDown(flags, point);
}

namespace {

std::optional<ArrowKey> ArrowOf(UINT key) {
    switch (key) {
    case VK_UP: return ArrowKey::Up;
    case VK_DOWN: return ArrowKey::Down;
    case VK_LEFT: return ArrowKey::Left;
    case VK_RIGHT: return ArrowKey::Right;
    default: return std::nullopt;
    }
}

}  // namespace

BOOL ConsoleDialog::OnKeyDown(const KeyEvent& key) {
    return SteerByKey(key, true);
}

BOOL ConsoleDialog::OnKeyUp(const KeyEvent& key) {
    return SteerByKey(key, false);
}

BOOL ConsoleDialog::SteerByKey(const KeyEvent& key, bool down) {
    const std::optional<ArrowKey> arrow = ArrowOf(key.key);
    // A held key repeats as presses, and releases between them; only the first press
    // and the last release count.
    if (key.autoRepeat)
        return arrow ? TRUE : FALSE;
    if (!arrow) {
        // Shift's own press and release tell the gear they make, whatever the modifiers say.
        ShowPair(steering.OtherKey(key.key == VK_SHIFT ? down : key.shift));
        return FALSE;
    }
    ShowPair(down ? steering.ArrowDown(*arrow, key.shift) : steering.ArrowUp(*arrow, key.shift));
    return TRUE;
}

void ConsoleDialog::OnFocusChange(FocusChange change) {
    switch (change) {
    case FocusChange::Activated:
        steering.Activate();
        break;
    case FocusChange::Deactivated:
    case FocusChange::Hidden:
        ShowPair(steering.Deactivate());
        break;
    case FocusChange::GrabLost:
        ShowPair(steering.Interrupt());
        break;
    }
}

void ConsoleDialog::OnGamepad(const GamepadState& state) {
    // The gamepad may still be polled between the end of the window and the console's.
    if (GetSafeHwnd() != nullptr)
        ShowPair(steering.Gamepad(state));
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
    ShowConnecting(true);
    const bool connected = robotDrive.Connect() == 1;
    NoteOutcome("Robot", {host, port}, robotDrive.LastFailure());
    // The line says how it failed before the box says that it did.
    ShowStatusLine();
    if (connected)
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
    ShowConnecting(false);
    cameraClient.Start();  // camera failures are silent: the picture just does not change
    const StreamStatus::Reading camera = cameraClient.Status().Read(StreamStatus::Clock::now());
    NoteOutcome("Camera", {host, port},
                camera.phase == StreamStatus::Phase::Refused ? camera.failure : ConnectFailure::None);
    ShowStatusLine();
    cameraIdle = 0;
}

void ConsoleDialog::OnCameraStop() {
    if (cameraIdle != 0)
        return;
    cameraClient.Stop();
    cameraIdle = 1;
}

void ConsoleDialog::ReportSettingsNotSaved(bool typed) {
    const RegistryFailure& failure = settingsStore.LastFailure();
    // Values typed and confirmed would otherwise be lost without a word at the next start.
    if (typed) {
        const CString text(u"The settings could not be written to " + failure.file + u":\n" + failure.reason +
                           u".\n\nThe links use them until the console closes.");
        MessageBox(text, u"Settings not saved", MB_OK);
    } else {
        std::fprintf(stderr, "settings: the settings were not written back to %s: %s\n", ToUtf8(failure.file).c_str(),
                     ToUtf8(failure.reason).c_str());
    }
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
    // Closed without OK, it still holds the values read.
    const bool confirmed = linkSettingsDialog.DoModal() == IDOK;

    int stored = settingsStore.WriteNumber(CameraPortName, linkSettingsDialog.GetCameraPort());
    stored &= settingsStore.WriteString(CameraHostName, linkSettingsDialog.GetCameraHost());
    stored &= settingsStore.WriteNumber(RobotPortName, linkSettingsDialog.GetRobotPort());
    stored &= settingsStore.WriteString(RobotHostName, linkSettingsDialog.GetRobotHost());
    if (!stored)
        ReportSettingsNotSaved(confirmed);

    // For the next start of each link; a running one is not touched.
    cameraClient.SetHost(linkSettingsDialog.GetCameraHost());
    cameraClient.SetPort(linkSettingsDialog.GetCameraPort());
    robotDrive.SetHost(linkSettingsDialog.GetRobotHost());
    robotDrive.SetPort(linkSettingsDialog.GetRobotPort());
}
