#pragma once
// The "Set Robot" dialog: the camera's and the robot's host and port, edited as text
// and decimal integers. It only holds the four values while it shows them; the
// settings command loads and stores them.

#include "platform/CDialog.h"
#include "platform/CString.h"

class LinkSettingsDialog : public CDialog {
public:
    LinkSettingsDialog();
    ~LinkSettingsDialog() override = default;

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;

    void SetCameraHost(const CString& host) { cameraHost = host; }
    CString GetCameraHost() const { return cameraHost; }
    void SetCameraPort(int port) { cameraPort = port; }
    int GetCameraPort() const { return cameraPort; }
    void SetRobotHost(const CString& host) { robotHost = host; }
    CString GetRobotHost() const { return robotHost; }
    void SetRobotPort(int port) { robotPort = port; }
    int GetRobotPort() const { return robotPort; }

private:
    CString cameraHost;
    int cameraPort = 0;
    CString robotHost;
    int robotPort = 0;
};
