#include "app/CameraPasswordField.h"

#include "camera/CameraClient.h"
#include "camera/UrlLogin.h"

#include <optional>
#include <string>

SessionSecrets& CameraSecrets() {
    static SessionSecrets secrets(DesktopSecretStore());
    return secrets;
}

namespace camera_password {

namespace {

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos || !CameraClient::IsUrl(text.c_str() + first))
        return text;
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The password that goes with the text in use: written in it, else kept for it.
std::optional<std::string> PasswordOf(const UrlLogin& login, SessionSecrets& secrets) {
    if (login.hasPassword)
        return login.password;
    if (!login.hasUser)
        return std::nullopt;
    return secrets.Find(login.address);
}

}  // namespace

CString Shown(const CString& inUse, SessionSecrets& secrets) {
    const std::string text = Trimmed(ToUtf8(inUse.str()));
    if (!CameraClient::IsUrl(text.c_str()))
        return inUse;
    const UrlLogin login = SplitLogin(text);
    std::optional<std::string> password = PasswordOf(login, secrets);
    if (!password)
        return CString(FromUtf8(login.address));
    WipeSecret(*password);
    return CString(FromUtf8(MaskedPassword(login.address, ToUtf8(Mask))));
}

CString Confirmed(const CString& inUse, const CString& typed, SessionSecrets& secrets) {
    const std::string before = Trimmed(ToUtf8(inUse.str()));
    const UrlLogin old = CameraClient::IsUrl(before.c_str()) ? SplitLogin(before) : UrlLogin{};
    const std::string text = Trimmed(ToUtf8(typed.str()));
    const UrlLogin now = CameraClient::IsUrl(text.c_str()) ? SplitLogin(text) : UrlLogin{};

    const bool keepsMask = now.hasPassword && now.password == ToUtf8(Mask);
    std::optional<std::string> kept = old.hasUser && keepsMask ? PasswordOf(old, secrets) : std::nullopt;
    // The old address's password goes unless it stays where it is, untouched.
    if (old.hasUser && !(keepsMask && kept && now.address == old.address && !old.hasPassword))
        secrets.Forget(old.address);
    if (!CameraClient::IsUrl(text.c_str()))
        return CString(FromUtf8(text));
    if (keepsMask && kept)
        secrets.Keep(now.address, *kept);  // moved from the settings file, or with the URL
    else if (now.hasPassword && !keepsMask)
        secrets.Keep(now.address, now.password);
    else if (now.hasUser)
        secrets.Forget(now.address);  // the user took the password out
    if (kept)
        WipeSecret(*kept);
    return CString(FromUtf8(now.address));
}

}  // namespace camera_password
