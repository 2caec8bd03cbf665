#include "LighttpdServer.h"

#include <QDir>

namespace hourlet::test {

namespace {

QString quoted(const QString& text)
{
    return u'"' + text + u'"';
}

} // namespace

bool LighttpdServer::configure()
{
    return QDir(folder()).mkpath(QStringLiteral("uploads")) && writeFile(QStringLiteral("users"), passwordFileLine())
        && writeFile(QStringLiteral("lighttpd.conf"), configuration().toUtf8());
}

QString LighttpdServer::configuration() const
{
    // Running as root, lighttpd keeps root unless server.username names another account, so
    // the files it writes belong to the test.
    QStringList lines;
    lines << QStringLiteral("server.modules = (\"mod_auth\", \"mod_authn_file\", \"mod_webdav\", \"mod_staticfile\")")
          << QStringLiteral("server.document-root = %1").arg(quoted(filePath(documentRoot())))
          << QStringLiteral("server.bind = \"127.0.0.1\"")
          << QStringLiteral("server.port = %1").arg(port())
          << QStringLiteral("server.pid-file = %1").arg(quoted(filePath(QStringLiteral("run/lighttpd.pid"))))
          << QStringLiteral("server.errorlog = %1").arg(quoted(logFile()))
          << QStringLiteral("server.upload-dirs = (%1)").arg(quoted(filePath(QStringLiteral("uploads"))))
          << QStringLiteral("static-file.etags = \"enable\"")
          << QStringLiteral("etag.use-inode = \"enable\"")
          << QStringLiteral("etag.use-mtime = \"enable\"")
          << QStringLiteral("etag.use-size = \"enable\"")
          // lighttpd holds back its answer to wrong credentials to slow down password guessing;
          // a test that sends a wrong password wants the answer, not the wait.
          << QStringLiteral("server.feature-flags += (\"auth.delay-invalid-creds\" => \"disable\")");
    if (m_options.mimeTypes) {
        lines << QStringLiteral("mimetype.assign = (\".json\" => \"application/json\", "
                                "\".txt\" => \"text/plain\", \"\" => \"application/octet-stream\")");
    }
    lines << QStringLiteral("auth.backend = \"htpasswd\"")
          << QStringLiteral("auth.backend.htpasswd.userfile = %1").arg(quoted(filePath(QStringLiteral("users"))))
          << QStringLiteral("auth.require = (%1 => (\"method\" => \"basic\", \"realm\" => \"Hourlet test\", "
                            "\"require\" => \"valid-user\"))").arg(quoted(urlPath()))
          << QStringLiteral("$HTTP[\"url\"] =~ \"^%1\" {").arg(urlPath())
          << QStringLiteral("  webdav.activate = \"enable\"")
          << QStringLiteral("  webdav.is-readonly = \"disable\"")
          << QStringLiteral("}");
    return lines.join(u'\n') + u'\n';
}

QStringList LighttpdServer::arguments() const
{
    return {QStringLiteral("-D"), QStringLiteral("-f"), filePath(QStringLiteral("lighttpd.conf"))};
}

bool LighttpdServer::holdsPort(qint64 pid) const
{
    // Written once the port is bound.
    return readFile(QStringLiteral("run/lighttpd.pid")).toLongLong() == pid;
}

} // namespace hourlet::test
