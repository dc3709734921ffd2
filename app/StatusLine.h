#pragma once
// The text of the console's status line: the robot link, then the camera, as
// "Robot: sending   Camera: 12.5 fps". Made from the two links' own records alone, so
// it can be shown at any moment and tested without a window or a link.
//
// The robot reads off (never connected, a failed connection, after ComOFF), connecting,
// sending or lost. The camera reads off, connecting, refused, the pictures shown per
// second over the last two seconds, stalled (connected, no picture for two seconds) or
// ended (the camera closed the stream), unrecognised stream (bytes for two seconds and
// no frame cut from them), or, on the HTTP road, why an answer is not read ("HTTP 404",
// "not MJPEG", "bad answer", "no password support").

#include "camera/StreamStatus.h"
#include "platform/CString.h"
#include "robot/RobotDrive.h"

class StatusLine {
public:
    static CString Text(RobotDrive::LinkState robot, const StreamStatus::Reading& camera);
};
