/*
 * Connects the WebDAV backend to the generic container interface. Each container wraps a shared
 * CloudAccount and hands out databases whose endpoint provider checks, on every request, that the
 * identity bound at creation is still the one signed in. The factory makes one account per factory
 * on first lookup, and reuses a container for an identifier while it is still alive.
 */
#include "platform/cloud/WebDavContainer.h"

#include "platform/cloud/WebDavDatabase.h"

#include <QHash>

namespace hourlet::platform::cloud {

WebDavContainer::WebDavContainer(QString containerIdentifier, std::shared_ptr<CloudAccount> account,
                                 QObject* parent)
    : CloudContainer(std::move(containerIdentifier), parent), m_account(std::move(account))
{
    // Every identity change of the account is passed on as accountChanged.
    connect(m_account.get(), &CloudAccount::identityChanged, this, &CloudContainer::accountChanged);
}

QCoro::Task<AccountStatus> WebDavContainer::accountStatus()
{
    // A copy held in the coroutine keeps the account alive until the status is known, even if the
    // container goes first.
    const std::shared_ptr<CloudAccount> account = m_account;
    QCoro::Task<AccountStatus> checking = account->status();
    co_return co_await std::move(checking);
}

std::optional<QString> WebDavContainer::accountIdentity() const
{
    return m_account->identity();
}

std::shared_ptr<CloudDatabase> WebDavContainer::privateCloudDatabase()
{
    // The database keeps the account: it may outlive the container it came from.
    const std::shared_ptr<CloudAccount> account = m_account;
    // Empty: no account was signed in.
    const QString boundIdentity = m_account->identity().value_or(QString());
    const QString container = containerIdentifier();
    // Runs for each database request. It throws notAuthenticated when no identity was bound, when
    // the account's identity differs from the bound one, or when the opened session belongs to
    // another identity. Otherwise it gives the container's collection URL under the session's base
    // URL, with the session's client.
    auto endpoint = [account, boundIdentity, container]() -> QCoro::Task<WebDavEndpoint> {
        // Copies: the database, which holds this lambda, may be dropped while the task waits.
        const std::shared_ptr<CloudAccount> signedIn = account;
        const QString bound = boundIdentity;
        const QString collection = container;
        if (bound.isEmpty() || signedIn->identity() != bound) {
            throw CloudError(CloudError::Code::notAuthenticated,
                             QStringLiteral("The cloud account this database belongs to is no "
                                            "longer signed in."));
        }
        QCoro::Task<CloudAccountSession> opening = signedIn->session();
        const CloudAccountSession session = co_await std::move(opening);
        if (session.identity != bound) {
            throw CloudError(CloudError::Code::notAuthenticated,
                             QStringLiteral("Another cloud account is signed in."));
        }
        co_return WebDavEndpoint{davChildUrl(session.baseUrl, collection, true), session.client};
    };
    return std::make_shared<WebDavDatabase>(std::move(endpoint));
}

CloudContainerFactory::Function WebDavContainer::factory(
    QString accountFilePath, std::shared_ptr<CloudAccountSecretStore> secrets)
{
    struct Shared {
        QString accountFilePath;
        std::shared_ptr<CloudAccountSecretStore> secrets;
        std::shared_ptr<CloudAccount> account;
        QHash<QString, std::weak_ptr<WebDavContainer>> containers;
    };
    // Shared by every copy of the returned function. The account is made on the first lookup, not
    // when the factory is built.
    auto shared = std::make_shared<Shared>(Shared{std::move(accountFilePath), std::move(secrets), {}, {}});
    return [shared](const QString& identifier) -> std::shared_ptr<CloudContainer> {
        // Weak pointers: a container no user holds any more is made anew on the next lookup, on
        // the same account.
        if (auto existing = shared->containers.value(identifier).lock())
            return existing;
        if (!shared->account)
            shared->account = std::make_shared<CloudAccount>(shared->accountFilePath, shared->secrets);
        auto container = std::make_shared<WebDavContainer>(identifier, shared->account);
        shared->containers.insert(identifier, container);
        return container;
    };
}

} // namespace hourlet::platform::cloud
