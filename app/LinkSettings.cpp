/*
 * Moves the four connection values between the settings store and LinkValues, and writes their
 * defaults out as registry file text.
 */
#include "app/LinkSettings.h"

#include "settings/SettingsStore.h"

#include <cstdio>

LinkValues ReadLinkValues(SettingsStore& store) {
    // The values fill LinkValues by position, so their order here must follow its members; the
    // braces also make the reads run left to right.
    return {store.ReadString(CameraHostName, CameraHostDefault), store.ReadNumber(CameraPortName, CameraPortDefault),
            store.ReadString(RobotHostName, RobotHostDefault), store.ReadNumber(RobotPortName, RobotPortDefault)};
}

int WriteLinkValues(SettingsStore& store, const LinkValues& values) {
    // Every write is tried, in the order the file has always had them, whatever failed.
    int stored = store.WriteNumber(CameraPortName, values.cameraPort);
    // Unlike &&, this does not skip the call after a failure, and one zero result keeps the total
    // at zero.
    stored &= store.WriteString(CameraHostName, values.cameraHost);
    stored &= store.WriteNumber(RobotPortName, values.robotPort);
    stored &= store.WriteString(RobotHostName, values.robotHost);
    return stored;
}

std::string DefaultSettingsFile(const std::string& indent) {
    const auto text = [](const char16_t* wide) { return ToUtf8(wide); };
    const auto dword = [](int value) {
        // Eight digits and the closing null fill the array exactly: 80 gives 00000050 and 15000
        // gives 00003a98.
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(value));
        return std::string(hex);
    };
    return indent +
           "Windows Registry Editor Version 5.00\n"
           "\n" +
           indent + "[HKEY_LOCAL_MACHINE\\" + text(SettingsKeyPath) + "]\n" + indent + "\"" + text(CameraHostName) +
           "\"=\"" + text(CameraHostDefault) + "\"\n" + indent + "\"" + text(CameraPortName) +
           "\"=dword:" + dword(CameraPortDefault) + "\n" + indent + "\"" + text(RobotHostName) + "\"=\"" +
           text(RobotHostDefault) + "\"\n" + indent + "\"" + text(RobotPortName) +
           "\"=dword:" + dword(RobotPortDefault) + "\n";
}
