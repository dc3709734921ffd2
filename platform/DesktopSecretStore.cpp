// The desktop's secret store through libsecret's simple password calls. Each item has
// two attributes: the program's name and the camera address without its password.
#include "platform/SecretStore.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr char ApplicationName[] = "trundelgui";

const SecretSchema* CameraSchema() {
    static const SecretSchema schema = [] {
        SecretSchema made;
        std::memset(&made, 0, sizeof made);
        made.name = "org.trundel.CameraPassword";
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0] = {"application", SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[1] = {"url", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return &schema;
}

// Without a session bus address GDBus would try to start a bus of its own (through the
// X server): a console with no session has no store instead.
bool SessionBusNamed() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return address != nullptr && address[0] != '\0';
}

class LibsecretStore : public SecretStore {
public:
    Result Save(const std::string& key, const std::string& secret) override {
        if (!SessionBusNamed())
            return Result::NoStore;
        GError* error = nullptr;
        const std::string label = "trundelgui camera " + key;
        const gboolean stored =
            secret_password_store_sync(CameraSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                       nullptr, &error, "application", ApplicationName, "url", key.c_str(), nullptr);
        return Finish(error, stored ? Result::Done : Result::NoStore);
    }

    Result Load(const std::string& key, std::string* secret) override {
        if (!SessionBusNamed())
            return Result::NoStore;
        GError* error = nullptr;
        gchar* found = secret_password_lookup_sync(CameraSchema(), nullptr, &error, "application", ApplicationName,
                                                   "url", key.c_str(), nullptr);
        if (found != nullptr) {
            secret->assign(found);
            secret_password_free(found);  // wipes the bytes first
        }
        return Finish(error, found != nullptr ? Result::Done : Result::NotFound);
    }

    Result Forget(const std::string& key) override {
        if (!SessionBusNamed())
            return Result::NoStore;
        GError* error = nullptr;
        // False also when there was nothing to remove, which is done as well.
        secret_password_clear_sync(CameraSchema(), nullptr, &error, "application", ApplicationName, "url", key.c_str(),
                                   nullptr);
        return Finish(error, Result::Done);
    }

private:
    // Any error of the bus or the service (none there, locked, a prompt dismissed) is
    // no store; its message may name the item, never the secret, and is not shown.
    static Result Finish(GError* error, Result otherwise) {
        if (error == nullptr)
            return otherwise;
        g_error_free(error);
        return Result::NoStore;
    }
};

}  // namespace

SecretStore& DesktopSecretStore() {
    static LibsecretStore store;
    return store;
}

void WipeSecret(std::string& secret) {
    // Through a volatile pointer, so the stores are not left out as dead.
    volatile char* bytes = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i)
        bytes[i] = '\0';
    secret.clear();
}
