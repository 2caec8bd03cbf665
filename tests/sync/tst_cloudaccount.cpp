// The cloud account: the account file, where the password may come from, and what the server
// says, against real Apache servers on 127.0.0.1. No test reaches the user's configuration or
// keyring: XDG_CONFIG_HOME is a temporary folder and the Secret Service is a stand-in.

#include "ApacheServer.h"
#include "TestSupport.h"

#include "platform/cloud/CloudAccount.h"
#include "platform/cloud/CloudError.h"
#include "platform/cloud/WebDavContainer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <mutex>

#include <sys/stat.h>

using namespace hourlet::platform::cloud;
using hourlet::test::ApacheServer;

// Registering AccountStatus as a metatype lets it be a QTest data column and be fetched with
// QFETCH.
Q_DECLARE_METATYPE(AccountStatus)

namespace {

// The same user name is required by the guarded server and written to every account file.
const QString user = QStringLiteral("me");
// Commas and equals signs must survive the account file.
const QString password = QStringLiteral("Zx9, s3cret=pw");

// Gives every lookup the reachability and password fixed at construction and records the URL and
// user of the last query as "url|user", so a test can check which account was asked about; the
// mutex keeps the lookup and the test's read of the record apart.
class FakeSecretStore final : public CloudAccountSecretStore {
public:
    FakeSecretStore(bool reachable, std::optional<QString> password)
        : m_reachable(reachable), m_password(std::move(password)) {}

    Lookup lookupPassword(const QString& url, const QString& userName) override
    {
        std::lock_guard lock(m_mutex);
        m_lastQuery = url + u'|' + userName;
        return {m_reachable, m_password};
    }
    QString lastQuery() const
    {
        std::lock_guard lock(m_mutex);
        return m_lastQuery;
    }

private:
    const bool m_reachable;
    const std::optional<QString> m_password;
    mutable std::mutex m_mutex;
    QString m_lastQuery;
};

// A password store whose password the test changes between checks.
class SwitchableSecretStore final : public CloudAccountSecretStore {
public:
    // Always reachable; the test assigns password directly between checks.
    explicit SwitchableSecretStore(QString initial) : password(std::move(initial)) {}
    Lookup lookupPassword(const QString&, const QString&) override
    {
        std::lock_guard lock(mutex);
        return {true, password};
    }
    std::mutex mutex;
    QString password;
};

// Opens a session and sends one PROPFIND with Depth 0 to the base URL; 207 means the server took
// the credentials, 401 that it refused them. A failing session throws from waitFor.
int propfindStatus(CloudAccount& account)
{
    const CloudAccountSession session = hourlet::test::waitFor(account.session());
    WebDavRequest request;
    request.method = "PROPFIND";
    request.url = session.baseUrl;
    request.headers = {{"Depth", "0"}};
    return hourlet::test::waitFor(session.client->send(std::move(request))).status;
}

// Filled by captureMessage only while it is the installed handler; each test clears it before
// installing.
QStringList capturedLog;

void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    capturedLog << message;
}

// The mode is set with chmod after writing, because the mode a new file gets depends on the umask
// and the account checks depend on the exact permission bits. Returns false when the file cannot
// be opened or its mode cannot be set.
bool writeAccountFile(const QString& path, const QString& text, mode_t mode)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(text.toUtf8());
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

} // namespace

class TestCloudAccount : public QObject {
    Q_OBJECT

private:
    // Made XDG_CONFIG_HOME in initTestCase, so the default account path falls inside it.
    QTemporaryDir m_config;
    ApacheServer m_openServer;
    // The guarded server asks for the user and password; the open one answers any request.
    ApacheServer m_guardedServer{ApacheServer::Options{user, password}};

    QString accountPath() const { return CloudAccountFile::defaultPath(); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        // Set before the first accountPath call; the two checks that follow prove the default path
        // now lies in the temporary folder.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        QVERIFY(accountPath().startsWith(m_config.path()));
        QCOMPARE(accountPath(), m_config.filePath(QStringLiteral("Dayslab/cloud-account.conf")));
        QVERIFY2(m_openServer.start(), qPrintable(m_openServer.errorString()));
        QVERIFY2(m_guardedServer.start(), qPrintable(m_guardedServer.errorString()));
    }

    void cleanup()
    {
        // Each row writes its own file, so none sees a file left by an earlier one.
        QFile::remove(accountPath());
    }

