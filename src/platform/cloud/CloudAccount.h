#pragma once

#include "platform/cloud/AccountStatus.h"
#include "platform/cloud/CloudAccountFile.h"
#include "platform/cloud/CloudAccountSecretStore.h"
#include "platform/cloud/WebDavClient.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace hourlet::platform::cloud {

// The signed-in account as far as requests need it.
struct CloudAccountSession {
    QString identity;
    QUrl baseUrl;  // ends with "/"
    std::shared_ptr<WebDavClient> client;
};

// The user's WebDAV account: the account file (see CloudAccountFile) plus the password from
// the Secret Service. It watches the file, so signing in, out or into another account is
// noticed while the program runs.
//
// Status rules, all answered from this machine: no file or no URL -> noAccount; a URL that is
// neither https nor http to a loopback address -> restricted (the password never goes over
// plain http to another host); a password kept in a file that others can read -> restricted;
// otherwise available. The server is not asked: whether it answers, and whether it takes the
// credentials, shows in the requests made with the session, which fail with a CloudError.
//
// The password is taken from the file only when no Secret Service answers. It is never logged.
class CloudAccount : public QObject {
    Q_OBJECT
public:
    explicit CloudAccount(QString filePath = CloudAccountFile::defaultPath(),
                          std::shared_ptr<CloudAccountSecretStore> secrets =
                              CloudAccountSecretStore::secretService(),
                          QObject* parent = nullptr);
    ~CloudAccount() override;

    const QString& filePath() const { return m_filePath; }

    // "<base URL>\n<user>" of the account the file names, or none without a usable URL.
    std::optional<QString> identity() const { return m_identity; }

    // Applies the rules above, reading the file and the password anew. Never asks the server.
    QCoro::Task<AccountStatus> status();

    // The account's base URL and a client carrying its credentials. Throws notAuthenticated
    // when there is no usable account.
    QCoro::Task<CloudAccountSession> session();

    // Re-reads the file now (tests; the watcher does this on its own).
    void reload();

signals:
    // The account's identity changed: signed in, signed out or another account.
    void identityChanged();

private:
    struct Resolution;
    // The account as the file and the password say now; a session made earlier for the same
    // account is reused when reuseSession is set.
    QCoro::Task<Resolution> resolve(bool reuseSession);
    void watch();

    QString m_filePath;
    std::shared_ptr<CloudAccountSecretStore> m_secrets;
    std::optional<QString> m_identity;
    std::optional<CloudAccountSession> m_session;
    QFileSystemWatcher m_watcher;
    QTimer m_reloadTimer;
};

} // namespace hourlet::platform::cloud
