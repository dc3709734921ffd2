#include "app/ConsoleDialog.h"

#include "app/CameraPasswordField.h"
#include "app/LinkSettings.h"
#include "app/PictureFeed.h"
#include "app/PictureWindowSettings.h"
#include "app/SingleObjects.h"
#include "app/StatusLine.h"
#include "platform/CDataExchange.h"
#include "platform/CWinApp.h"
#include "platform/KeyState.h"
#include "res/ResourceIds.h"

#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

ConsoleDialog::ConsoleDialog()
    : CDialog(IDD_CONSOLE, nullptr), sizeText(u""), xText(u""), yText(u""),
      windowIcon(AfxGetApp()->LoadIcon(IDR_MAINFRAME)), steering(robotDrive) {}

ConsoleDialog::~ConsoleDialog() {
    // The recording stops with media, after this.
    PictureFeed::Program().Detach();
    if (!pictureWindowUsed)
        return;
    PictureWindowSettings kept;
    kept.open = pictureWindow.IsOpen();
    PicturePlace place;
    if (pictureWindow.Place(&place))
        kept.place = place;
    else
        kept.place = keptPlace;
    // The window's place is a convenience: one that cannot be stored costs a line only.
    if (kept.Write(settingsStore) == 0)
        ReportSettingsNotSaved(false);
}

namespace {

CString PictureTitle(const LinkAddress& camera) { return CString(u"Picture " + AddressText(camera, false).str()); }

// Both the picture window and the recordings hear the links once per program: the
// camera and the robot drive take their listeners only while idle.
void ListenToTheLinks() {
    static const bool listening = [] {
        cameraClient.SetPictureListener(&PictureFeed::Program());
        robotDrive.SetSentListener(&PictureFeed::Program());
        return true;
    }();
    (void)listening;
}

void ShowIn(LinkSettingsDialog& dialog, const LinkValues& values) {
    dialog.SetCameraHost(values.cameraHost);
    dialog.SetCameraPort(values.cameraPort);
    dialog.SetRobotHost(values.robotHost);
    dialog.SetRobotPort(values.robotPort);
}

LinkValues ShownIn(const LinkSettingsDialog& dialog) {
    return {dialog.GetCameraHost(), dialog.GetCameraPort(), dialog.GetRobotHost(), dialog.GetRobotPort()};
}

}  // namespace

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
    // Two lines: the links' words and, where they do not fit or a snapshot or a recording
    // has something to say, the rest below them.
    AddStatusLine(IDC_STATUS_LINE, StatusLineLines);
    CenterWindow();

    sizeText.Format(u"%d", 0);
    xText.Format(u"%d", 0);
    yText.Format(u"%d", 0);
    UpdateData(FALSE);

    robotIdle = 1;
    cameraIdle = 1;
    // The camera draws on the window from its own thread for the life of the window.
    cameraClient.AttachWindow(GetSafeHwnd(), GetDC());
    cameraClient.SetSecrets(&CameraSecrets());
    // Without SDL's joystick support the console simply has no gamepad.
    gamepad.Start([this](const GamepadState& state) { OnGamepad(state); });

    ListenToTheLinks();
    PictureFeed::Program().SetWindow(&pictureWindow);
    // The camera the settings name, read without writing their defaults back.
    pictureWindow.SetTitle(PictureTitle(NextAddress(CameraLink)));
    pictureWindow.SetMessage(u"No picture yet");
    const PictureWindowSettings kept = PictureWindowSettings::Read(settingsStore);
    keptPlace = kept.place;
    if (kept.open)
        TogglePictureWindow();

    ShowStatusLine();
    statusTimer.Start(StatusLinePeriod, [this] { ShowStatusLine(); });
    SetToolTips();
    return TRUE;
}

void ConsoleDialog::ShowStatusLine() {
    const auto now = std::chrono::steady_clock::now();
    const StreamStatus::Reading camera = cameraClient.Status().Read(now);
    FollowCamera(camera.phase);
    // The block keeps the last picture; while nothing feeds it, it says that it is old.
    if (!StreamStatus::FeedsPictures(camera))
        cameraClient.MarkPictureOld();
    media.Poll();
    ShowStatusRuns(StatusLine::Runs(robotDrive.State(), camera, robotDrive.LastFailure()));
}

