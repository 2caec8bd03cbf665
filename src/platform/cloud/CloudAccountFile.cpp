/*
 * Reads the account file into a CloudAccountFile and derives the base URL and identity from it.
 * read uses the open descriptor to check that the path is a regular file and who may reach it. It
 * then has readKeys parse at most 64 KiB of the file, and baseUrl and identity use only the stored
 * fields.
 */
#include "CloudAccountFile.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace hourlet::platform::cloud {

namespace {

// A hand-written account file may be large only by mistake.
constexpr qint64 maxFileBytes = 64 * 1024;

QString unquoted(QString value)
{
    // Trims first, then drops one pair of enclosing double quotes, so spaces inside the quotes
    // survive.
    value = value.trimmed();
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
        return value.mid(1, value.size() - 2);
    return value;
}

// Only the [General] section (or keys before any section) counts; QSettings is not used because
// it turns values with commas into lists, which would garble passwords.
void readKeys(const QByteArray& text, CloudAccountFile& account)
{
    bool inGeneral = true;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            inGeneral = line.compare(u"[General]", Qt::CaseInsensitive) == 0;
            continue;
        }
        // Splits at the first '=', so password=a=b gives a=b. A line starting with '=' is skipped,
        // keys match without case, and a repeated key keeps its last value.
        const qsizetype equals = line.indexOf(u'=');
        if (!inGeneral || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed().toLower();
        const QString value = unquoted(line.mid(equals + 1));
        if (key == u"url") {
            account.urlText = value;
            account.url = QUrl(value, QUrl::StrictMode);
        }
        else if (key == u"user")
            account.user = value;
        else if (key == u"password")
            account.password = value;
        else if (key == u"cacert")
            account.caCertificatePath = value;
    }
}

} // namespace

QString CloudAccountFile::defaultPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("Dayslab/cloud-account.conf"));
}

std::optional<CloudAccountFile> CloudAccountFile::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    CloudAccountFile account;
    struct stat status {};
    if (::fstat(file.handle(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    // Any group or other permission bit, or an owner other than the effective user, counts as
    // shared: 0640 is shared, while 0600 owned by this user is not.
    account.isSharedWithOthers = (status.st_mode & (S_IRWXG | S_IRWXO)) != 0
        || status.st_uid != ::geteuid();
    readKeys(file.read(maxFileBytes), account);
    return account;
}

QUrl CloudAccountFile::baseUrl() const
{
    if (!url.isValid() || url.host().isEmpty())
        return {};
    QUrl base = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    QString path = base.path(QUrl::FullyEncoded);
    if (!path.endsWith(u'/'))
        base.setPath(path + u'/', QUrl::StrictMode);
    return base;
}

QString CloudAccountFile::identity() const
{
    const QUrl base = baseUrl();
    if (base.isEmpty())
        return {};
    return base.toString(QUrl::FullyEncoded) + u'\n' + user;
}

} // namespace hourlet::platform::cloud
