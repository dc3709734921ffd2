#pragma once
// The camera passwords of this session, over a lasting store: a password is saved to
// the lasting store when it can be, and otherwise kept in memory for this session only
// (nothing is written in the clear instead). Lookups see this session's passwords
// first. Every URL camera road finds its password here by the address without it.

#include "platform/SecretStore.h"

#include <map>
#include <optional>
#include <string>

class SessionSecrets {
public:
    explicit SessionSecrets(SecretStore& lasting) : lasting(&lasting) {}
    SessionSecrets(const SessionSecrets&) = delete;
    SessionSecrets& operator=(const SessionSecrets&) = delete;
    ~SessionSecrets();

    // True when the lasting store keeps it; false when only this session does.
    bool Keep(const std::string& key, const std::string& secret);
    std::optional<std::string> Find(const std::string& key);
    void Forget(const std::string& key);
    // True the first time a password was kept for this session only, then false: the
    // console says `password not kept` once.
    bool TakeNotKeptNotice();

    // For tests: another lasting store (the session's own are dropped).
    void UseLastingStore(SecretStore& store);

private:
    SecretStore* lasting;
    std::map<std::string, std::string> sessionOnly;
    bool notKept = false;
    bool noticeGiven = false;
};
