#include "camera/CameraClient.h"

#include "platform/CString.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <strings.h>

CameraClient::CameraClient() {
    outlet.output = &realOutput;
    outlet.status = &status;
    outlet.stage = &stage;
}

CameraClient::~CameraClient() {
    dcs.End();
    http.End();
    rtsp.End();
}

bool CameraClient::IsUrl(const char* text) { return text != nullptr && strncasecmp(text, "http://", 7) == 0; }

void CameraClient::AttachWindow(HWND, HDC dc) { outlet.windowDc = dc; }

void CameraClient::SetHost(const char16_t* text) {
    std::string bytes = text != nullptr ? ToUtf8(text) : std::string();
    // Blanks around a URL are no part of it (a pasted URL often brings one); the host
    // text of the DCS900 road is kept as it is.
    const std::size_t first = bytes.find_first_not_of(" \t");
    if (first != std::string::npos && (IsUrl(bytes.c_str() + first) || IsRtspUrl(bytes.c_str() + first))) {
        bytes.erase(0, first);
        bytes.erase(bytes.find_last_not_of(" \t") + 1);
    }
    // A URL is kept whole; the host text of the DCS900 road keeps its 30-byte cut.
    const bool url = IsUrl(bytes.c_str()) || IsRtspUrl(bytes.c_str());
    const std::size_t limit = url ? UrlBytes : HostBytes;
    // A cut URL would ask for another address: it is refused at Start instead.
    urlTooLong = url && bytes.size() > limit;
    std::size_t length = std::min<std::size_t>(bytes.size(), limit);
    // Back off to the start of a character that the limit would cut in two.
    while (length > 0 && length < bytes.size() && (static_cast<unsigned char>(bytes[length]) & 0xC0) == 0x80)
        --length;
    std::memcpy(hostText, bytes.data(), length);
    hostText[length] = '\0';
}

void CameraClient::SetPort(std::int32_t newPort) { port = newPort; }

void CameraClient::SetFrameOutput(FrameOutput* newOutput) {
    outlet.output = newOutput != nullptr ? newOutput : &realOutput;
}

void CameraClient::SetPictureListener(PictureListener* listener) { outlet.listener = listener; }

void CameraClient::SetSecrets(SessionSecrets* secrets) {
    http.SetSecrets(secrets);
    rtsp.SetSecrets(secrets);
}

int CameraClient::Start() {
    if (dcs.Busy() || http.Busy() || rtsp.Busy())
        return 0;
    started = IsUrl(hostText)       ? static_cast<CameraSource*>(&http)
              : IsRtspUrl(hostText) ? static_cast<CameraSource*>(&rtsp)
                                    : &dcs;
    if (started != &dcs && urlTooLong) {
        status.AnswerRefused(StreamStatus::Phase::AddressTooLong);
        return 0;
    }
    return started->Start(hostText, port);
}

void CameraClient::Stop() {
    started->Stop();
    status.Stopped();
}
