/*
 * Runs a real Apache WebDAV server for sync tests, bound to a free loopback port and configured
 * entirely inside a temporary folder. prepare() builds that folder once: subfolders, an optional
 * password file, an optional self-signed certificate and the generated httpd.conf. When the tests
 * run as root, it hands the writable parts to an unprivileged account. start() prepares and
 * launches, retrying a first start on another port when the one probed free was taken meanwhile.
 * launch() counts the server ready only when the port answers and the pid file names the process
 * it started, and stop() ends that process.
 */
#include "ApacheServer.h"

#include "DavTestServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hourlet::test {

namespace {

const QString apacheBinary = QStringLiteral("/usr/sbin/apache2");
const QString moduleDirectory = QStringLiteral("/usr/lib/apache2/modules");
// Apache refuses to serve requests as root; when the tests run as root the server drops to
// this account, which must then own the files it writes.
const char* const unprivilegedAccount = "www-data";

bool giveToAccount(const QString& path, const passwd& account)
{
    // True when chown succeeded; the owner and group both come from the account entry.
    return ::chown(QFile::encodeName(path).constData(), account.pw_uid, account.pw_gid) == 0;
}

} // namespace

ApacheServer::ApacheServer() : ApacheServer(Options{}) {}

ApacheServer::ApacheServer(Options options) : m_options(std::move(options)) {}

ApacheServer::~ApacheServer()
{
    stop();
}

QUrl ApacheServer::baseUrl() const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2/dav/")
                    .arg(m_options.selfSignedTls ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(m_port));
}

bool ApacheServer::makeCertificate()
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    // An elliptic-curve key: made in milliseconds, where an RSA key takes up to a second.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                   QStringLiteral("-nodes"), QStringLiteral("-days"),
                   QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                   QStringLiteral("-keyout"), m_dir.filePath(QStringLiteral("key.pem")),
                   QStringLiteral("-out"), m_dir.filePath(QStringLiteral("cert.pem"))});
    // Waits up to 30 seconds; a timeout counts as a failure, like a non-zero exit.
    const bool finished = openssl.waitForFinished(30000);
    if (!finished || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        // A program that did not start (not installed) printed nothing: the process error says why.
        const QString reason = openssl.error() == QProcess::UnknownError
                                   ? QStringLiteral("exit code %1").arg(openssl.exitCode())
                                   : openssl.errorString();
        const QString output = QString::fromUtf8(openssl.readAll()).trimmed();
        m_errorString = QStringLiteral("openssl failed: %1%2").arg(reason, output.isEmpty() ? QString() : QStringLiteral("\n") + output);
        return false;
    }
    return true;
}

QString ApacheServer::certificatePath() const
{
    return m_dir.filePath(QStringLiteral("cert.pem"));
}

QString ApacheServer::davDirectory() const
{
    return m_dir.filePath(QStringLiteral("root/dav"));
}

bool ApacheServer::makeFolder(const QString& relative) const
{
    // The dav folder's owner is read first and given to each folder made or passed, so that when
    // Apache runs as another account it can still write into them.
    struct stat owner {};
    if (::stat(QFile::encodeName(davDirectory()).constData(), &owner) != 0)
        return false;
    QDir folder(davDirectory());
    // Walks the path one part at a time: "a/b" makes or reuses a, then b inside it, and empty
    // parts from doubled or trailing slashes are skipped.
    for (const QString& part : relative.split(u'/', Qt::SkipEmptyParts)) {
        if (!folder.exists(part) && !folder.mkdir(part))
            return false;
        if (!folder.cd(part)
            || ::chown(QFile::encodeName(folder.path()).constData(), owner.st_uid, owner.st_gid) != 0)
            return false;
    }
    return true;
}

bool ApacheServer::isRunning() const
{
    // False while there is no process yet or once it has stopped.
    return m_process && m_process->state() != QProcess::NotRunning;
}

