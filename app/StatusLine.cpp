#include "app/StatusLine.h"

#include <charconv>
#include <string>

namespace {

// One link's part of the line before its label is put in front; alert passes unchanged into the
// TextRun.
struct Words {
    std::string text;
    bool alert;
};

Words RobotWords(RobotDrive::LinkState state, ConnectFailure failure) {
    switch (state) {
    case RobotDrive::LinkState::Connecting: return {"connecting", false};
    case RobotDrive::LinkState::Sending: return {"sending", false};
    case RobotDrive::LinkState::Lost: return {"lost", true};
    case RobotDrive::LinkState::Failed:
        // The message box said only that it failed; the line says how.
        return {StatusLine::FailureWords(failure), true};
    case RobotDrive::LinkState::Off: break;
    }
    // Off comes here through its break, and so would a value outside the enumeration.
    return {"off", false};
}

Words CameraWords(const StreamStatus::Reading& camera) {
    switch (camera.phase) {
    case StreamStatus::Phase::Off: return {"off", false};
    case StreamStatus::Phase::Connecting: return {"connecting", false};
    case StreamStatus::Phase::Refused: return {StatusLine::FailureWords(camera.failure), true};
    case StreamStatus::Phase::Ended: return {"ended", true};
    case StreamStatus::Phase::HttpStatus: return {"HTTP " + std::to_string(camera.httpStatus), true};
    case StreamStatus::Phase::NotMjpeg:
        return {camera.answerType.empty() ? std::string("not MJPEG") : "not MJPEG (" + camera.answerType + ")", true};
    case StreamStatus::Phase::BadAnswer: return {"bad answer", true};
    case StreamStatus::Phase::NoPasswordSupport: return {"no password support", true};
    case StreamStatus::Phase::PasswordNeeded: return {"password needed", true};
    case StreamStatus::Phase::WrongPassword: return {"wrong password", true};
    case StreamStatus::Phase::AddressTooLong: return {"address too long", true};
    case StreamStatus::Phase::Lost: {
        if (camera.retryIn <= std::chrono::milliseconds(0))
            return {"lost, trying again", true};
        // Whole seconds, rounded up: the count reads 1 until the try begins.
        const auto seconds = (camera.retryIn.count() + 999) / 1000;
        return {"lost, again in " + std::to_string(seconds) + " s", true};
    }
    case StreamStatus::Phase::RtspStatus: return {"RTSP " + std::to_string(camera.rtspStatus), true};
    case StreamStatus::Phase::NoVideo: return {"no video", true};
    case StreamStatus::Phase::CodecNotSupported:
        return {"codec " + std::string(camera.codec.data()) + " not supported", true};
    case StreamStatus::Phase::Streaming: {
        if (camera.unrecognised)
            return {"unrecognised stream", true};
        if (camera.notShown)
            return {std::string("pictures not shown (") + StatusLine::NotShownWords(camera.notShownWhy) + ")", true};
        if (camera.stalled)
            return {"stalled", true};
        // Always a point: the rate must not follow the user's locale.
        char number[32];
        const auto done =
            std::to_chars(number, number + sizeof number, camera.picturesPerSecond, std::chars_format::fixed, 1);
        return {std::string(number, done.ptr) + " fps", false};
    }
    }
    // Any other phase is a way the camera failed.
    return {"failed", true};
}

}  // namespace

const char* StatusLine::FailureWords(ConnectFailure failure) {
    switch (failure) {
    case ConnectFailure::Refused: return "refused";
    case ConnectFailure::TimedOut: return "timed out";
    case ConnectFailure::NoSuchHost: return "no such host";
    case ConnectFailure::PortOutOfRange: return "port out of range";
    case ConnectFailure::Unreachable: return "unreachable";
    case ConnectFailure::None:
    case ConnectFailure::Other: break;
    }
    // None and Other share this general word, so the caller has some text to show for every value.
    return "failed";
}

const char* StatusLine::NotShownWords(StreamStatus::NotShownWhy why) {
    switch (why) {
    case StreamStatus::NotShownWhy::TooLarge: return "too large";
    case StreamStatus::NotShownWhy::NoMemory: return "no memory";
    case StreamStatus::NotShownWhy::ColourSpace: return "colour space";
    case StreamStatus::NotShownWhy::Undecodable: break;
    }
    return "cannot decode";
}

std::vector<TextRun> StatusLine::Runs(RobotDrive::LinkState robot, const StreamStatus::Reading& camera,
                                      ConnectFailure robotFailure) {
    const Words robotWords = RobotWords(robot, robotFailure);
    const Words cameraWords = CameraWords(camera);
    // The spaces that part the two links belong to the camera's run, so they take its alert state.
    return {{CString(FromUtf8("Robot: " + robotWords.text)), robotWords.alert},
            {CString(FromUtf8("   Camera: " + cameraWords.text)), cameraWords.alert}};
}

CString StatusLine::ToolTip(const LinkAddress& robot, const LinkAddress& camera, const std::optional<Failure>& last) {
    std::u16string text = u"Robot at " + AddressText(robot).str() + u"\nCamera at " + AddressText(camera).str();
    // The port is not marked in this address, since the reason after it can already say "port out
    // of range" and would repeat it.
    if (last)
        text += u"\nLast failure: " + FromUtf8(last->link) + u" at " + AddressText(last->address, false).str() + u": " +
                FromUtf8(FailureWords(last->why));
    return CString(std::move(text));
}
