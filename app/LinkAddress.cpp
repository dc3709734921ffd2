#include "app/LinkAddress.h"

#include "camera/UrlLogin.h"
#include "platform/ConnectFailure.h"

#include <string>

namespace {

bool StartsWith(const std::u16string& host, std::u16string_view scheme) {
    if (host.size() < scheme.size())
        return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        const char16_t c = host[i] >= u'A' && host[i] <= u'Z' ? static_cast<char16_t>(host[i] - u'A' + u'a') : host[i];
        if (c != scheme[i])
            return false;
    }
    return true;
}

bool IsUrl(const std::u16string& host) { return StartsWith(host, u"http://") || StartsWith(host, u"rtsp://"); }

// The URL with a password it carries shown as dots; as it is without one.
std::string MaskedPasswordIfAny(const std::string& url) {
    return SplitLogin(url).hasPassword ? MaskedPassword(url, "\u2022\u2022\u2022\u2022") : url;
}

}  // namespace

CString AddressText(const LinkAddress& address, bool markPort) {
    if (StartsWith(address.host.str(), u"rtsp://")) {
        // A password the URL carries is never shown.
        const std::string url = ToUtf8(address.host.str());
        return CString(FromUtf8(MaskedPasswordIfAny(url)));
    }
    if (IsUrl(address.host.str()))
        return address.host;
    std::u16string text = address.host.str() + u":" + FromUtf8(std::to_string(address.port));
    if (markPort && !PortInRange(address.port))
        text += u" (port out of range)";
    return CString(std::move(text));
}
