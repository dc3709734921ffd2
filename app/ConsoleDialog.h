#pragma once
// The console window: three read-outs, the buttons, and the pen, which steers the
// robot. It owns no connection and no thread; its handlers only call the single
// objects. The camera picture is drawn into its upper part by the camera client.
// Only the robot connection's outcome is reported, in a message box; camera failures
// are silent, but a status line below the template's controls shows what both links
// are doing, redrawn from their own records a few times a second.

#include "platform/CDialog.h"
#include "platform/CString.h"
#include "platform/RepeatingTimer.h"
#include "robot/RobotDrive.h"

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

    // The link commands: each start and stop button acts once per start/stop cycle.
    void OnComOn();
    void OnComOff();
    void OnCameraStart();
    void OnCameraStop();
    // The settings command: edit the four connection settings in "Set Robot".
    void OnSettings();

    // A pen held while the window loses its input (deactivated, hidden or minimised, a
    // window opened over it) may never see its release: it is lifted here instead, as a
    // pen-up would, so the robot gets the stop at its next message.
    void OnFocusChange(FocusChange change);

    // How often the status line is redrawn, at most.
    static constexpr std::chrono::milliseconds StatusLinePeriod{250};

protected:
    const EventTable& GetEventTable() const override;

private:
    void ShowPair(const SteeringPair& pair);
    void ShowStatusLine();

    int robotIdle = 1;
    int cameraIdle = 1;
    CString sizeText;
    CString xText;
    CString yText;
    HICON windowIcon;
    CString statusText;
    RepeatingTimer statusTimer;
};
