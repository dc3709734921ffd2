#include "app/StatusLine.h"

#include <charconv>
#include <string>

namespace {

const char* RobotWord(RobotDrive::LinkState state) {
    switch (state) {
    case RobotDrive::LinkState::Connecting:
        return "connecting";
    case RobotDrive::LinkState::Sending:
        return "sending";
    case RobotDrive::LinkState::Lost:
        return "lost";
    case RobotDrive::LinkState::Off:
    case RobotDrive::LinkState::Failed:
        break;
    }
    // A failed connection was already reported in its message box; nothing is linked.
    return "off";
}

std::string CameraWords(const StreamStatus::Reading& camera) {
    switch (camera.phase) {
    case StreamStatus::Phase::Connecting:
        return "connecting";
    case StreamStatus::Phase::Refused:
        return "refused";
    case StreamStatus::Phase::Ended:
        return "ended";
    case StreamStatus::Phase::HttpStatus:
        return "HTTP " + std::to_string(camera.httpStatus);
    case StreamStatus::Phase::NotMjpeg:
        return "not MJPEG";
    case StreamStatus::Phase::BadAnswer:
        return "bad answer";
    case StreamStatus::Phase::NoPasswordSupport:
        return "no password support";
    case StreamStatus::Phase::Streaming: {
        if (camera.unrecognised)
            return "unrecognised stream";
        if (camera.stalled)
            return "stalled";
        // Always a point: the rate must not follow the user's locale.
        char number[32];
        const auto done = std::to_chars(number, number + sizeof number, camera.picturesPerSecond,
                                        std::chars_format::fixed, 1);
        return std::string(number, done.ptr) + " fps";
    }
    case StreamStatus::Phase::Off:
        break;
    }
    return "off";
}

}  // namespace

CString StatusLine::Text(RobotDrive::LinkState robot, const StreamStatus::Reading& camera) {
    return CString(FromUtf8(std::string("Robot: ") + RobotWord(robot) + "   Camera: " + CameraWords(camera)));
}
