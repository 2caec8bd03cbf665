/*
 * Runs a real WebDAV server binary as a child process for one test and manages its lifetime.
 * prepare() checks the temporary folder and the binary, picks a loopback port, makes the folders
 * and has the subclass write its configuration. launch() starts the process and waits until it
 * both holds the port and accepts a connection. start() ties the two together and retries a first
 * start on a new port when the bind collides. m_prepared keeps the port and configuration across
 * stop() and start(), and the free helpers are declared in the header for use outside this class.
 */
#include "DavTestServer.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>

namespace hourlet::test {

// Listening on port 0 lets the system pick a free port. The probe closes when it leaves scope, so
// the port is free again but not reserved, which is why start() retries. Callers treat 0 as no
// port.
quint16 freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// Polls every 20 ms until the deadline. A process that has exited ends the wait at once with
// false. A connection is tried only once holdsPort() says the port belongs to this process, so a
// different server that took the port does not count as ready. Each attempt may use up to 200 ms
// of the budget.
bool waitUntilServing(const QProcess& process, quint16 port, const std::function<bool()>& holdsPort, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (process.state() == QProcess::NotRunning)
            return false;
        if (holdsPort()) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (socket.waitForConnected(200))
                return true;
        }
        QThread::msleep(20);
    }
    return false;
}

DavTestServer::DavTestServer() = default;

DavTestServer::~DavTestServer()
{
    stop();
}

QString DavTestServer::filePath(const QString& relative) const
{
    return m_dir.filePath(relative);
}

// A short write also fails, so a truncated configuration is reported rather than handed to the
// server.
bool DavTestServer::writeFile(const QString& relative, const QByteArray& content)
{
    QFile file(filePath(relative));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        m_errorString = QStringLiteral("cannot write %1: %2").arg(relative, file.errorString());
        return false;
    }
    return true;
}

// A missing file gives an empty string, which holdsPort() implementations turn into pid 0.
// trimmed() drops a trailing newline so the number still parses.
QString DavTestServer::readFile(const QString& relative) const
{
    QFile file(filePath(relative));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

// The {SHA} form is the unsalted SHA-1 of the password in Base64. The 20 digest bytes become 28
// Base64 characters after "tester:{SHA}", ending in a newline.
QByteArray DavTestServer::passwordFileLine()
{
    const QByteArray digest = QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha1);
    return user.toUtf8() + ":{SHA}" + digest.toBase64() + '\n';
}

// Uses the port chosen by prepare(); before that it names port 0.
QUrl DavTestServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(urlPath()));
}

// cleanPath turns "<folder>/root/dav/" into "<folder>/root/dav", without the trailing slash.
QString DavTestServer::davDirectory() const
{
    return QDir::cleanPath(filePath(documentRoot() + urlPath()));
}

bool DavTestServer::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

// m_prepared makes later calls return at once, so a restart reuses the port and configuration.
// start() clears the flag when it wants a new port and a rewritten configuration.
bool DavTestServer::prepare()
{
    if (m_prepared)
        return true;
    if (!m_dir.isValid()) {
        m_errorString = QStringLiteral("no temporary folder");
        return false;
    }
    // A server that is not installed fails its tests: scripts/install-deps installs it.
    if (!QFileInfo(binary()).isExecutable()) {
        m_errorString = QStringLiteral("%1 is not installed (%2 is missing; run scripts/install-deps)")
                            .arg(name(), binary());
        return false;
    }
    m_port = freeLoopbackPort();
    if (m_port == 0) {
        m_errorString = QStringLiteral("no free port on 127.0.0.1");
        return false;
    }
    // "run" holds the pid files that the subclasses' holdsPort() reads.
    if (!QDir().mkpath(davDirectory()) || !QDir(m_dir.path()).mkpath(QStringLiteral("run"))) {
        m_errorString = QStringLiteral("cannot create the server's folders");
        return false;
    }
    // Workers that run under another account must still reach their files.
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0711);
    if (!configure())
        return false;
    m_prepared = true;
    return true;
}

// A first start that fails with "address already in use" clears m_prepared, so prepare() picks a
// new port and configure() rewrites the files, for at most three attempts. A restart returns false
// on any failure.
bool DavTestServer::start()
{
    if (isRunning())
        return true;
    // The port is probed free and released before the server binds it, so another test's
    // server may take it in between. A first start then moves to another port; a restart keeps
    // its address, which its clients already know.
    const bool firstStart = !m_prepared;
    for (int attempt = 1;; ++attempt) {
        if (!prepare())
            return false;
        // Both files are opened for appending, so old text is removed first; launch() then quotes
        // only this attempt's output.
        QFile::remove(logFile());
        QFile::remove(standardErrorFile());
        if (launch())
            return true;
        // The match is made on the text launch() builds from the server's logs, so a retry needs
        // the bind error to appear in them.
        if (!firstStart || attempt == 3 || !m_errorString.contains(u"address already in use", Qt::CaseInsensitive))
            return false;
        m_prepared = false;
    }
}

bool DavTestServer::launch()
{
    // Replaces any earlier process object, for example one left by a server that exited on its
    // own.
    m_process = std::make_unique<QProcess>();
    // Output and errors go to the same file, which may be the server's own log, as
    // standardErrorFile() allows.
    m_process->setStandardOutputFile(standardErrorFile(), QIODevice::Append);
    m_process->setStandardErrorFile(standardErrorFile(), QIODevice::Append);
    m_process->setWorkingDirectory(m_dir.path());
    // A test that dies must not leave the server running.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process->start(binary(), arguments());
    // This only shows the exec worked; readiness is checked next.
    if (!m_process->waitForStarted(startTimeoutMs)) {
        m_errorString = QStringLiteral("%1 could not be run: %2").arg(name(), m_process->errorString());
        m_process.reset();
        return false;
    }
    // On a timeout or an early exit, the logs go into the error, and the process is stopped so
    // that it no longer holds the port.
    if (!waitUntilAccepting()) {
        m_errorString = QStringLiteral("%1 did not start within %2 ms: %3").arg(name()).arg(startTimeoutMs).arg(log());
        stop();
        return false;
    }
    return true;
}

// terminate() sends SIGTERM. If the process is not gone after 10 s, kill() sends SIGKILL and waits
// up to 5 s more. The pointer is reset in every case, so isRunning() then reports false, and a
// second call finds null and returns.
void stopServerProcess(std::unique_ptr<QProcess>& process)
{
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(10000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    process.reset();
}

void DavTestServer::stop()
{
    stopServerProcess(m_process);
}

bool DavTestServer::waitUntilAccepting() const
{
    // The pid is taken from the running process on each poll and compared by the subclass with
    // what the server wrote.
    return waitUntilServing(*m_process, m_port, [this] { return holdsPort(m_process->processId()); }, startTimeoutMs);
}

// Joins the server's log and its standard error file, dropping empty texts and duplicates. A
// duplicate appears when standardErrorFile() is the log file. A placeholder is returned when
// nothing is left.
QString DavTestServer::log() const
{
    QStringList parts;
    for (const QString& path : {logFile(), standardErrorFile()}) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            parts << QString::fromUtf8(file.readAll()).trimmed();
    }
    parts.removeAll(QString());
    parts.removeDuplicates();
    return parts.isEmpty() ? QStringLiteral("(nothing logged)") : parts.join(u'\n');
}

} // namespace hourlet::test
