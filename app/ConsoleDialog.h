#pragma once
// The console window: three read-outs, the buttons, and the pen, which steers the
// robot; so do the arrow keys and a gamepad, through the same steering model. It
// owns no connection and no thread; its handlers only call the single objects. The
// camera picture is drawn into its upper part by the camera client.
// Only the robot connection's outcome and settings that could not be stored are
// reported, in message boxes; camera failures are silent.

#include "platform/CDialog.h"
#include "platform/CString.h"
#include "platform/Gamepad.h"
#include "robot/RobotDrive.h"
#include "robot/SteeringInputs.h"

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
    void OnFocusChange(FocusChange change);

    // The link commands: each start and stop button acts once per start/stop cycle.
    void OnComOn();
    void OnComOff();
    void OnCameraStart();
    void OnCameraStop();
    // The settings command: edit the four connection settings in "Set Robot".
    void OnSettings();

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

    int robotIdle = 1;
    int cameraIdle = 1;
    CString sizeText;
    CString xText;
    CString yText;
    HICON windowIcon;
    // Who drives: the pen, the keys or the gamepad. The gamepad comes after it, so it
    // stops before what it reports to goes.
    SteeringInputs steering;
    Gamepad gamepad;
};
