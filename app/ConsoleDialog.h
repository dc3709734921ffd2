#pragma once
// The console window: three read-outs, the buttons, and the pen, which steers the
// robot. It owns no connection and no thread; its handlers only call the single
// objects. The camera picture is drawn into its upper part by the camera client.
// Only the robot connection's outcome and settings that could not be stored are
// reported, in message boxes; camera failures are silent.

#include "platform/CDialog.h"
#include "platform/CString.h"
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

protected:
    const EventTable& GetEventTable() const override;

private:
    void ShowPair(const SteeringPair& pair);
    // One box when the user's confirmed values could not be stored, else one line.
    void ReportSettingsNotSaved(bool typed);

    int robotIdle = 1;
    int cameraIdle = 1;
    CString sizeText;
    CString xText;
    CString yText;
    HICON windowIcon;
};
