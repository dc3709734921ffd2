#pragma once
// The login a camera URL may carry ("scheme://user:password@host..."), taken apart as
// text: the rest of the URL stays as it was written. The URL without its password
// ("http://user@host/path") is what the settings file holds, what the screen shows and
// the key under which the secret store keeps the password; the user and the password
// are percent-decoded for the camera's challenge. Every URL road reads its login here.

#include <string>
#include <string_view>

struct UrlLogin {
    // The URL as written, with ":password" taken out of its login.
    std::string address;
    std::string user;
    std::string password;
    bool hasUser = false;  // a login of any kind ("user@", ":secret@" too)
    bool hasPassword = false;
};

UrlLogin SplitLogin(std::string_view url);

// The URL with no login at all, for a request line.
std::string WithoutLogin(std::string_view url);

// The URL with its password (written or not) shown as mask: "http://user:••••@host/";
// a URL with no login is given as it is.
std::string MaskedPassword(std::string_view url, std::string_view mask);
