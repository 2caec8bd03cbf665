#pragma once

#include "DavTestServer.h"

namespace hourlet::test {

// nginx with its dav module (PUT, DELETE, MKCOL, COPY, MOVE) and dav_ext (PROPFIND, OPTIONS),
// configured as its documentation shows for a WebDAV share behind auth_basic, at /dav/. Or
// nginx as a reverse proxy that passes /sync/ on to another server's collection, which then
// names its files under its own path in listings.
class NginxServer final : public DavTestServer {
public:
    struct Options {
        // When valid, nginx serves nothing itself and passes every request on to this URL.
        QUrl proxyTo;
    };

    NginxServer() : NginxServer(Options{}) {}
    explicit NginxServer(Options options) : m_options(std::move(options)) {}
    ~NginxServer() override = default;

    QString name() const override { return QStringLiteral("nginx"); }

protected:
    QString binary() const override { return QStringLiteral("/usr/sbin/nginx"); }
    QString urlPath() const override;
    bool configure() override;
    QStringList arguments() const override;
    bool holdsPort(qint64 pid) const override;
    QString logFile() const override { return filePath(QStringLiteral("error.log")); }

private:
    QString configuration() const;
    QStringList locationLines() const;

    Options m_options;
};

} // namespace hourlet::test
