#pragma once

#include "DavTestServer.h"

namespace hourlet::test {

// `rclone serve webdav` on a local folder, served at "/" as rclone does by default, with one
// user given by --user and --pass.
class RcloneServer final : public DavTestServer {
public:
    RcloneServer() = default;
    ~RcloneServer() override = default;

    QString name() const override { return QStringLiteral("rclone"); }

protected:
    QString binary() const override { return QStringLiteral("/usr/bin/rclone"); }
    QString urlPath() const override { return QStringLiteral("/"); }
    bool configure() override;
    QStringList arguments() const override;
    bool holdsPort(qint64 pid) const override;
    QString logFile() const override { return filePath(QStringLiteral("rclone.log")); }
    QString standardErrorFile() const override { return logFile(); }
};

} // namespace hourlet::test