void ConsoleDialog::ShowStatusRuns(std::vector<TextRun> runs) {
    // The words for snapshots and recordings follow the links' own, which stay in place.
    for (const MediaWords::Part& part : media.Parts())
        runs.push_back({CString(u"   " + FromUtf8(part.text)), part.alert});
    for (const MediaWords::Part& part : secretWords.Parts(std::chrono::steady_clock::now()))
        runs.push_back({CString(u"   " + FromUtf8(part.text)), part.alert});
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

LinkAddress ConsoleDialog::NextAddress(const LinkSettingNames& link) const {
    if (unsavedValues)
        return {*unsavedValues.*link.host, *unsavedValues.*link.port};
    return {settingsStore.PeekString(link.hostName, link.hostDefault),
            settingsStore.PeekNumber(link.portName, link.portDefault)};
}

LinkAddress ConsoleDialog::StartAddress(const LinkSettingNames& link) {
    if (unsavedValues)
        return NextAddress(link);
    // The host, then the port (a braced list is evaluated in order), as a start has
    // always written their defaults.
    return {settingsStore.ReadString(link.hostName, link.hostDefault),
            settingsStore.ReadNumber(link.portName, link.portDefault)};
}

void ConsoleDialog::SetToolTips() {
    // Asked for as each tooltip shows, so they follow the settings file as it is then.
    SetDlgItemToolTip(IDC_COM_ON, [this] {
        return CString(u"Connect to the robot at " + AddressText(NextAddress(RobotLink)).str());
    });
    SetDlgItemToolTip(IDC_COM_OFF, [] { return CString(u"Stop the robot and disconnect"); });
    SetDlgItemToolTip(IDC_CAMERA_START,
                      [this] { return CString(u"Show the camera at " + AddressText(NextAddress(CameraLink)).str()); });
    SetDlgItemToolTip(IDC_CAMERA_STOP, [] { return CString(u"Stop the camera picture"); });
    SetDlgItemToolTip(IDC_SETTINGS, [] { return CString(u"Set the robot's and the camera's addresses"); });
    SetDlgItemToolTip(IDC_STATUS_LINE, [this] {
        return StatusLine::ToolTip(NextAddress(RobotLink), NextAddress(CameraLink), lastFailure);
    });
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

UINT VirtualKeyOf(ArrowKey key) {
    switch (key) {
    case ArrowKey::Up: return VK_UP;
    case ArrowKey::Down: return VK_DOWN;
    case ArrowKey::Left: return VK_LEFT;
    case ArrowKey::Right: return VK_RIGHT;
    }
    return 0;
}

}  // namespace

BOOL ConsoleDialog::OnKeyDown(const KeyEvent& key) {
    if (MediaKey(key))
        return TRUE;
    return SteerByKey(key, true);
}

BOOL ConsoleDialog::OnKeyUp(const KeyEvent& key) { return SteerByKey(key, false); }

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
    ShowPair(down ? steering.ArrowDown(*arrow, key.shift, key.time) : steering.ArrowUp(*arrow, key.shift, key.time));
    return TRUE;
}

void ConsoleDialog::OnFocusChange(FocusChange change) { WindowFocus(consoleActive, pictureActive, change); }

void ConsoleDialog::WindowFocus(bool& mine, bool other, FocusChange change) {
    switch (change) {
    case FocusChange::Activated:
        mine = true;
        // A key let go in another window has not been heard released here.
        steering.Activate([](ArrowKey key) { return KeyIsDown(VirtualKeyOf(key)) != KeyDown::No; });
        break;
    case FocusChange::Deactivated:
    case FocusChange::Hidden:
        mine = false;
        // Whatever drove stops, even when the focus only went to the other window: a key
        // held across the move drives again only when let go and pressed anew there.
        ShowPair(steering.Deactivate());
        if (other)
            steering.Activate([](ArrowKey key) { return KeyIsDown(VirtualKeyOf(key)) != KeyDown::No; });
        break;
    case FocusChange::GrabLost: ShowPair(steering.Interrupt()); break;
    }
}

void ConsoleDialog::OnPictureWindowEvent(const DialogEvent& event) {
    switch (event.kind) {
    case EventKind::KeyDown:
        if (!MediaKey(event.key))
            SteerByKey(event.key, true);
        break;
    case EventKind::KeyUp: SteerByKey(event.key, false); break;
    case EventKind::FocusChange:
        // A picture window that never had the focus going away leaves the console's driving alone.
        if (event.focus.change == FocusChange::Activated || event.focus.change == FocusChange::GrabLost ||
            pictureActive)
            WindowFocus(pictureActive, consoleActive, event.focus.change);
        break;
    default: break;
    }
}

void ConsoleDialog::OnPictureWindowClosed() {
    PicturePlace place;
    if (pictureWindow.Place(&place))
        keptPlace = place;
}

