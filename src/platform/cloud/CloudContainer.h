#pragma once

#include "platform/cloud/AccountStatus.h"
#include "platform/cloud/CloudDatabase.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace hourlet::platform::cloud {

// A cloud container: the user's account with one service, and the private database the
// program keeps there. Lives on the main thread.
class CloudContainer : public QObject {
    Q_OBJECT
public:
    explicit CloudContainer(QString containerIdentifier, QObject* parent = nullptr);
    ~CloudContainer() override;

    const QString& containerIdentifier() const { return m_containerIdentifier; }

    // Whether an account can be used now, from what this machine knows of it: the check never
    // waits for a server, whose answers show in the database's requests instead. Throws (a
    // CloudError or another hourlet::Error) when the check itself fails.
    virtual QCoro::Task<AccountStatus> accountStatus() = 0;

    // A stable text naming the signed-in account (for instance server address plus user), or
    // none when no account is configured. A different text means another account.
    virtual std::optional<QString> accountIdentity() const = 0;

    // The signed-in user's private database of this container. Requests made while no
    // account is signed in fail with notAuthenticated.
    virtual std::shared_ptr<CloudDatabase> privateCloudDatabase() = 0;

signals:
    // The account may have changed (signed in, out or switched): read accountIdentity() anew.
    void accountChanged();

private:
    QString m_containerIdentifier;
};

// Finds the container for an identifier. Without an installed function it is the user's WebDAV
// account (the account file and the Secret Service); tests install their own function.
class CloudContainerFactory {
public:
    using Function = std::function<std::shared_ptr<CloudContainer>(const QString& identifier)>;

    static std::shared_ptr<CloudContainer> container(const QString& identifier);

    // Replaces the lookup; an empty function restores the default. Returns the one replaced.
    static Function setFunction(Function function);
};

// Installs a lookup for the length of a scope (tests).
class ScopedCloudContainerFactory {
public:
    explicit ScopedCloudContainerFactory(CloudContainerFactory::Function function);
    ~ScopedCloudContainerFactory();
    ScopedCloudContainerFactory(const ScopedCloudContainerFactory&) = delete;
    ScopedCloudContainerFactory& operator=(const ScopedCloudContainerFactory&) = delete;

private:
    CloudContainerFactory::Function m_previous;
};

} // namespace hourlet::platform::cloud
