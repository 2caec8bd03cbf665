/*
 * Gathers the CA certificates to trust besides the system's from three sources in turn: the
 * account's cacert file, the SSL_CERT_FILE file, and each SSL_CERT_DIR folder. Each file is read
 * whole and parsed as PEM. Only the named file's emptiness is reported back, so a refused
 * handshake can name it.
 */
#include "platform/cloud/TrustedCertificates.h"

#include "platform/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace hourlet::platform::cloud {

namespace {

// A certificate bundle is well under this; anything larger is no file of certificates.
constexpr qint64 maxPemBytes = 4 * 1024 * 1024;

QList<QSslCertificate> certificatesInFile(const QString& path)
{
    QFile file(path);
    // A file that fails to open, or is larger than maxPemBytes, yields an empty list, just as a
    // file without certificates does.
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxPemBytes)
        return {};
    return QSslCertificate::fromData(file.readAll(), QSsl::Pem);
}

QList<QSslCertificate> certificatesInFolder(const QString& folder)
{
    QList<QSslCertificate> certificates;
    // Only readable plain files, in name order; subfolders are not descended into.
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo& file : files)
        certificates << certificatesInFile(file.absoluteFilePath());
    return certificates;
}

QString resolvedPath(const QString& path, const QString& accountFilePath)
{
    // Only a leading "~/" is expanded. Any other path goes through the account file's folder,
    // where an absolute path stays as it is.
    if (path.startsWith(QStringLiteral("~/")))
        return QDir::home().filePath(path.mid(2));
    return QFileInfo(accountFilePath).dir().absoluteFilePath(path);
}

} // namespace

ExtraTrust extraTrustedCertificates(const QString& caCertificatePath, const QString& accountFilePath)
{
    ExtraTrust trust;
    QList<QSslCertificate>& certificates = trust.certificates;
    if (!caCertificatePath.isEmpty()) {
        const QString path = resolvedPath(caCertificatePath, accountFilePath);
        const QList<QSslCertificate> named = certificatesInFile(path);
        if (named.isEmpty()) {
            qCWarning(lcSync, "The cacert file %s holds no readable PEM certificate", qUtf8Printable(path));
            trust.unusableNamedFile = path;
        }
        certificates << named;
    }
    if (const QString file = qEnvironmentVariable("SSL_CERT_FILE"); !file.isEmpty())
        certificates << certificatesInFile(file);
    if (const QString folders = qEnvironmentVariable("SSL_CERT_DIR"); !folders.isEmpty()) {
        for (const QString& folder : folders.split(u':', Qt::SkipEmptyParts))
            certificates << certificatesInFolder(folder);
    }
    return trust;
}

} // namespace hourlet::platform::cloud
