// Camera passwords in a real Secret Service (GNOME Keyring on a private bus), and the
// session's own keeping where there is no store.
#include "platform/SecretStore.h"
#include "platform/SessionSecrets.h"
#include "tests/support/SecretServiceFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Runs with no session bus named, as a console without a desktop session does.
class NoSessionBus {
public:
    NoSessionBus() {
        if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            saved = address;
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    ~NoSessionBus() {
        if (saved)
            setenv("DBUS_SESSION_BUS_ADDRESS", saved->c_str(), 1);
    }

private:
    std::optional<std::string> saved;
};

TEST(DesktopSecretStore, KeepsReplacesAndForgetsByTheAddress) {
    const PrivateSecretService& service = PrivateSecretService::Shared();
    if (!service.Ready())
        GTEST_SKIP() << service.Why();
    SecretStore& store = DesktopSecretStore();
    const std::string key = "http://admin@127.0.0.1:8080/stream";
    const std::string other = "http://admin@127.0.0.1:8081/stream";
    ASSERT_EQ(store.Save(key, "first s3cret"), SecretStore::Result::Done);
    ASSERT_EQ(store.Save(key, "second s3cret"), SecretStore::Result::Done);
    std::string found;
    ASSERT_EQ(store.Load(key, &found), SecretStore::Result::Done);
    EXPECT_EQ(found, "second s3cret");
    EXPECT_EQ(service.Lookup(key), "second s3cret") << "under the program's name and the address";
    EXPECT_EQ(store.Load(other, &found), SecretStore::Result::NotFound);

    EXPECT_EQ(store.Forget(key), SecretStore::Result::Done);
    EXPECT_EQ(store.Load(key, &found), SecretStore::Result::NotFound);
    EXPECT_EQ(store.Forget(key), SecretStore::Result::Done) << "nothing left to forget is no failure";
}

TEST(SessionSecrets, WithoutAStoreKeepsForTheSessionAndSaysSoOnce) {
    const NoSessionBus noBus;
    SessionSecrets secrets(DesktopSecretStore());
    EXPECT_FALSE(secrets.TakeNotKeptNotice()) << "nothing failed yet";
    EXPECT_FALSE(secrets.Keep("http://u@h/a", "pw-a"));
    EXPECT_FALSE(secrets.Keep("http://u@h/b", "pw-b"));
    EXPECT_TRUE(secrets.TakeNotKeptNotice());
    EXPECT_FALSE(secrets.TakeNotKeptNotice()) << "said once";
    EXPECT_EQ(secrets.Find("http://u@h/a"), "pw-a");
    EXPECT_EQ(secrets.Find("http://u@h/b"), "pw-b");
    secrets.Forget("http://u@h/a");
    EXPECT_EQ(secrets.Find("http://u@h/a"), std::nullopt);
    EXPECT_EQ(secrets.Find("http://u@h/c"), std::nullopt);
}

TEST(SessionSecrets, WithAStoreKeepsItThereAndNotInTheSession) {
    const PrivateSecretService& service = PrivateSecretService::Shared();
    if (!service.Ready())
        GTEST_SKIP() << service.Why();
    const std::string key = "http://viewer@127.0.0.1:9000/";
    {
        SessionSecrets secrets(DesktopSecretStore());
        EXPECT_TRUE(secrets.Keep(key, "kept"));
        EXPECT_FALSE(secrets.TakeNotKeptNotice());
    }
    // A later session finds it in the store alone.
    SessionSecrets later(DesktopSecretStore());
    EXPECT_EQ(later.Find(key), "kept");
    later.Forget(key);
    EXPECT_EQ(service.Lookup(key), "");
    EXPECT_EQ(later.Find(key), std::nullopt);
}

}  // namespace
