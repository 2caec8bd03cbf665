/*
 * Turns the cloud errors that need the user to act into lasting sync failures, each with a message
 * that says what to change, and lets every other error pass as none. Messages that point at the
 * account file show its path with the home folder written as a tilde. Every message ends with the
 * same note that pending changes are kept.
 */
#include "sync/SyncFailure.h"

#include "platform/cloud/CloudAccountFile.h"

#include <QDir>

namespace hourlet::sync {

using platform::cloud::CloudError;

namespace {

// The account file as a user would type its path.
QString accountFileShown()
{
    // Shortens only a path inside the home folder: with home /home/a, /home/a/.config/acct becomes
    // ~/.config/acct, while /home/ab/acct stays as it is because the check includes the slash.
    const QString path = platform::cloud::CloudAccountFile::defaultPath();
    const QString home = QDir::homePath();
    if (path.startsWith(home + u'/'))
        return u'~' + path.mid(home.size());
    return path;
}

} // namespace

// Private, so from() is the only way to make a failure.
SyncFailure::SyncFailure(CloudError::Code code, QString description) : Error(std::move(description)), m_code(code) {}

std::optional<SyncFailure> SyncFailure::from(const CloudError& error)
{
    // Appended to every message; its leading space lets it follow the sentence before.
    const QString kept = QStringLiteral(" Your changes are kept and are sent once it works again.");
    switch (error.code()) {
    case CloudError::Code::notAuthenticated:
        return SyncFailure(error.code(), QStringLiteral("Sync stopped: the WebDAV server refused the account's user "
                                                        "name or password.") + kept);
    case CloudError::Code::quotaExceeded:
        return SyncFailure(error.code(), QStringLiteral("Sync stopped: the WebDAV server has no space left.") + kept);
    case CloudError::Code::serverNotSupported:
        // The error's own description explains why the server cannot sync, so it follows the fixed
        // prefix unchanged.
        return SyncFailure(error.code(), QStringLiteral("Sync stopped. ") + error.description() + kept);
    case CloudError::Code::serverCertificateUntrusted:
        // %1 takes the error's description and %2 the shown file path, both filled in one pass.
        return SyncFailure(error.code(),
                           QStringLiteral("Sync stopped. %1. If it is your server's own certificate, name its PEM "
                                          "file in a cacert= line of %2, or add it to this computer's trusted "
                                          "certificates.").arg(error.description(), accountFileShown())
                               + kept);
    case CloudError::Code::certificateFileUnusable:
        return SyncFailure(error.code(),
                           QStringLiteral("Sync stopped. %1. Correct the cacert= line in %2, or put your "
                                          "server's certificate in that file as PEM.").arg(error.description(), accountFileShown())
                               + kept);
    case CloudError::Code::accountFolderNotFound:
        return SyncFailure(error.code(),
                           QStringLiteral("Sync stopped. %1. Correct the url= line in %2: it must name an existing "
                                          "folder of your WebDAV account.").arg(error.description(), accountFileShown())
                               + kept);
    // Every code not listed here yields none.
    default:
        return std::nullopt;
    }
}

} // namespace hourlet::sync
