#pragma once
// The console window: three read-outs, the buttons, and the pen, which steers the
// robot; so do the arrow keys and a gamepad, through the same steering model. It
// owns no connection and no thread; its handlers only call the single objects. The
// camera picture is drawn into its upper part by the camera client.
// Only the robot connection's outcome and settings that could not be stored are
// reported, in message boxes; camera failures are silent, but a status line below the
// template's controls shows what both links are doing, redrawn from their own records
// a few times a second, failures in the alert colour. The buttons' and the line's
// tooltips name the addresses that the next ComON and DCS900 will use. A second window
// shows the whole picture (F2); snapshots and recordings are taken with Ctrl+S and
// Ctrl+R in either window, F1 lists the keys.

#include "app/LinkAddress.h"
#include "app/LinkSettings.h"
#include "app/ConsoleMedia.h"
#include "app/MediaWords.h"
#include "app/StatusLine.h"
#include "camera/StreamStatus.h"
#include "platform/CDialog.h"
#include "platform/CString.h"
#include "platform/Gamepad.h"
#include "platform/PictureWindow.h"
#include "platform/RepeatingTimer.h"
#include "robot/RobotDrive.h"
#include "robot/SteeringInputs.h"

#include <optional>
#include <vector>

class ConsoleDialog : public CDialog, private PictureWindowOwner {
public:
    ConsoleDialog();
    // Stops a recording, which finishes its file, and keeps the picture window's place.
    ~ConsoleDialog() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;

    void OnPenMove(UINT flags, CPoint point);
    void OnPenUp(UINT flags, CPoint point);
    void OnPenDown(UINT flags, CPoint point);
    void OnPaint();
    // Arrow keys steer whichever button has the focus; other keys keep their meaning.
    BOOL OnKeyDown(const KeyEvent& key);
    BOOL OnKeyUp(const KeyEvent& key);

    // The link commands: each start and stop button acts once per start/stop cycle.
    void OnComOn();
    void OnComOff();
    void OnCameraStart();
    void OnCameraStop();
    // The settings command: edit the four connection settings in "Set Robot".
    void OnSettings();

    // The window losing its input (deactivated, hidden or minimised, a window opened
    // over it) lets go of whatever drives, a held pen too, whose release may never
    // reach the window: the robot gets the stop at its next message.
    void OnFocusChange(FocusChange change);

    // How often the status line is redrawn, at most.
    static constexpr std::chrono::milliseconds StatusLinePeriod{250};
    // The status line's height in lines of the dialog's font.
    static constexpr int StatusLineLines = 2;

    // For tests: the picture window, open or not.
    PictureWindow& Pictures() { return pictureWindow; }

protected:
    const EventTable& GetEventTable() const override;

private:
    void ShowPair(const SteeringPair& pair);
    void ShowPair(const ShownPair& pair);
    // Takes the arrow keys; passes every other key on.
    BOOL SteerByKey(const KeyEvent& key, bool down);
    void OnGamepad(const GamepadState& state);
    // One box when the user's confirmed values could not be stored, else one line.
    void ReportSettingsNotSaved(bool typed);
    void ShowStatusLine();
    // Draws the line with the robot (or the camera) connecting, at once, for the wait
    // that follows.
    void ShowConnecting(bool robot);
    // The links' runs, then the words for snapshots and recordings.
    void ShowStatusRuns(std::vector<TextRun> runs);
    void SetToolTips();
    // The addresses as the next ComON and DCS900 will read them, read without writing
    // any default back.
    // Where a link's next connection goes: the confirmed values that could not be
    // stored, else the settings. A start reads them as the store's readers do (a missing
    // one is written back with its default); the tooltips and the title only peek.
    LinkAddress StartAddress(const LinkSettingNames& link);
    LinkAddress NextAddress(const LinkSettingNames& link) const;
    // Keeps why a link just failed, or forgets that link's earlier failure.
    void NoteOutcome(const char* link, const LinkAddress& address, ConnectFailure failure);

    // F1, F2, Ctrl+S and Ctrl+R, which act alike in both windows; TRUE when key was one.
    BOOL MediaKey(const KeyEvent& key);
    // Whichever window has the focus steers; moving it from one to the other stops.
    void WindowFocus(bool& mine, bool other, FocusChange change);
    void OnPictureWindowEvent(const DialogEvent& event) override;
    void OnPictureWindowClosed() override;
    void TogglePictureWindow();
    void TakeSnapshot();
    void ToggleRecording();
    void ShowKeys();
    // What the picture window says of the camera, from its record.
    void FollowCamera(StreamStatus::Phase phase);

    int robotIdle = 1;
    int cameraIdle = 1;
    CString sizeText;
    CString xText;
    CString yText;
    HICON windowIcon;
    std::vector<TextRun> statusRuns;
    std::optional<StatusLine::Failure> lastFailure;
    RepeatingTimer statusTimer;
    // Confirmed in "Set Robot" but not stored: both links use these instead of the
    // file until the console closes or a later OK stores its values.
    std::optional<LinkValues> unsavedValues;
    // Who drives: the pen, the keys or the gamepad. The gamepad comes after it, so it
    // stops before what it reports to goes.
    SteeringInputs steering;
    Gamepad gamepad;

    bool consoleActive = false;
    bool pictureActive = false;
    // Its place and state are kept only once the window was used.
    bool pictureWindowUsed = false;
    std::optional<PicturePlace> keptPlace;
    std::optional<StreamStatus::Phase> cameraPhase;
    // "password not kept", once, when "Set Robot" could keep a password for this session only.
    MediaWords secretWords;
    ConsoleMedia media;
    PictureWindow pictureWindow{*this};
};
