#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <memory>

namespace hourlet::test {

// Stops a server process (connections in flight are cut), waits until it is gone and lets it go.
void stopServerProcess(std::unique_ptr<QProcess>& process);

// A port of 127.0.0.1 that is free when asked, or 0.
quint16 freeLoopbackPort();

// Waits until a started server process holds its port (as `holdsPort` tells: until then a
// connection could reach another server on the same port) and accepts a connection on it.
// False when the process ends first or the time runs out.
bool waitUntilServing(const QProcess& process, quint16 port, const std::function<bool()>& holdsPort, int timeoutMs);

// A real WebDAV server from Debian run by a test on 127.0.0.1: its own configuration and files
// in a temporary folder, a free port, HTTP Basic credentials. What differs between servers
// (binary, configuration, how it says it is ready) is left to the subclasses; starting within a
// bounded time, stopping and cleaning up are done here. The server is stopped when the object
// goes; stop() and start() again keep the port and the stored files.
class DavTestServer {
public:
    static inline const QString user = QStringLiteral("tester");
    static inline const QString password = QStringLiteral("secret");

    virtual ~DavTestServer();

    DavTestServer(const DavTestServer&) = delete;
    DavTestServer& operator=(const DavTestServer&) = delete;

    // Starts the server and waits until it accepts connections, at most startTimeoutMs. False
    // with errorString() set when it could not be started (a missing binary included).
    bool start();
    // Stops the server (connections in flight are cut) and waits until it is gone.
    void stop();
    bool isRunning() const;

    // The WebDAV collection that stands for a user's folder.
    QUrl baseUrl() const;
    quint16 port() const { return m_port; }
    // The folder on disk behind baseUrl(), for tests that change the server's files directly.
    QString davDirectory() const;
    QString errorString() const { return m_errorString; }
    // The server's name, for messages.
    virtual QString name() const = 0;

    static constexpr int startTimeoutMs = 10000;

protected:
    DavTestServer();

    // The server's own folder, and paths in it.
    QString folder() const { return m_dir.path(); }
    QString filePath(const QString& relative) const;
    // Writes a file of the server's configuration into its folder.
    bool writeFile(const QString& relative, const QByteArray& content);
    // "user:{SHA}base64" for the test user: understood by every server's password file reader.
    static QByteArray passwordFileLine();

    virtual QString binary() const = 0;
    // The path of baseUrl(), ending in "/"; davDirectory() is the folder it maps to.
    virtual QString urlPath() const { return QStringLiteral("/dav/"); }
    // The folder (relative to the server's folder) that is served at "/".
    virtual QString documentRoot() const { return QStringLiteral("root"); }
    // Writes the configuration for port(); called again when the port changes.
    virtual bool configure() = 0;
    virtual QStringList arguments() const = 0;
    // True once the process that was started holds the port (its pid file or its log says so),
    // so a connection does not reach another test's server on the same port.
    virtual bool holdsPort(qint64 pid) const = 0;
    // The file the server writes its errors to.
    virtual QString logFile() const = 0;
    // Where the process's own standard error goes; the log file unless the server writes it.
    virtual QString standardErrorFile() const { return filePath(QStringLiteral("stderr.log")); }

    QString readFile(const QString& relative) const;

private:
    bool prepare();
    bool launch();
    bool waitUntilAccepting() const;
    QString log() const;

    QTemporaryDir m_dir;
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_process;
    QString m_errorString;
    bool m_prepared = false;
};

} // namespace hourlet::test
