#include "platform/linux/secret_credential_store.h"

#include <libsecret/secret.h>

#include "core/utf8.h"
#include "platform/registry.h"

namespace platform::linux_desktop {
namespace {

const SecretSchema* credential_schema() {
    static const SecretSchema schema = {
        "com.fenmarch.trellion.Credential",
        SECRET_SCHEMA_NONE,
        {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

std::string take_message(GError* error) {
    std::string text = error && error->message ? error->message : "unknown error";
    if (error)
        g_error_free(error);
    return text;
}

class SecretCredentialStore final : public CredentialStore {
public:
    core::Result<std::optional<std::string>> read(const std::string& target) override {
        GError* error = nullptr;
        SecretValue* value = secret_password_lookup_binary_sync(credential_schema(), nullptr, &error,
                                                                "target", target.c_str(), nullptr);
        if (error)
            return core::fail("Secret Service lookup failed: " + take_message(error));
        if (!value)
            return std::optional<std::string>();
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        std::string text = core::to_valid_utf8(std::string_view(bytes, length));
        secret_value_unref(value);
        return std::optional<std::string>(std::move(text));
    }

    core::Result<void> write(const std::string& target, const std::string& secret) override {
        GError* error = nullptr;
        SecretValue* value =
            secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "application/octet-stream");
        const std::string label = "Trellion (" + target + ")";
        const gboolean stored =
            secret_password_store_binary_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                              value, nullptr, &error, "target", target.c_str(), nullptr);
        secret_value_unref(value);
        if (!stored || error)
            return core::fail("Secret Service store failed: " + take_message(error));
        return {};
    }

    core::Result<void> remove(const std::string& target) override {
        GError* error = nullptr;
        (void)secret_password_clear_sync(credential_schema(), nullptr, &error, "target", target.c_str(),
                                         nullptr);
        if (error)
            return core::fail("Secret Service clear failed: " + take_message(error));
        return {};
    }
};

const InstallerRegistration kInstall([](shell::App& app) {
    app.manage<CredentialStoreState>(CredentialStoreState{make_secret_credential_store()});
});

}  // namespace

std::shared_ptr<CredentialStore> make_secret_credential_store() {
    return std::make_shared<SecretCredentialStore>();
}

}  // namespace platform::linux_desktop