bool ApacheServer::prepare()
{
    // Preparation runs once; start() clears m_prepared to redo it on a new port.
    if (m_prepared)
        return true;
    if (!m_dir.isValid()) {
        m_errorString = QStringLiteral("no temporary folder");
        return false;
    }
    m_port = freeLoopbackPort();
    if (m_port == 0) {
        m_errorString = QStringLiteral("no free port on 127.0.0.1");
        return false;
    }
    const QDir dir(m_dir.path());
    // root/dav is served as /dav/, lock holds the DAV lock database, and run holds the pid file
    // and runtime files.
    for (const char* sub : {"root/dav", "lock", "run"}) {
        if (!dir.mkpath(QString::fromLatin1(sub))) {
            m_errorString = QStringLiteral("cannot create %1").arg(QString::fromLatin1(sub));
            return false;
        }
    }
    if (!m_options.user.isEmpty()) {
        // "{SHA}" entries are understood by Apache's password file reader on every platform.
        const QByteArray digest = QCryptographicHash::hash(m_options.password.toUtf8(),
                                                           QCryptographicHash::Sha1);
        QFile users(dir.filePath(QStringLiteral("users")));
        if (!users.open(QIODevice::WriteOnly)) {
            m_errorString = users.errorString();
            return false;
        }
        // One line per user, "name:{SHA}" followed by the Base64 SHA-1 of the password, which the
        // AuthUserFile setting points at.
        users.write(m_options.user.toUtf8() + ":{SHA}" + digest.toBase64() + '\n');
    }
    if (m_options.selfSignedTls && !makeCertificate())
        return false;
    QFile config(dir.filePath(QStringLiteral("httpd.conf")));
    if (!config.open(QIODevice::WriteOnly) || config.write(configuration().toUtf8()) < 0) {
        m_errorString = config.errorString();
        return false;
    }
    config.close();
    // Running as root, the config makes Apache switch to the unprivileged account, so that account
    // must be able to reach and write root, root/dav and lock.
    if (::geteuid() == 0) {
        const passwd* account = ::getpwnam(unprivilegedAccount);
        if (!account) {
            m_errorString = QStringLiteral("no account %1 to run Apache as")
                                .arg(QString::fromLatin1(unprivilegedAccount));
            return false;
        }
        // The worker processes must reach the document root through the temporary folder.
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0711);
        for (const char* sub : {"root", "root/dav", "lock"})
            giveToAccount(dir.filePath(QString::fromLatin1(sub)), *account);
    }
    m_prepared = true;
    return true;
}

QString ApacheServer::configuration() const
{
    const QDir dir(m_dir.path());
    QStringList lines;
    // Each module line takes its file from the system module folder; rate limiting and TLS add
    // their modules only when enabled.
    auto module = [&](const char* name, const char* file) {
        lines << QStringLiteral("LoadModule %1 %2/%3")
                     .arg(QString::fromLatin1(name), moduleDirectory, QString::fromLatin1(file));
    };
    module("mpm_event_module", "mod_mpm_event.so");
    module("authz_core_module", "mod_authz_core.so");
    module("authn_core_module", "mod_authn_core.so");
    module("authn_file_module", "mod_authn_file.so");
    module("authz_user_module", "mod_authz_user.so");
    module("auth_basic_module", "mod_auth_basic.so");
    module("dav_module", "mod_dav.so");
    module("dav_fs_module", "mod_dav_fs.so");
    if (m_options.rateLimitKiB > 0) {
        module("ratelimit_module", "mod_ratelimit.so");
        module("env_module", "mod_env.so");
    }
    if (m_options.selfSignedTls) {
        module("socache_shmcb_module", "mod_socache_shmcb.so");
        module("ssl_module", "mod_ssl.so");
    }
    // Same root test as in prepare(), so the chowned folders and the User and Group lines go
    // together.
    if (::geteuid() == 0) {
        lines << QStringLiteral("User %1").arg(QString::fromLatin1(unprivilegedAccount))
              << QStringLiteral("Group %1").arg(QString::fromLatin1(unprivilegedAccount));
    }
    lines << QStringLiteral("ServerRoot \"%1\"").arg(dir.path())
          << QStringLiteral("ServerName 127.0.0.1")
          << QStringLiteral("Listen 127.0.0.1:%1").arg(m_port)
          << QStringLiteral("DefaultRuntimeDir \"%1\"").arg(dir.filePath(QStringLiteral("run")))
          << QStringLiteral("PidFile \"%1\"").arg(dir.filePath(QStringLiteral("run/httpd.pid")))
          << QStringLiteral("ErrorLog \"%1\"").arg(dir.filePath(QStringLiteral("error.log")))
          << QStringLiteral("LogLevel warn")
          << QStringLiteral("Timeout 10")
          << QStringLiteral("DocumentRoot \"%1\"").arg(dir.filePath(QStringLiteral("root")))
          << QStringLiteral("DavLockDB \"%1\"").arg(dir.filePath(QStringLiteral("lock/DavLock")))
          // A digest of the content is a strong validator, the same in every worker process.
          << QStringLiteral("FileETag %1").arg(m_options.fileETag);
    if (m_options.selfSignedTls) {
        lines << QStringLiteral("SSLEngine on")
              << QStringLiteral("SSLCertificateFile \"%1\"").arg(dir.filePath(QStringLiteral("cert.pem")))
              << QStringLiteral("SSLCertificateKeyFile \"%1\"").arg(dir.filePath(QStringLiteral("key.pem")));
    }
    lines << QStringLiteral("<Directory \"%1\">").arg(dir.filePath(QStringLiteral("root")))
          << QStringLiteral("  Dav On");
    if (m_options.rateLimitKiB > 0) {
        // Rates are in KiB: rateLimitKiB 64 makes mod_ratelimit send about 64 KiB per second after
        // the initial burst.
        lines << QStringLiteral("  SetOutputFilter RATE_LIMIT")
              << QStringLiteral("  SetEnv rate-limit %1").arg(m_options.rateLimitKiB)
              << QStringLiteral("  SetEnv rate-initial-burst %1").arg(m_options.rateInitialBurstKiB);
    }
    // With no user set, everyone gets in; otherwise access uses Basic authentication against the
    // users file written by prepare().
    if (m_options.user.isEmpty()) {
        lines << QStringLiteral("  Require all granted");
    } else {
        lines << QStringLiteral("  AuthType Basic")
              << QStringLiteral("  AuthName \"Hourlet test\"")
              << QStringLiteral("  AuthBasicProvider file")
              << QStringLiteral("  AuthUserFile \"%1\"").arg(dir.filePath(QStringLiteral("users")))
              << QStringLiteral("  Require valid-user");
    }
    lines << QStringLiteral("</Directory>");
    // Joined with a trailing newline so the last directive ends its line.
    return lines.join(u'\n') + u'\n';
}