    // The status comes from the file and the password store alone; whether the server takes
    // the credentials shows in the first request made with the account's session.
    void statusRules_data()
    {
        QTest::addColumn<QString>("url");            // "open", "guarded" or a URL; empty: no line
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<QString>("filePassword");   // empty: no line
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<bool>("serviceReachable");
        QTest::addColumn<QString>("servicePassword"); // empty: none stored
        QTest::addColumn<AccountStatus>("expected");
        QTest::addColumn<int>("requestStatus");       // HTTP status of a request; 0: no session

        const QString none;
        QTest::newRow("missing file") << none << false << none << 0600 << false << none
                                      << AccountStatus::noAccount << 0;
        QTest::newRow("file without URL") << none << true << password << 0600 << false << none
                                          << AccountStatus::noAccount << 0;
        QTest::newRow("http to a remote host")
            << "http://dav.example.org/me/" << true << password << 0600 << false << none
            << AccountStatus::restricted << 0;
        QTest::newRow("not http at all") << "ftp://127.0.0.1/" << true << none << 0600 << false
                                         << none << AccountStatus::restricted << 0;
        // Mode 0644 is accepted here because the file holds no password; the row "file readable by
        // others refused" has the same mode with a password and gets restricted.
        QTest::newRow("loopback http allowed") << "open" << true << none << 0644 << false << none
                                               << AccountStatus::available << 207;
        QTest::newRow("wrong password shows in the request")
            << "guarded" << true << "wrong" << 0600 << false << none << AccountStatus::available << 401;
        QTest::newRow("password from a private file") << "guarded" << true << password << 0600
                                                      << false << none << AccountStatus::available << 207;
        QTest::newRow("file readable by others refused")
            << "guarded" << true << password << 0644 << false << none << AccountStatus::restricted << 0;
        QTest::newRow("file writable by the group refused")
            << "guarded" << true << password << 0620 << false << none << AccountStatus::restricted << 0;
        QTest::newRow("password from the Secret Service")
            << "guarded" << true << none << 0644 << true << password << AccountStatus::available << 207;
        // The Secret Service is reachable but stores nothing, and the file's password is not used
        // in its place, so the server refuses the request with 401 although the status is
        // available.
        QTest::newRow("file password unused while a Secret Service runs")
            << "guarded" << true << password << 0600 << true << none << AccountStatus::available << 401;
    }

    void statusRules()
    {
        QFETCH(QString, url);
        QFETCH(bool, fileExists);
        QFETCH(QString, filePassword);
        QFETCH(int, fileMode);
        QFETCH(bool, serviceReachable);
        QFETCH(QString, servicePassword);
        QFETCH(AccountStatus, expected);
        QFETCH(int, requestStatus);

        // The keywords become the servers' real URLs, whose ports are known only after start.
        if (url == u"open")
            url = m_openServer.baseUrl().toString();
        else if (url == u"guarded")
            url = m_guardedServer.baseUrl().toString();
        // The user line is always written; the url and password lines only when the row gives
        // them.
        if (fileExists) {
            QString text = QStringLiteral("[General]\nuser=%1\n").arg(user);
            if (!url.isEmpty())
                text += QStringLiteral("url=%1\n").arg(url);
            if (!filePassword.isEmpty())
                text += QStringLiteral("password=%1\n").arg(filePassword);
            QVERIFY(writeAccountFile(accountPath(), text, static_cast<mode_t>(fileMode)));
        }
        // An empty service password means nothing is stored, given to the account as nullopt.
        auto secrets = std::make_shared<FakeSecretStore>(
            serviceReachable,
            servicePassword.isEmpty() ? std::nullopt : std::optional<QString>(servicePassword));
        CloudAccount account(accountPath(), secrets);

        capturedLog.clear();
        // The handler spans both the status check and the request, so any message they log is
        // searched for the password; it is put back before the QCOMPAREs, which return from the
        // test when they fail.
        const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
        const AccountStatus status = hourlet::test::waitFor(account.status());
        // Stays 0 when no session is given; notAuthenticated is the only failure accepted. For
        // "missing file" the status is noAccount, the session throws notAuthenticated, and 0
        // matches the row.
        int answered = 0;
        try {
            const CloudAccountSession session = hourlet::test::waitFor(account.session());
            WebDavRequest request;
            request.method = "PROPFIND";
            request.url = session.baseUrl;
            request.headers = {{"Depth", "0"}};
            answered = hourlet::test::waitFor(session.client->send(std::move(request))).status;
        } catch (const CloudError& error) {
            QCOMPARE(error.code(), CloudError::Code::notAuthenticated);
        }
        qInstallMessageHandler(previous);

        QCOMPARE(status, expected);
        QCOMPARE(answered, requestStatus);
        for (const QString& line : std::as_const(capturedLog))
            QVERIFY2(!line.contains(password), "the password reached the log");
        if (serviceReachable)
            QCOMPARE(secrets->lastQuery(), url + u'|' + user);
    }

