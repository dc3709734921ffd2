#pragma once
// A secret store of a test's own, in memory: what the console would keep in the
// desktop's store, where the test can read it back.

#include "platform/SecretStore.h"

#include <map>
#include <string>

struct MemorySecretStore : SecretStore {
    Result Save(const std::string& key, const std::string& secret) override {
        kept[key] = secret;
        return Result::Done;
    }
    Result Load(const std::string& key, std::string* secret) override {
        const auto found = kept.find(key);
        if (found == kept.end())
            return Result::NotFound;
        *secret = found->second;
        return Result::Done;
    }
    Result Forget(const std::string& key) override {
        kept.erase(key);
        return Result::Done;
    }
    std::map<std::string, std::string> kept;
};
