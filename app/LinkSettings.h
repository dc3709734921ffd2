#pragma once
// The four connection settings: where the settings store keeps them, their names and
// defaults, and reading and writing them together.

#include "platform/CString.h"

#include <string>

class SettingsStore;

// The key below HKEY_LOCAL_MACHINE that holds the settings.
inline constexpr const char16_t* SettingsKeyPath = u"Software\\trundel\\trundelgui";

inline constexpr const char16_t* CameraHostName = u"IP";
inline constexpr const char16_t* CameraHostDefault = u"192.168.0.20";
inline constexpr const char16_t* CameraPortName = u"PORT";
inline constexpr int CameraPortDefault = 80;
inline constexpr const char16_t* RobotHostName = u"RobotIP";
inline constexpr const char16_t* RobotHostDefault = u"192.168.0.101";
inline constexpr const char16_t* RobotPortName = u"RobotPORT";
inline constexpr int RobotPortDefault = 15000;

// The four values together, as "Set Robot" shows and confirms them.
struct LinkValues {
    CString cameraHost;
    int cameraPort = 0;
    CString robotHost;
    int robotPort = 0;
};

// One link's two settings: their names, their defaults and where LinkValues holds them.
struct LinkSettingNames {
    const char16_t* hostName;
    const char16_t* hostDefault;
    const char16_t* portName;
    int portDefault;
    CString LinkValues::*host;
    int LinkValues::*port;
};
inline constexpr LinkSettingNames RobotLink{RobotHostName,    RobotHostDefault,       RobotPortName,
                                            RobotPortDefault, &LinkValues::robotHost, &LinkValues::robotPort};
inline constexpr LinkSettingNames CameraLink{CameraHostName,    CameraHostDefault,       CameraPortName,
                                             CameraPortDefault, &LinkValues::cameraHost, &LinkValues::cameraPort};

// The four values in the store; each one missing is its default, written back.
LinkValues ReadLinkValues(SettingsStore& store);
// Stores the four values; nonzero when every one was stored.
int WriteLinkValues(SettingsStore& store, const LinkValues& values);

// The settings file that holds the defaults, each line after indent, for the help text.
std::string DefaultSettingsFile(const std::string& indent);
