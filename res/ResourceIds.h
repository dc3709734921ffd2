#pragma once
// Ids of the program's resources and controls.

inline constexpr int IDD_CONSOLE = 102;
inline constexpr int IDR_MAINFRAME = 128;  // icon group: 32 x 32 and 16 x 16
inline constexpr int IDD_LINK_SETTINGS = 129;
inline constexpr int IDB_LOGO = 132;  // 177 x 34, 8 bits a pixel

// Console (template 102).
inline constexpr int IDC_SIZE = 1000;
inline constexpr int IDC_X = 1001;
inline constexpr int IDC_Y = 1002;
inline constexpr int IDC_COM_ON = 1003;
inline constexpr int IDC_COM_OFF = 1004;
inline constexpr int IDC_CAMERA_START = 1005;
inline constexpr int IDC_SETTINGS = 1006;
inline constexpr int IDC_CAMERA_STOP = 1009;
// Added by the console below the controls of template 102.
inline constexpr int IDC_STATUS_LINE = 1011;

// Link settings (template 129).
inline constexpr int IDC_CAMERA_HOST = 1007;
inline constexpr int IDC_CAMERA_PORT = 1008;
inline constexpr int IDC_ROBOT_HOST = 1009;
inline constexpr int IDC_ROBOT_PORT = 1010;
