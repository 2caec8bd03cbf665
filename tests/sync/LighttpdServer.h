#pragma once

#include "DavTestServer.h"

namespace hourlet::test {

// lighttpd with mod_webdav at /dav/, behind mod_auth (Basic, htpasswd file), with the ETag
// settings a user finds in its documentation (inode, mtime and size; static files tagged).
class LighttpdServer final : public DavTestServer {
public:
    struct Options {
        // Debian's stock configuration assigns MIME types; a configuration written from
        // scratch often does not, and lighttpd then serves files without ETag or Last-Modified.
        bool mimeTypes = true;
    };

    LighttpdServer() : LighttpdServer(Options{}) {}
    explicit LighttpdServer(Options options) : m_options(options) {}
    ~LighttpdServer() override = default;

    QString name() const override { return QStringLiteral("lighttpd"); }

protected:
    QString binary() const override { return QStringLiteral("/usr/sbin/lighttpd"); }
    bool configure() override;
    QStringList arguments() const override;
    bool holdsPort(qint64 pid) const override;
    QString logFile() const override { return filePath(QStringLiteral("error.log")); }

private:
    QString configuration() const;

    Options m_options;
};

} // namespace hourlet::test
