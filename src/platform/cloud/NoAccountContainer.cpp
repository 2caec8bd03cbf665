/*
 * Acts as the container while no account exists. Its status is always noAccount, its identity is
 * none, and the four database requests it overrides fail with notAuthenticated.
 */
#include "platform/cloud/NoAccountContainer.h"

namespace hourlet::platform::cloud {

namespace {

CloudError notSignedIn()
{
    return CloudError(CloudError::Code::notAuthenticated, QStringLiteral("No cloud account is set up."));
}

class NoAccountDatabase : public CloudDatabase {
public:
    // The unreachable co_return makes each method a coroutine, so the error travels in the task
    // and is raised where the task is awaited.
    QCoro::Task<RecordZone> saveZone(RecordZone) override { throw notSignedIn(); co_return {}; }
    QCoro::Task<QList<ZoneID>> fetchAllZoneIDs() override { throw notSignedIn(); co_return {}; }
    QCoro::Task<ModifyRecordsResult> modifyRecords(QList<Record>, QList<RecordID>) override
    {
        throw notSignedIn();
        co_return {};
    }
    QCoro::Task<ZoneChanges> fetchZoneChanges(ZoneID, QByteArray) override
    {
        throw notSignedIn();
        co_return {};
    }
};

} // namespace

QCoro::Task<AccountStatus> NoAccountContainer::accountStatus()
{
    co_return AccountStatus::noAccount;
}

std::optional<QString> NoAccountContainer::accountIdentity() const
{
    return std::nullopt;
}

std::shared_ptr<CloudDatabase> NoAccountContainer::privateCloudDatabase()
{
    // Makes a new database on each call; checkServer keeps the base default and succeeds.
    return std::make_shared<NoAccountDatabase>();
}

} // namespace hourlet::platform::cloud