BOOL ConsoleDialog::MediaKey(const KeyEvent& key) {
    void (ConsoleDialog::*action)() = nullptr;
    if (key.key == VK_F1)
        action = &ConsoleDialog::ShowKeys;
    else if (key.key == VK_F2)
        action = &ConsoleDialog::TogglePictureWindow;
    else if (key.control && key.key == 'S')
        action = &ConsoleDialog::TakeSnapshot;
    else if (key.control && key.key == 'R')
        action = &ConsoleDialog::ToggleRecording;
    else
        return FALSE;
    // A held key acts once.
    if (!key.autoRepeat)
        (this->*action)();
    return TRUE;
}

void ConsoleDialog::TogglePictureWindow() {
    pictureWindowUsed = true;
    if (pictureWindow.IsOpen())
        pictureWindow.Close();
    else
        pictureWindow.Open(GetSafeHwnd(), keptPlace ? &*keptPlace : nullptr);
}

void ConsoleDialog::FollowCamera(StreamStatus::Phase phase) {
    if (cameraPhase == phase)
        return;
    cameraPhase = phase;
    if (phase == StreamStatus::Phase::Ended)
        pictureWindow.SetMessage(u"The camera ended the stream");
    if (phase == StreamStatus::Phase::Lost)
        pictureWindow.SetMessage(u"The camera stopped: trying again");
}

void ConsoleDialog::TakeSnapshot() {
    media.Snapshot();
    ShowStatusLine();
}

void ConsoleDialog::ToggleRecording() {
    media.ToggleRecording();
    ShowStatusLine();
}

void ConsoleDialog::ShowKeys() { MessageBox(CString(FromUtf8(media.KeysText())), u"trundel keys", MB_OK); }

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
    const LinkAddress address = StartAddress(RobotLink);
    robotDrive.SetHost(address.host);
    robotDrive.SetPort(address.port);
    ShowConnecting(true);
    const bool connected = robotDrive.Connect() == 1;
    NoteOutcome("Robot", address, robotDrive.LastFailure());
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
    const LinkAddress address = StartAddress(CameraLink);
    cameraClient.SetHost(address.host);
    cameraClient.SetPort(address.port);
    pictureWindow.SetTitle(PictureTitle(address));
    pictureWindow.SetMessage(u"No picture yet");
    ShowConnecting(false);
    cameraClient.Start();  // camera failures are silent: the picture just does not change
    const StreamStatus::Reading camera = cameraClient.Status().Read(StreamStatus::Clock::now());
    NoteOutcome("Camera", address,
                camera.phase == StreamStatus::Phase::Refused ? camera.failure : ConnectFailure::None);
    ShowStatusLine();
    cameraIdle = 0;
}

void ConsoleDialog::OnCameraStop() {
    if (cameraIdle != 0)
        return;
    cameraClient.Stop();
    pictureWindow.SetMessage(u"The camera stopped");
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
    // The values in use: the file's, unless confirmed ones could not be stored.
    LinkValues inUse = unsavedValues ? *unsavedValues : ReadLinkValues(settingsStore);
    LinkValues shown = inUse;
    // A camera password is shown as dots, never as itself.
    shown.cameraHost = camera_password::Shown(inUse.cameraHost, CameraSecrets());
    ShowIn(linkSettingsDialog, shown);
    // Closed without OK, it still holds the values read.
    const bool confirmed = linkSettingsDialog.DoModal() == IDOK;
    LinkValues values = ShownIn(linkSettingsDialog);
    // The settings keep the camera URL without its password, which goes to the secret
    // store at OK; without OK, the text in use stays as it was.
    values.cameraHost =
        confirmed ? camera_password::Confirmed(inUse.cameraHost, values.cameraHost, CameraSecrets()) : inUse.cameraHost;
    if (CameraSecrets().TakeNotKeptNotice())
        secretWords.Notice("password not kept", std::chrono::steady_clock::now(), MediaWords::RecordingNotice, true);

    const bool stored = WriteLinkValues(settingsStore, values) != 0;
    if (!stored)
        ReportSettingsNotSaved(confirmed);
    // What the box promises: the confirmed values, whatever the file says meanwhile.
    if (stored)
        unsavedValues.reset();
    else if (confirmed)
        unsavedValues = values;

    // For the next start of each link; a running one is not touched.
    cameraClient.SetHost(values.cameraHost);
    cameraClient.SetPort(values.cameraPort);
    robotDrive.SetHost(values.robotHost);
    robotDrive.SetPort(values.robotPort);
    ShowStatusLine();
}
