#include "camera/UrlLogin.h"

namespace {

// Where the login of a URL lies: [begin, at) before the '@', or begin == at for none.
struct LoginPlace {
    std::size_t begin = 0;
    std::size_t at = 0;
    bool found = false;
};

LoginPlace FindLogin(std::string_view url) {
    LoginPlace place;
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return place;
    place.begin = scheme + 3;
    const std::size_t end = url.find_first_of("/?#", place.begin);
    const std::string_view authority = url.substr(place.begin, end == std::string_view::npos ? end : end - place.begin);
    // The last '@': a password typed with an '@' in it still leaves the host behind it.
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos)
        return place;
    place.at = place.begin + at;
    place.found = true;
    return place;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string Decoded(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int high = text[i] == '%' && i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
        const int low = high >= 0 ? HexValue(text[i + 2]) : -1;
        if (low >= 0) {
            decoded += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

}  // namespace

UrlLogin SplitLogin(std::string_view url) {
    UrlLogin login;
    const LoginPlace place = FindLogin(url);
    login.address.assign(url);
    if (!place.found)
        return login;
    login.hasUser = true;
    const std::string_view text = url.substr(place.begin, place.at - place.begin);
    const std::size_t colon = text.find(':');
    login.user = Decoded(text.substr(0, colon));
    if (colon == std::string_view::npos)
        return login;
    login.hasPassword = true;
    login.password = Decoded(text.substr(colon + 1));
    login.address = std::string(url.substr(0, place.begin + colon)) + std::string(url.substr(place.at));
    return login;
}

std::string WithoutLogin(std::string_view url) {
    const LoginPlace place = FindLogin(url);
    if (!place.found)
        return std::string(url);
    return std::string(url.substr(0, place.begin)) + std::string(url.substr(place.at + 1));
}

std::string MaskedPassword(std::string_view url, std::string_view mask) {
    const LoginPlace place = FindLogin(url);
    if (!place.found)
        return std::string(url);
    const std::string_view text = url.substr(place.begin, place.at - place.begin);
    const std::size_t colon = text.find(':');
    const std::size_t userEnd = place.begin + (colon == std::string_view::npos ? text.size() : colon);
    return std::string(url.substr(0, userEnd)) + ":" + std::string(mask) + std::string(url.substr(place.at));
}
