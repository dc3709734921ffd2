#pragma once
// Where a camera's password lives between sessions: a store keyed by a camera address
// written without its password ("http://user@host/path"). The desktop's store is the
// freedesktop Secret Service (GNOME Keyring, KWallet, KeePassXC...) through libsecret,
// its items named by the console and the address; tests put a store of their own
// behind the same interface. No call shows, logs or writes a secret anywhere else.
//
// The calls are synchronous and made on the user-interface thread: a lookup at a
// camera's start, a save at "Set Robot" OK.

#include <string>

class SecretStore {
public:
    enum class Result { Done, NotFound, NoStore };

    virtual ~SecretStore() = default;
    // Keeps secret under key, in place of what it held.
    virtual Result Save(const std::string& key, const std::string& secret) = 0;
    // The secret kept under key; NotFound when there is none.
    virtual Result Load(const std::string& key, std::string* secret) = 0;
    // Done also when nothing was kept under key.
    virtual Result Forget(const std::string& key) = 0;
};

// The desktop's store, one for the program. NoStore for every call without a session
// bus, without a Secret Service on it, or with a store the user will not unlock.
SecretStore& DesktopSecretStore();

// Overwrites a secret's bytes before its string lets them go.
void WipeSecret(std::string& secret);
