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
    const std::string bytes = text != nullptr ? ToUtf8(text) : std::string();
    // A URL is kept whole; the host text of the DCS900 road keeps its 30-byte cut.
    const std::size_t limit = IsUrl(bytes.c_str()) || IsRtspUrl(bytes.c_str()) ? UrlBytes : HostBytes;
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

int CameraClient::Start() {
    if (dcs.Busy() || http.Busy() || rtsp.Busy())
        return 0;
    started = IsUrl(hostText)       ? static_cast<CameraSource*>(&http)
              : IsRtspUrl(hostText) ? static_cast<CameraSource*>(&rtsp)
                                    : &dcs;
    return started->Start(hostText, port);
}

void CameraClient::Stop() {
    started->Stop();
    status.Stopped();
}
