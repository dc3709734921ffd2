#pragma once
// A real secret store of the tests' own: a private session bus (dbus-run-session) with
// GNOME Keyring's Secret Service on it, its keyring unlocked, in a temporary folder.
// Started once per test program at the first Shared() and pointed at through
// DBUS_SESSION_BUS_ADDRESS from then on; ended when the program exits. The user's own
// bus and keyring are never reached: the tests' main unsets the address first.

#include <string>

class PrivateSecretService {
public:
    // The program's one service; Ready() false (with Why()) where it cannot start.
    static PrivateSecretService& Shared();
    bool Ready() const { return why.empty(); }
    const std::string& Why() const { return why; }
    // The keyring's folder, whose files hold the stored items.
    const std::string& KeyringFolder() const { return keyrings; }
    // What secret-tool finds for this camera address, or nothing.
    std::string Lookup(const std::string& url) const;

    PrivateSecretService(const PrivateSecretService&) = delete;
    PrivateSecretService& operator=(const PrivateSecretService&) = delete;
    ~PrivateSecretService();

private:
    PrivateSecretService();
    std::string why;
    std::string folder;
    std::string keyrings;
    int runner = -1;  // the dbus-run-session process
    int holder = -1;  // the shell that keeps the session open
};