    // A server that takes the connection and never answers (a home server while away) must
    // not hold up the check: it is answered at once, without connecting.
    void statusNeverWaitsForTheServer()
    {
        // The listener puts connections in its queue but never answers, so any connection attempt
        // would show as a pending connection.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QVERIFY(writeAccountFile(accountPath(),
                                 QStringLiteral("url=http://127.0.0.1:%1/dav/\nuser=me\n").arg(silent.serverPort()),
                                 0600));
        CloudAccount account(accountPath(), std::make_shared<FakeSecretStore>(false, std::nullopt));
        QElapsedTimer clock;
        clock.start();
        // waitFor is limited to 1000 ms, and the elapsed check fails the test as well when the
        // status arrives only near that limit.
        QCOMPARE(hourlet::test::waitFor(account.status(), 1000), AccountStatus::available);
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        // Lets the listener register any incoming connection before the check that there is none.
        QCoreApplication::processEvents();
        QVERIFY(!silent.hasPendingConnections());
    }

    // A password changed in the keyring counts from the next check on, without a file change.
    void eachCheckReadsThePasswordAgain()
    {
        QVERIFY(writeAccountFile(accountPath(),
                                 QStringLiteral("url=%1\nuser=%2\n").arg(m_guardedServer.baseUrl().toString(), user),
                                 0600));
        auto wrong = std::make_shared<SwitchableSecretStore>(QStringLiteral("wrong"));
        CloudAccount account(accountPath(), wrong);
        QCOMPARE(propfindStatus(account), 401);
        // Only the stored password changes; the next session reads it again and the request that
        // was refused with 401 gets 207.
        wrong->password = password;
        QCOMPARE(hourlet::test::waitFor(account.status()), AccountStatus::available);
        QCOMPARE(propfindStatus(account), 207);
    }

    // The extra certificates serve https alone, and reading them is slow (SSL_CERT_DIR may
    // name a folder of hundreds): an account over plain http to this computer never reads the
    // cacert file it names, one over https does (and says so when it holds no certificate).
    void certificatesAreReadForHttpsOnly_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("read");
        QTest::newRow("http to this computer") << QStringLiteral("http://127.0.0.1:1/dav/") << false;
        QTest::newRow("https") << QStringLiteral("https://127.0.0.1:1/dav/") << true;
    }

    void certificatesAreReadForHttpsOnly()
    {
        QFETCH(QString, url);
        QFETCH(bool, read);
        // Port 1 is never reached; the account names a certificate file that holds no certificate,
        // and a warning naming that file is taken as the sign it was read.
        QVERIFY(writeAccountFile(accountPath(), QStringLiteral("url=%1\nuser=me\ncacert=no-certificate.pem\n").arg(url), 0600));
        CloudAccount account(accountPath(), std::make_shared<FakeSecretStore>(false, std::nullopt));
        capturedLog.clear();
        const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
        const AccountStatus status = hourlet::test::waitFor(account.status());
        qInstallMessageHandler(previous);
        QCOMPARE(status, AccountStatus::available);
        const bool warned = std::any_of(capturedLog.cbegin(), capturedLog.cend(),
                                        [](const QString& line) { return line.contains(u"no-certificate.pem"); });
        QCOMPARE(warned, read);
    }

    // TLS is verified: a certificate nobody trusts ends the first request before any
    // credentials are sent, and trying again does not help.
    void untrustedCertificateIsRefused()
    {
        // With its third option set, the server this test starts presents a certificate nothing
        // trusts, while taking the same user and password.
        ApacheServer tlsServer(ApacheServer::Options{user, password, true});
        QVERIFY2(tlsServer.start(), qPrintable(tlsServer.errorString()));
        QVERIFY(writeAccountFile(accountPath(),
                                 QStringLiteral("url=%1\nuser=%2\npassword=%3\n")
                                     .arg(tlsServer.baseUrl().toString(), user, password),
                                 0600));
        auto secrets = std::make_shared<FakeSecretStore>(false, std::nullopt);
        auto container = WebDavContainer::factory(accountPath(), secrets)(
            QStringLiteral("iCloud.com.dayslab.DayslabForThings3"));
        // The account is available; the refusal comes only with the first request.
        QCOMPARE(hourlet::test::waitFor(container->accountStatus()), AccountStatus::available);
        try {
            hourlet::test::waitFor(container->privateCloudDatabase()->fetchAllZoneIDs());
            QFAIL("a server with an untrusted certificate was accepted");
        } catch (const CloudError& error) {
            // Not retryable: trying the same request again meets the same certificate.
            QVERIFY(!error.isRetryable());
            QVERIFY2(error.description().contains(u"certificate", Qt::CaseInsensitive), qPrintable(error.description()));
        }
    }

    // Signing in, switching and signing out by editing the file while the program runs; a
    // database made for one account refuses to serve another.
    void fileChangesAreAccountChanges()
    {
        auto secrets = std::make_shared<FakeSecretStore>(false, std::nullopt);
        auto container = WebDavContainer::factory(accountPath(), secrets)(
            QStringLiteral("iCloud.com.dayslab.DayslabForThings3"));
        // The account identity is the URL and the user joined by a newline, for example the open
        // server's URL, then "\nme".
        QSignalSpy changes(container.get(), &CloudContainer::accountChanged);
        QCOMPARE(container->accountIdentity(), std::nullopt);

        const QString open = m_openServer.baseUrl().toString();
        QVERIFY(writeAccountFile(accountPath(), QStringLiteral("url=%1\nuser=me\n").arg(open), 0600));
        QVERIFY(changes.wait(5000));
        QCOMPARE(container->accountIdentity(), std::optional<QString>(open + QStringLiteral("\nme")));
        const auto database = container->privateCloudDatabase();
        // Saving a zone while the account is "me" ties this database object to that account.
        hourlet::test::waitFor(database->saveZone(RecordZone{ZoneID{QStringLiteral("ScheduleZone")}}));

        // The same account with another password is no change of account.
        QVERIFY(writeAccountFile(accountPath(),
                                 QStringLiteral("url=%1\nuser=me\npassword=x\n").arg(open), 0600));
        // No signal within 500 ms: a change of password alone leaves the identity as it was.
        QVERIFY(!changes.wait(500));

        QVERIFY(writeAccountFile(accountPath(), QStringLiteral("url=%1\nuser=you\n").arg(open), 0600));
        QVERIFY(changes.wait(5000));
        QCOMPARE(container->accountIdentity(), std::optional<QString>(open + QStringLiteral("\nyou")));
        try {
            // The database made for "me" is asked again after the switch to "you" and must refuse
            // with notAuthenticated.
            hourlet::test::waitFor(database->fetchAllZoneIDs());
            QFAIL("a database served another account");
        } catch (const CloudError& error) {
            QCOMPARE(error.code(), CloudError::Code::notAuthenticated);
        }

        // Removing the file signs out: the identity becomes nullopt and the status noAccount.
        QVERIFY(QFile::remove(accountPath()));
        QVERIFY(changes.wait(5000));
        QCOMPARE(container->accountIdentity(), std::nullopt);
        QCOMPARE(hourlet::test::waitFor(container->accountStatus()), AccountStatus::noAccount);
    }

    // The folders around the account file change all the time on a desktop (other programs
    // write their settings there); a switch of account is still noticed promptly.
    void aBusyConfigFolderDoesNotHoldBackAnAccountChange()
    {
        const QString open = m_openServer.baseUrl().toString();
        QVERIFY(writeAccountFile(accountPath(), QStringLiteral("url=%1\nuser=me\n").arg(open), 0600));
        auto container = WebDavContainer::factory(accountPath(), std::make_shared<FakeSecretStore>(false, std::nullopt))(
            QStringLiteral("iCloud.com.dayslab.DayslabForThings3"));
        QSignalSpy changes(container.get(), &CloudContainer::accountChanged);

        // Another program rewriting its own settings beside ours every 20 ms.
        QTimer busy;
        int writes = 0;
        const QString neighbour = m_config.filePath(QStringLiteral("Dayslab/neighbour.conf"));
        const QString sibling = m_config.filePath(QStringLiteral("other-program-%1.conf"));
        // Each tick removes the previous numbered file in the config root, makes the next one, and
        // rewrites a file in the same folder as the account file, so both folders change every 20
        // ms.
        connect(&busy, &QTimer::timeout, [&] {
            QFile::remove(sibling.arg(writes - 1));
            QFile file(sibling.arg(writes++));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QFile near(neighbour);
            QVERIFY(near.open(QIODevice::WriteOnly | QIODevice::Truncate));
            near.write(QByteArray::number(writes));
        });
        busy.start(20);

        QVERIFY(writeAccountFile(accountPath(), QStringLiteral("url=%1\nuser=you\n").arg(open), 0600));
        // The limit here is 2 s, under the 5 s used elsewhere, so the switch must be noticed
        // promptly despite the writes around it.
        QVERIFY(changes.wait(2000));
        QCOMPARE(container->accountIdentity(), std::optional<QString>(open + QStringLiteral("\nyou")));
        busy.stop();
        // Removes what the timer left, so later tests start with a quiet config folder.
        QFile::remove(neighbour);
        QFile::remove(sibling.arg(writes - 1));
    }
};

QTEST_GUILESS_MAIN(TestCloudAccount)
#include "tst_cloudaccount.moc"
