#include "platform/cloud/CloudAccount.h"

#include "platform/Logging.h"
#include "platform/cloud/CloudError.h"
#include "platform/cloud/TrustedCertificates.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

namespace hourlet::platform::cloud {

namespace {

// Edits arrive as several file events (write, rename, chmod): read once they have settled.
constexpr int reloadDelayMs = 100;

QString shownUrl(const QUrl& url)
{
    return url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

} // namespace

// Either the account cannot be used (with the status that says so) or a session to use.
struct CloudAccount::Resolution {
    std::optional<AccountStatus> refusal;
    QString reason;
    std::optional<CloudAccountSession> session;
};

CloudAccount::CloudAccount(QString filePath, std::shared_ptr<CloudAccountSecretStore> secrets,
                           QObject* parent)
    : QObject(parent), m_filePath(std::move(filePath)), m_secrets(std::move(secrets))
{
    m_reloadTimer.setSingleShot(true);
    m_reloadTimer.setInterval(reloadDelayMs);
    connect(&m_reloadTimer, &QTimer::timeout, this, &CloudAccount::reload);
    // A burst of notices is read once, shortly after its first notice. The timer is not
    // restarted by later ones: the watched folders (~/.config) change all the time, and
    // restarting on each notice would put off reading the account for as long as they do.
    const auto scheduleReload = [this] {
        if (!m_reloadTimer.isActive())
            m_reloadTimer.start();
    };
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, scheduleReload);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, scheduleReload);
    if (const auto file = CloudAccountFile::read(m_filePath); file && !file->identity().isEmpty())
        m_identity = file->identity();
    watch();
}

CloudAccount::~CloudAccount() = default;

void CloudAccount::watch()
{
    // The file, its folder (for a file created or replaced) and that folder's parent (for the
    // folder itself being created).
    const QFileInfo file(m_filePath);
    const QString folder = file.absolutePath();
    QStringList wanted{m_filePath, folder, QFileInfo(folder).absolutePath()};
    const QStringList watched = m_watcher.files() + m_watcher.directories();
    wanted.removeIf([&](const QString& path) { return watched.contains(path) || !QFileInfo::exists(path); });
    if (!wanted.isEmpty())
        m_watcher.addPaths(wanted);
}

void CloudAccount::reload()
{
    std::optional<QString> identity;
    if (const auto file = CloudAccountFile::read(m_filePath); file && !file->identity().isEmpty())
        identity = file->identity();
    // Whatever changed (a password too), the next request resolves the account anew.
    m_session.reset();
    watch();
    if (identity != m_identity) {
        m_identity = std::move(identity);
        emit identityChanged();
    }
}

QCoro::Task<CloudAccount::Resolution> CloudAccount::resolve(bool reuseSession)
{
    if (reuseSession && m_session && m_session->identity == m_identity)
        co_return Resolution{std::nullopt, {}, m_session};

    const auto file = CloudAccountFile::read(m_filePath);
    if (!file || file->urlText.isEmpty())
        co_return Resolution{AccountStatus::noAccount, QStringLiteral("No cloud account is set up."), {}};
    const QUrl base = file->baseUrl();
    if (base.isEmpty() || !WebDavClient::isSecureTransport(base)) {
        qCWarning(lcSync, "The cloud account's URL %s is refused: it must use https (plain http "
                          "only to this computer).", qUtf8Printable(shownUrl(file->url)));
        co_return Resolution{AccountStatus::restricted,
                             QStringLiteral("The cloud account's URL must use https."), {}};
    }

    const QPointer<CloudAccount> self(this);
    const std::shared_ptr<CloudAccountSecretStore> secrets = m_secrets;
    const QString urlText = file->urlText;
    const QString user = file->user;
    // The lookup may block (a locked keyring asks the user), so it runs off the main thread.
    QFuture<CloudAccountSecretStore::Lookup> pending = QtConcurrent::run(
        [secrets, urlText, user] { return secrets->lookupPassword(urlText, user); });
    const CloudAccountSecretStore::Lookup lookup = co_await pending;
    if (!self)
        throw CloudError(CloudError::Code::internalError, QStringLiteral("The cloud account is closed."));

    QString password;
    if (lookup.serviceReachable) {
        if (file->password) {
            qCWarning(lcSync, "The cloud account file holds a password, but a Secret Service is "
                              "running: the password is taken from the Secret Service only.");
        }
        if (!lookup.password)
            qCInfo(lcSync, "The Secret Service has no password for the cloud account.");
        password = lookup.password.value_or(QString());
    } else if (file->password) {
        if (file->isSharedWithOthers) {
            qCWarning(lcSync, "The cloud account file %s holds a password but others may read or "
                              "change it: the account is not used until only its owner can "
                              "(chmod 600).", qUtf8Printable(m_filePath));
            co_return Resolution{AccountStatus::restricted,
                                 QStringLiteral("The cloud account file must be readable by its "
                                                "owner alone."), {}};
        }
        password = *file->password;
    }
    auto client = std::make_shared<WebDavClient>(WebDavClient::Credentials{user, password});
    // Only https uses them, and reading them is slow (SSL_CERT_DIR may name hundreds of files,
    // parsed here on the main thread): plain http to this computer does without.
    if (base.scheme().compare(u"https", Qt::CaseInsensitive) == 0) {
        ExtraTrust trust = extraTrustedCertificates(file->caCertificatePath, m_filePath);
        client->setExtraCaCertificates(std::move(trust.certificates), std::move(trust.unusableNamedFile));
    }
    CloudAccountSession session{file->identity(), base, std::move(client)};
    if (session.identity == m_identity)
        m_session = session;
    co_return Resolution{std::nullopt, {}, std::move(session)};
}

QCoro::Task<AccountStatus> CloudAccount::status()
{
    // Resolved afresh, so that a password changed in the keyring counts from this check on.
    QCoro::Task<Resolution> resolving = resolve(false);
    const Resolution resolution = co_await std::move(resolving);
    co_return resolution.refusal.value_or(AccountStatus::available);
}

QCoro::Task<CloudAccountSession> CloudAccount::session()
{
    QCoro::Task<Resolution> resolving = resolve(true);
    Resolution resolution = co_await std::move(resolving);
    if (resolution.refusal)
        throw CloudError(CloudError::Code::notAuthenticated, resolution.reason);
    co_return std::move(*resolution.session);
}

} // namespace hourlet::platform::cloud
