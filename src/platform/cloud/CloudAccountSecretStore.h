#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace hourlet::platform::cloud {

// Where the account's password comes from: the desktop's Secret Service. Tests put their own
// in its place so that no test reaches the user's keyring.
class CloudAccountSecretStore {
public:
    struct Lookup {
        // A Secret Service answered (whether or not it knew the password).
        bool serviceReachable = false;
        std::optional<QString> password;
    };

    virtual ~CloudAccountSecretStore() = default;

    // May block (a locked keyring asks the user): callers run it off the main thread.
    virtual Lookup lookupPassword(const QString& url, const QString& user) = 0;

    // The Secret Service of the session, through libsecret. The item is found by the
    // attributes service "hourlet-webdav", url (as written in the account file) and user:
    //   secret-tool store --label="Hourlet WebDAV" service hourlet-webdav url <url> user <user>
    static std::shared_ptr<CloudAccountSecretStore> secretService();
};

} // namespace hourlet::platform::cloud
