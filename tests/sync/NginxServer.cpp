/*
 * Writes an nginx configuration into the test server's folder and supplies the command line and
 * readiness check that DavTestServer runs it with. configure() makes the temporary folder and the
 * password file before the configuration. configuration() builds the main context, an http block
 * whose temporary paths all lie in the test folder, and one server with a single location.
 * locationLines() fills that location with either WebDAV behind Basic authentication or a
 * proxy_pass to the URL in the options.
 */
#include "NginxServer.h"

#include <QDir>

#include <unistd.h>

namespace hourlet::test {

bool NginxServer::configure()
{
    return QDir(folder()).mkpath(QStringLiteral("tmp")) && writeFile(QStringLiteral("users"), passwordFileLine())
        && writeFile(QStringLiteral("nginx.conf"), configuration().toUtf8());
}

QString NginxServer::configuration() const
{
    const QString temp = filePath(QStringLiteral("tmp"));
    QStringList lines;
    // The dav_ext_methods directive below is understood only with this module loaded.
    lines << QStringLiteral("load_module /usr/lib/nginx/modules/ngx_http_dav_ext_module.so;");
    // Workers run as "nobody" unless told otherwise, and could not write the test's files.
    if (::geteuid() == 0)
        lines << QStringLiteral("user root root;");
    // daemon off keeps the started process as the master, whose pid holdsPort() compares with the
    // pid file.
    lines << QStringLiteral("daemon off;")
          << QStringLiteral("master_process on;")
          << QStringLiteral("worker_processes 1;")
          << QStringLiteral("pid %1;").arg(filePath(QStringLiteral("run/nginx.pid")))
          << QStringLiteral("error_log %1 warn;").arg(logFile())
          << QStringLiteral("events { worker_connections 64; }")
          << QStringLiteral("http {")
          << QStringLiteral("  access_log off;");
    // Every temporary path lies in the test folder, so nginx needs none of the system's folders.
    // For example, client_body is where uploaded request bodies wait.
    for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        lines << QStringLiteral("  %1_temp_path %2;").arg(QString::fromLatin1(kind), temp);
    lines << QStringLiteral("  server {")
          << QStringLiteral("    listen 127.0.0.1:%1;").arg(port())
          << QStringLiteral("    root %1;").arg(filePath(documentRoot()))
          << QStringLiteral("    location %1 {").arg(urlPath());
    lines << locationLines();
    lines << QStringLiteral("    }")
          << QStringLiteral("  }")
          << QStringLiteral("}");
    return lines.join(u'\n') + u'\n';
}

QString NginxServer::urlPath() const
{
    // urlPath() also decides the location block and davDirectory(). In proxy mode, prepare()
    // therefore creates root/sync, which nginx never serves.
    return m_options.proxyTo.isValid() ? QStringLiteral("/sync/") : DavTestServer::urlPath();
}

QStringList NginxServer::locationLines() const
{
    if (m_options.proxyTo.isValid()) {
        // The server behind asks for the credentials, which pass through.
        return {QStringLiteral("      proxy_pass %1;").arg(m_options.proxyTo.toString()),
                QStringLiteral("      proxy_http_version 1.1;"),
                QStringLiteral("      proxy_set_header Connection \"\";")};
    }
    // dav_access user:rw group:r gives new files mode 0640.
    return {QStringLiteral("      dav_methods PUT DELETE MKCOL COPY MOVE;"),
            QStringLiteral("      dav_ext_methods PROPFIND OPTIONS;"),
            QStringLiteral("      dav_access user:rw group:r;"),
            QStringLiteral("      auth_basic \"Hourlet test\";"),
            QStringLiteral("      auth_basic_user_file %1;").arg(filePath(QStringLiteral("users")))};
}

// -p makes the test folder nginx's prefix, against which relative paths resolve.
QStringList NginxServer::arguments() const
{
    // -e: the error log before the configuration is read (the built-in one is under /var/log).
    return {QStringLiteral("-p"), folder() + u'/', QStringLiteral("-c"), filePath(QStringLiteral("nginx.conf")),
            QStringLiteral("-e"), logFile()};
}

// A missing or half-written file reads as 0, which never equals a real pid.
bool NginxServer::holdsPort(qint64 pid) const
{
    // The master writes its pid file once it holds its port.
    return readFile(QStringLiteral("run/nginx.pid")).toLongLong() == pid;
}

} // namespace hourlet::test
