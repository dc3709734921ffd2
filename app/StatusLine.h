#pragma once
// The text of the console's status line: the robot link, then the camera, as
// "Robot: sending   Camera: 12.5 fps". Made from the two links' own records alone, so
// it can be shown at any moment and tested without a window or a link.
//
// The robot reads off (never connected, after ComOFF), connecting, sending, lost, or
// after a failed connection why it failed (refused, timed out, no such host, port out
// of range). The camera reads off, connecting, why its connection failed, the pictures
// shown per second over the last two seconds, stalled (connected, no picture for two
// seconds), ended (the camera closed the stream), unrecognised stream (bytes for two
// seconds and no frame cut from them), or, on the HTTP road, why an answer is not read
// ("HTTP 404", "not MJPEG", "bad answer", "no password support"), on the RTSP road why
// its camera will not serve ("RTSP 404", "password needed", "wrong password", "no
// video", "codec NAME not supported"), for a stream that was lost when it is asked
// again ("lost, again in 4 s"), or, on any road, that pictures come and cannot be
// shown ("pictures not shown (too large)"). A part that tells of a failure is an alert
// run, drawn in the alert colour.

#include "app/LinkAddress.h"
#include "camera/StreamStatus.h"
#include "platform/ConnectFailure.h"
#include "platform/CString.h"
#include "platform/TextRun.h"
#include "robot/RobotDrive.h"

#include <optional>
#include <vector>

class StatusLine {
public:
    // The text in two runs, the robot's and the camera's. robotFailure: why the robot's
    // last Connect failed, for the failed state.
    static std::vector<TextRun> Runs(RobotDrive::LinkState robot, const StreamStatus::Reading& camera,
                                     ConnectFailure robotFailure = ConnectFailure::Other);
    // "refused", "timed out", "no such host", "port out of range"...
    static const char* FailureWords(ConnectFailure failure);
    // "cannot decode", "too large", "no memory", "colour space".
    static const char* NotShownWords(StreamStatus::NotShownWhy why);

    // A failed connection, for the line's tooltip.
    struct Failure {
        const char* link;  // "Robot" or "Camera"
        LinkAddress address;
        ConnectFailure why;
    };
    // Both addresses, one a line, and then the last failure, if any, with its address.
    static CString ToolTip(const LinkAddress& robot, const LinkAddress& camera, const std::optional<Failure>& last);
};
