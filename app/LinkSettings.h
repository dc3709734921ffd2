#pragma once
// The four connection settings: their names in the settings store and their defaults.

#include "platform/CString.h"

inline constexpr const char16_t* CameraHostName = u"IP";
inline constexpr const char16_t* CameraHostDefault = u"192.168.0.20";
inline constexpr const char16_t* CameraPortName = u"PORT";
inline constexpr int CameraPortDefault = 80;
inline constexpr const char16_t* RobotHostName = u"RobotIP";
inline constexpr const char16_t* RobotHostDefault = u"192.168.0.101";
inline constexpr const char16_t* RobotPortName = u"RobotPORT";
inline constexpr int RobotPortDefault = 15000;

// The four values together, as "Set Robot" confirmed them.
struct LinkValues {
    CString cameraHost;
    int cameraPort = 0;
    CString robotHost;
    int robotPort = 0;
};
