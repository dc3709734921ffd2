#include "platform/SessionSecrets.h"

SessionSecrets::~SessionSecrets() {
    for (auto& [key, secret] : sessionOnly)
        WipeSecret(secret);
}

bool SessionSecrets::Keep(const std::string& key, const std::string& secret) {
    if (lasting->Save(key, secret) == SecretStore::Result::Done) {
        // This session's copy would hide the lasting one.
        const auto found = sessionOnly.find(key);
        if (found != sessionOnly.end()) {
            WipeSecret(found->second);
            sessionOnly.erase(found);
        }
        return true;
    }
    auto& kept = sessionOnly[key];
    WipeSecret(kept);
    kept = secret;
    notKept = true;
    return false;
}

std::optional<std::string> SessionSecrets::Find(const std::string& key) {
    const auto found = sessionOnly.find(key);
    if (found != sessionOnly.end())
        return found->second;
    std::string secret;
    if (lasting->Load(key, &secret) == SecretStore::Result::Done)
        return secret;
    return std::nullopt;
}

void SessionSecrets::Forget(const std::string& key) {
    const auto found = sessionOnly.find(key);
    if (found != sessionOnly.end()) {
        WipeSecret(found->second);
        sessionOnly.erase(found);
    }
    lasting->Forget(key);
}

bool SessionSecrets::TakeNotKeptNotice() {
    if (!notKept || noticeGiven)
        return false;
    noticeGiven = true;
    return true;
}

void SessionSecrets::UseLastingStore(SecretStore& store) {
    for (auto& [key, secret] : sessionOnly)
        WipeSecret(secret);
    sessionOnly.clear();
    lasting = &store;
}
