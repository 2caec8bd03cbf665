#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

namespace hourlet::platform::cloud {

// The certificates a WebDAV client trusts besides the system's: those of the PEM file the
// account file names (cacert=, relative to the account file's folder or starting with "~/"),
// and those of the standard OpenSSL variables SSL_CERT_FILE (a PEM file) and SSL_CERT_DIR
// (folders of PEM files, separated by ":"). A file that cannot be read or holds no certificate
// is logged and passed over: the server's certificate is then still refused, never accepted.
struct ExtraTrust {
    QList<QSslCertificate> certificates;
    // The file the cacert= line names, resolved, when it cannot be read or holds no
    // certificate: then the likely reason a server's own certificate is refused.
    QString unusableNamedFile;
};
ExtraTrust extraTrustedCertificates(const QString& caCertificatePath, const QString& accountFilePath);

} // namespace hourlet::platform::cloud
