#pragma once

#include "DavTestServer.h"

namespace hourlet::test {

// nginx with its dav module (PUT, DELETE, MKCOL, COPY, MOVE) and dav_ext (PROPFIND, OPTIONS),
// configured as its documentation shows for a WebDAV share behind auth_basic, at /dav/.
class NginxServer final : public DavTestServer {
public:
    NginxServer() = default;
    ~NginxServer() override = default;

    QString name() const override { return QStringLiteral("nginx"); }

protected:
    QString binary() const override { return QStringLiteral("/usr/sbin/nginx"); }
    bool configure() override;
    QStringList arguments() const override;
    bool holdsPort(qint64 pid) const override;
    QString logFile() const override { return filePath(QStringLiteral("error.log")); }

private:
    QString configuration() const;
};

} // namespace hourlet::test
