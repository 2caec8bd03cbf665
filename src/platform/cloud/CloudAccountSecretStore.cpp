#include "CloudAccountSecretStore.h"

#include "platform/Logging.h"

// libsecret's headers use "signals" as an identifier, which Qt defines as a macro.
#undef signals
#include <libsecret/secret.h>

namespace hourlet::platform::cloud {

namespace {

const SecretSchema* accountSchema()
{
    // DONT_MATCH_NAME: items stored by secret-tool carry the generic schema name, and must
    // still be found by their attributes.
    static const SecretSchema schema = {
        "com.dayslab.Hourlet.WebDav",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"url", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

class LibsecretStore final : public CloudAccountSecretStore {
public:
    Lookup lookupPassword(const QString& url, const QString& user) override
    {
        GError* error = nullptr;
        const QByteArray urlText = url.toUtf8();
        const QByteArray userText = user.toUtf8();
        gchar* secret = secret_password_lookup_sync(accountSchema(), nullptr, &error,
                                                    "service", "hourlet-webdav",
                                                    "url", urlText.constData(),
                                                    "user", userText.constData(),
                                                    nullptr);
        Lookup lookup;
        if (error) {
            // No session bus or no Secret Service on it.
            qCInfo(lcSync, "No Secret Service: %s", error->message);
            g_error_free(error);
            return lookup;
        }
        lookup.serviceReachable = true;
        if (secret) {
            lookup.password = QString::fromUtf8(secret);
            secret_password_free(secret); // wipes the memory
        }
        return lookup;
    }
};

} // namespace

std::shared_ptr<CloudAccountSecretStore> CloudAccountSecretStore::secretService()
{
    return std::make_shared<LibsecretStore>();
}

} // namespace hourlet::platform::cloud