bool ApacheServer::start()
{
    if (isRunning())
        return true;
    // The port is probed free and released before Apache binds it, so another test's server
    // may take it in between. A first start then moves to another port; a restart keeps its
    // address, which its clients already know.
    const bool firstStart = !m_prepared;
    // Example: a first start whose launch fails with "Address already in use" clears m_prepared,
    // so the next round picks a new port and rewrites the config; after the third attempt the
    // error stands.
    for (int attempt = 1;; ++attempt) {
        if (!prepare())
            return false;
        // The old log is removed so errorLog() shows only this launch's messages, and the port
        // check in the loop reads this launch's text.
        QFile::remove(m_dir.filePath(QStringLiteral("error.log")));
        if (launch())
            return true;
        if (!firstStart || attempt == 3 || !m_errorString.contains(u"Address already in use"))
            return false;
        m_prepared = false;
    }
}

bool ApacheServer::launch()
{
    m_process = std::make_unique<QProcess>();
    // The server's messages go to its error log; it must not hold the test's output open.
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    // A test that dies must not leave the server running.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process->start(apacheBinary,
                     {QStringLiteral("-f"), m_dir.filePath(QStringLiteral("httpd.conf")),
                      QStringLiteral("-DFOREGROUND")});
    // A binary that cannot start leaves no process behind to track.
    if (!m_process->waitForStarted(5000)) {
        m_errorString = m_process->errorString();
        m_process.reset();
        return false;
    }
    if (!waitUntilAccepting(10000)) {
        // The error log's text becomes the error, which start() searches for an address conflict.
        m_errorString = QStringLiteral("Apache did not start: %1").arg(errorLog());
        stop();
        return false;
    }
    return true;
}

void ApacheServer::stop()
{
    stopServerProcess(m_process);
}

bool ApacheServer::waitUntilAccepting(int timeoutMs) const
{
    // Apache writes its pid file once it holds its port.
    return waitUntilServing(*m_process, m_port, [this] { return ownsPidFile(); }, timeoutMs);
}

bool ApacheServer::ownsPidFile() const
{
    QFile pidFile(m_dir.filePath(QStringLiteral("run/httpd.pid")));
    if (!pidFile.open(QIODevice::ReadOnly))
        return false;
    // Only a pid file naming this process counts, so one left by an earlier launch in the same
    // folder does not signal readiness.
    return pidFile.readAll().trimmed().toLongLong() == m_process->processId();
}

QString ApacheServer::errorLog() const
{
    QFile log(m_dir.filePath(QStringLiteral("error.log")));
    if (!log.open(QIODevice::ReadOnly))
        return QStringLiteral("(no error log)");
    // Gives the trimmed log text, or a placeholder when Apache wrote no log.
    return QString::fromUtf8(log.readAll()).trimmed();
}

} // namespace hourlet::test
