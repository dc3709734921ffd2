#include "app/LinkSettingsDialog.h"

#include "platform/CDataExchange.h"
#include "res/ResourceIds.h"

LinkSettingsDialog::LinkSettingsDialog() : CDialog(IDD_LINK_SETTINGS, nullptr) {}

void LinkSettingsDialog::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Text(dx, IDC_CAMERA_HOST, cameraHost);
    DDX_Text(dx, IDC_CAMERA_PORT, cameraPort);
    DDX_Text(dx, IDC_ROBOT_HOST, robotHost);
    DDX_Text(dx, IDC_ROBOT_PORT, robotPort);
}

BOOL LinkSettingsDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    // A URL longer than the field shows from its beginning; the whole text is its tooltip.
    SetDlgItemToolTip(IDC_CAMERA_HOST, [this] { return GetDlgItemText(IDC_CAMERA_HOST); });
    return TRUE;
}
