#include "RcloneServer.h"

namespace hourlet::test {

bool RcloneServer::configure()
{
    // An empty configuration file: the user's own remotes and settings are never read.
    return writeFile(QStringLiteral("rclone.conf"), QByteArray());
}

QStringList RcloneServer::arguments() const
{
    return {QStringLiteral("serve"),    QStringLiteral("webdav"),
            davDirectory(),             QStringLiteral("--addr"),
            QStringLiteral("127.0.0.1:%1").arg(port()),
            QStringLiteral("--user"),   user,
            QStringLiteral("--pass"),   password,
            QStringLiteral("--config"), filePath(QStringLiteral("rclone.conf")),
            QStringLiteral("--cache-dir"), filePath(QStringLiteral("cache"))};
}

bool RcloneServer::holdsPort(qint64) const
{
    // rclone says so once it listens; it writes no pid file.
    return readFile(QStringLiteral("rclone.log")).contains(QStringLiteral("WebDav Server started on"));
}

} // namespace hourlet::test
