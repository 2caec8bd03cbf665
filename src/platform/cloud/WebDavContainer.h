#pragma once

#include "platform/cloud/CloudAccount.h"
#include "platform/cloud/CloudContainer.h"

#include <memory>

namespace hourlet::platform::cloud {

// A container on the user's WebDAV server: a collection named after the container identifier
// under the account's base URL. Its account is the CloudAccount; a database handed out stays
// bound to the account that was signed in when it was made, and refuses requests
// (notAuthenticated) once another account or none is signed in.
class WebDavContainer final : public CloudContainer {
    Q_OBJECT
public:
    WebDavContainer(QString containerIdentifier, std::shared_ptr<CloudAccount> account,
                    QObject* parent = nullptr);

    QCoro::Task<AccountStatus> accountStatus() override;
    std::optional<QString> accountIdentity() const override;
    std::shared_ptr<CloudDatabase> privateCloudDatabase() override;

    // The lookup that the program installs with CloudContainerFactory::setFunction: one
    // container per identifier, all on the account of the file at accountFilePath.
    static CloudContainerFactory::Function factory(
        QString accountFilePath = CloudAccountFile::defaultPath(),
        std::shared_ptr<CloudAccountSecretStore> secrets = CloudAccountSecretStore::secretService());

private:
    std::shared_ptr<CloudAccount> m_account;
};

} // namespace hourlet::platform::cloud
