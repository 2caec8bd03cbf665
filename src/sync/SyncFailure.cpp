#include "sync/SyncFailure.h"

namespace hourlet::sync {

using platform::cloud::CloudError;

SyncFailure::SyncFailure(CloudError::Code code, QString description) : Error(std::move(description)), m_code(code) {}

std::optional<SyncFailure> SyncFailure::from(const CloudError& error)
{
    const QString kept = QStringLiteral(" Your changes are kept and are sent once it works again.");
    switch (error.code()) {
    case CloudError::Code::notAuthenticated:
        return SyncFailure(error.code(), QStringLiteral("Sync stopped: the WebDAV server refused the account's user "
                                                        "name or password.") + kept);
    case CloudError::Code::quotaExceeded:
        return SyncFailure(error.code(), QStringLiteral("Sync stopped: the WebDAV server has no space left.") + kept);
    case CloudError::Code::serverNotSupported:
        return SyncFailure(error.code(), QStringLiteral("Sync stopped. ") + error.description() + kept);
    default:
        return std::nullopt;
    }
}

} // namespace hourlet::sync
