#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace hourlet::platform::cloud {

// What the per-user account file says. The file is INI text:
//
//   [General]
//   url=https://dav.example.org/remote.php/dav/files/me/
//   user=me
//   # a PEM file of certificates to trust besides the system's (a NAS's own certificate):
//   cacert=nas.pem
//   # only where no Secret Service runs, and only in a file that nobody else can read:
//   password=...
//
// It lives outside the program's settings so that it can be written by hand or by a
// provisioning tool, and it is only ever read.
struct CloudAccountFile {
    // The URL as written, which is also how the Secret Service item names it.
    QString urlText;
    QUrl url;
    QString user;
    std::optional<QString> password;
    // As written: relative to the file's folder, or starting with "~/". Empty when none.
    QString caCertificatePath;
    // Group or others may read or write the file, or it belongs to another user.
    bool isSharedWithOthers = false;

    // "$XDG_CONFIG_HOME/Dayslab/cloud-account.conf"
    static QString defaultPath();

    // The file at path, or nothing when there is no such file or it cannot be read.
    static std::optional<CloudAccountFile> read(const QString& path);

    // The account's identity: its base URL (without user info, with a trailing "/") and user
    // name. Another identity is another account. Empty without a usable URL.
    QString identity() const;
    // The base URL in the form requests are built from.
    QUrl baseUrl() const;
};

} // namespace hourlet::platform::cloud
