#pragma once

#include "platform/cloud/CloudContainer.h"

namespace hourlet::platform::cloud {

// The container used while no backend is configured: there is no account, and its database
// refuses every request with notAuthenticated.
class NoAccountContainer : public CloudContainer {
    Q_OBJECT
public:
    using CloudContainer::CloudContainer;

    QCoro::Task<AccountStatus> accountStatus() override;
    std::optional<QString> accountIdentity() const override;
    std::shared_ptr<CloudDatabase> privateCloudDatabase() override;
};

} // namespace hourlet::platform::cloud
