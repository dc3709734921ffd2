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

}  // namespace

CString AddressText(const LinkAddress& address, bool markPort) {
    // A URL as it stands, but never a password it carries (whatever its scheme).
    const std::u16string host = FromUtf8(SplitLogin(ToUtf8(address.host.str())).address);
    if (IsUrl(host))
        return CString(host);
    std::u16string text = host + u":" + FromUtf8(std::to_string(address.port));
    if (markPort && !PortInRange(address.port))
        text += u" (port out of range)";
    return CString(std::move(text));
}
