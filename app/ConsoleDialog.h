#pragma once
// The console window: three read-outs, the buttons, and the pen, which steers the
// robot; so do the arrow keys and a gamepad, through the same steering model. It
// owns no connection and no thread; its handlers only call the single objects. The
// camera picture is drawn into its upper part by the camera client.
// Only the robot connection's outcome and settings that could not be stored are
// reported, in message boxes; camera failures are silent, but a status line below the
// template's controls shows what both links are doing, redrawn from their own records
// a few times a second, failures in the alert colour. The buttons' and the line's
// tooltips name the addresses that the next ComON and DCS900 will use.

#include "app/LinkAddress.h"
#include "app/StatusLine.h"
#include "platform/CDialog.h"
#include "platform/CString.h"
#include "platform/Gamepad.h"
#include "platform/RepeatingTimer.h"
#include "robot/RobotDrive.h"
#include "robot/SteeringInputs.h"

#include <optional>
#include <vector>

class ConsoleDialog : public CDialog {
public:
    ConsoleDialog();
    ~ConsoleDialog() override = default;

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
    void ShowStatusRuns(const std::vector<TextRun>& runs);
    void SetToolTips();
    // The addresses as the next ComON and DCS900 will read them, read without writing
    // any default back.
    LinkAddress NextRobotAddress() const;
    LinkAddress NextCameraAddress() const;
    // Keeps why a link just failed, or forgets that link's earlier failure.
    void NoteOutcome(const char* link, const LinkAddress& address, ConnectFailure failure);

    int robotIdle = 1;
    int cameraIdle = 1;
    CString sizeText;
    CString xText;
    CString yText;
    HICON windowIcon;
    std::vector<TextRun> statusRuns;
    std::optional<StatusLine::Failure> lastFailure;
    RepeatingTimer statusTimer;
    // Who drives: the pen, the keys or the gamepad. The gamepad comes after it, so it
    // stops before what it reports to goes.
    SteeringInputs steering;
    Gamepad gamepad;
};
