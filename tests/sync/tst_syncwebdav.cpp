// The two-device sync scenarios again, on a real Apache WebDAV server on 127.0.0.1 through the
// WebDAV backend, plus what only a real server shows: the server stopped in the middle of a
// send, the account switched by editing the account file while sync runs, and settings only
// the user can mend (a certificate not trusted, a certificate file that cannot be read, an
// address with no folder).

#include "ApacheServer.h"
#include "NoSecretService.h"
#include "SyncScenarios.h"
#include "SyncTestBackend.h"
#include "SyncTestDevice.h"

#include "platform/Clock.h"
#include "platform/cloud/CloudError.h"
#include "platform/cloud/WebDavContainer.h"
#include "platform/cloud/WebDavDatabase.h"
#include "sync/ScheduleSyncEngine.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>

using namespace hourlet::test;
using namespace hourlet::platform::cloud;
using hourlet::platform::ScopedClock;

Q_DECLARE_METATYPE(hourlet::platform::cloud::CloudError::Code)

namespace {

const QString containerName = QStringLiteral("iCloud.com.dayslab.DayslabForThings3");

// Both devices share one account file that names the user's own folder on the Apache server
// the tests share: no test sees what another left there.
class ApacheSyncBackend final : public SyncTestBackend {
public:
    ApacheSyncBackend(ApacheServer& server, const QString& userFolder)
        : m_server(server), m_userFolder(userFolder)
    {
        m_ready = m_server.isRunning() && m_folder.isValid() && m_server.makeFolder(userFolder)
            && writePrivateFile(accountFile(), QStringLiteral("url=%1\nuser=tester\n").arg(baseUrl().toString()));
        if (!m_ready)
            qWarning("The user's folder on Apache could not be set up: %s", qPrintable(m_server.errorString()));
    }

    QString accountFile() const { return m_folder.filePath(QStringLiteral("cloud-account.conf")); }
    ApacheServer& server() { return m_server; }
    // The user's folder, as the account file names it and on disk.
    QUrl baseUrl() const { return QUrl(m_server.baseUrl().toString() + m_userFolder + u'/'); }
    QString davDirectory() const { return QDir(m_server.davDirectory()).filePath(m_userFolder); }
    QString zoneDirectory(const ZoneID& zone) const
    {
        return QDir(davDirectory()).filePath(containerName + u'/' + zone.zoneName);
    }

    std::shared_ptr<CloudContainer> makeContainer(const QString&) override
    {
        if (!m_ready)
            return nullptr;
        return std::make_shared<WebDavContainer>(
            containerName,
            std::make_shared<CloudAccount>(accountFile(), std::make_shared<NoSecretService>()));
    }

    void deleteZone(const ZoneID& zone) override
    {
        QDir(zoneDirectory(zone)).removeRecursively();
    }
    bool backUpZone(const ZoneID& zone) override { return m_backup.backUp(zoneDirectory(zone)); }
    bool restoreZone(const ZoneID& zone) override { return m_backup.restore(zoneDirectory(zone)); }

    void setReachable(bool reachable) override
    {
        if (reachable)
            QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        else
            m_server.stop();
    }

private:
    ApacheServer& m_server;
    QString m_userFolder;
    QTemporaryDir m_folder;
    bool m_ready = false;
    ZoneFolderBackup m_backup;
};

QList<hourlet::store::TimeBlock> sortedTimeBlocks(const SyncTestDevice& device)
{
    QList<hourlet::store::TimeBlock> blocks = device.store().timeBlocks();
    std::sort(blocks.begin(), blocks.end(),
              [](const auto& a, const auto& b) { return a.id < b.id; });
    return blocks;
}

// Two devices on Apache, each with the test day loaded and sync started.
struct ApacheDevicePair {
    ApacheSyncBackend backend;
    SyncTestDevice first{QStringLiteral("first"), backend.makeContainer(QStringLiteral("first"))};
    SyncTestDevice second{QStringLiteral("second"), backend.makeContainer(QStringLiteral("second"))};

    ApacheDevicePair(ApacheServer& server, const QString& userFolder) : backend(server, userFolder)
    {
        for (SyncTestDevice* device : {&first, &second}) {
            device->loadDay(SyncScenarios::day());
            device->startSync();
        }
    }
};

} // namespace

class TestSyncWebDav : public QObject {
    Q_OBJECT

private:
    // Started once for all the tests, each of which has a user folder of its own on it; after
    // a test that stops it, it is started again before the next.
    ApacheServer m_server;
    int m_users = 0;

    QString newUserFolder() { return QStringLiteral("user%1").arg(++m_users); }

    SyncScenarios scenarios{[this] { return std::make_unique<ApacheSyncBackend>(m_server, newUserFolder()); }};

private slots:
    void initTestCase() { QVERIFY2(m_server.start(), qPrintable(m_server.errorString())); }
    void init() { QVERIFY2(m_server.start(), qPrintable(m_server.errorString())); }

    void blocksTravelBetweenDevices() { scenarios.blocksTravelBetweenDevices(); }
    void laterChangeWinsConflict() { scenarios.laterChangeWinsConflict(); }
    void equalChangeTimesKeepServerVersion() { scenarios.equalChangeTimesKeepServerVersion(); }
    void lostZoneIsRecreated() { scenarios.lostZoneIsRecreated(); }
    void uploadSinceLastFetchStaysDeletedWithoutRecordCache() { scenarios.uploadSinceLastFetchStaysDeletedWithoutRecordCache(); }
    void zoneMadeAgainElsewhereLosesNothing() { scenarios.zoneMadeAgainElsewhereLosesNothing(); }
    // On each of Apache's ways of tagging files: a copy put back keeps the files' content, and
    // with cp -a their times and sizes, so every tag the copy holds is one seen before.
    void zoneRestoredFromBackupLosesNothing_data()
    {
        QTest::addColumn<QString>("fileETag");
        QTest::newRow("FileETag Digest") << QStringLiteral("Digest");
        QTest::newRow("FileETag Digest MTime Size") << QStringLiteral("Digest MTime Size");
        QTest::newRow("FileETag MTime Size") << QStringLiteral("MTime Size");
    }
    void zoneRestoredFromBackupLosesNothing()
    {
        QFETCH(QString, fileETag);
        ApacheServer* server = &m_server;
        std::unique_ptr<ApacheServer> own;
        if (fileETag != u"Digest") {
            ApacheServer::Options options;
            options.fileETag = fileETag;
            own = std::make_unique<ApacheServer>(options);
            QVERIFY2(own->start(), qPrintable(own->errorString()));
            server = own.get();
        }
        SyncScenarios restored{[this, server] { return std::make_unique<ApacheSyncBackend>(*server, newUserFolder()); }};
        restored.zoneRestoredFromBackupLosesNothing();
    }
    void blockMadeAfterClockFixStaysWithoutStateFiles_data() { SyncScenarios::addNewestDeletedRows(); }
    void blockMadeAfterClockFixStaysWithoutStateFiles()
    {
        QFETCH(bool, newestDeleted);
        scenarios.blockMadeAfterClockFixStaysWithoutStateFiles(newestDeleted);
    }
    void zoneLostWhileStoppedIsMadeAgain_data() { SyncScenarios::addZoneLossRows(); }
    void zoneLostWhileStoppedIsMadeAgain()
    {
        QFETCH(bool, stateFileLost);
        scenarios.zoneLostWhileStoppedIsMadeAgain(stateFileLost);
    }
    void unreachableServerLosesNothing() { scenarios.unreachableServerLosesNothing(); }
    void deletedBlocksStayDeleted_data() { SyncScenarios::addComebackRows(); }
    void deletedBlocksStayDeleted()
    {
        QFETCH(SyncScenarios::Comeback, comeback);
        scenarios.deletedBlocksStayDeleted(comeback);
    }

    void lastingMisconfigurationIsReportedOnceUntilMended_data()
    {
        QTest::addColumn<bool>("untrustedCertificate");
        // What the account file names as the server's certificate (cacert=), if anything.
        QTest::addColumn<QString>("certificateFile");
        // What that file holds; null: there is no such file.
        QTest::addColumn<QByteArray>("certificateContent");
        QTest::addColumn<CloudError::Code>("expected");
        // Texts the message must hold, and one it must not (advice that does not fit).
        QTest::addColumn<QStringList>("told");
        QTest::addColumn<QString>("notTold");
        QTest::newRow("certificate not trusted")
            << true << QString() << QByteArray() << CloudError::Code::serverCertificateUntrusted
            << QStringList{QStringLiteral("name its PEM file in a cacert= line")} << QStringLiteral("cannot be read");
        // The advice to add the line the user already wrote would send them in circles.
        QTest::newRow("certificate file missing")
            << true << QStringLiteral("certs/nas.pem") << QByteArray() << CloudError::Code::certificateFileUnusable
            << QStringList{QStringLiteral("cannot be read"), QStringLiteral("Correct the cacert= line")}
            << QStringLiteral("name its PEM file in a cacert= line");
        QTest::newRow("certificate file holds no certificate")
            << true << QStringLiteral("nas.pem")
            << QByteArray("-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n")
            << CloudError::Code::certificateFileUnusable
            << QStringList{QStringLiteral("holds no PEM certificate")}
            << QStringLiteral("name its PEM file in a cacert= line");
        QTest::newRow("address names no folder")
            << false << QString() << QByteArray() << CloudError::Code::accountFolderNotFound
            << QStringList{QStringLiteral("url=")} << QStringLiteral("cacert=");
    }

    // The message names the address, what is wrong and what to do; it comes once however often
    // sync tries, nothing is sent meanwhile, and once mended sync goes on and says so.
    void lastingMisconfigurationIsReportedOnceUntilMended()
    {
        QFETCH(bool, untrustedCertificate);
        QFETCH(QString, certificateFile);
        QFETCH(QByteArray, certificateContent);
        QFETCH(CloudError::Code, expected);
        QFETCH(QStringList, told);
        QFETCH(QString, notTold);
        ScopedClock clock(SyncScenarios::day());
        // https needs a server of its own; the folder that is missing is one user's on the
        // shared server.
        std::unique_ptr<ApacheServer> ownServer;
        if (untrustedCertificate) {
            ApacheServer::Options options;
            options.selfSignedTls = true;
            ownServer = std::make_unique<ApacheServer>(options);
            QVERIFY2(ownServer->start(), qPrintable(ownServer->errorString()));
        }
        ApacheServer& server = ownServer ? *ownServer : m_server;
        const QString userFolder = untrustedCertificate ? QString() : newUserFolder();
        QVERIFY(userFolder.isEmpty() || server.makeFolder(userFolder));
        const QDir userDirectory(QDir(server.davDirectory()).filePath(userFolder));
        WebDavDatabase::forgetCheckedServers();
        QTemporaryDir folder;
        const QString accountFile = folder.filePath(QStringLiteral("cloud-account.conf"));
        const QString url = server.baseUrl().toString() + (untrustedCertificate ? QString() : userFolder + QStringLiteral("/missing/"));
        if (!certificateContent.isNull())
            QVERIFY(writePrivateFile(folder.filePath(certificateFile), QString::fromLatin1(certificateContent)));
        const QString certificateLine = certificateFile.isEmpty() ? QString() : QStringLiteral("cacert=%1\n").arg(certificateFile);
        QVERIFY(writePrivateFile(accountFile, QStringLiteral("url=%1\nuser=tester\n%2").arg(url, certificateLine)));
        SyncTestDevice device(QStringLiteral("first"),
                              std::make_shared<WebDavContainer>(containerName, std::make_shared<CloudAccount>(
                                                                                   accountFile, std::make_shared<NoSecretService>())));
        device.loadDay(SyncScenarios::day());
        device.startSync();
        QStringList messages;
        int mended = 0;
        device.engine()->setOnSyncFailure([&](std::shared_ptr<const hourlet::Error> failure) {
            if (failure)
                messages << failure->description();
            else
                ++mended;
        });
        device.store().addTimeBlock(QStringLiteral("TASK-1"), SyncScenarios::day(), 540, 60);
        for (int attempt = 0; attempt < 3; ++attempt) {
            const auto failure = failureOf([&] { device.send(); });
            QVERIFY(failure.has_value());
            QCOMPARE(failure->code(), expected);
        }
        QCOMPARE(messages.size(), 1);
        const QString shownAddress = untrustedCertificate ? QStringLiteral("https://127.0.0.1:%1").arg(server.port()) : url;
        QVERIFY2(messages.first().contains(shownAddress), qPrintable(messages.first()));
        // The file named, as this computer reads the line: beside the account file.
        if (!certificateFile.isEmpty())
            QVERIFY2(messages.first().contains(folder.filePath(certificateFile)), qPrintable(messages.first()));
        for (const QString& text : std::as_const(told))
            QVERIFY2(messages.first().contains(text), qPrintable(messages.first()));
        QVERIFY2(!messages.first().contains(notTold), qPrintable(messages.first()));
        QVERIFY2(messages.first().contains(QStringLiteral("cloud-account.conf")), qPrintable(messages.first()));
        QVERIFY(userDirectory.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());

        if (untrustedCertificate) {
            // The user names the server's own certificate in the account file.
            QVERIFY(writePrivateFile(accountFile, QStringLiteral("url=%1\nuser=tester\ncacert=%2\n")
                                                      .arg(url, server.certificatePath())));
        } else {
            // The folder the address names is made on the server.
            QVERIFY(server.makeFolder(userFolder + QStringLiteral("/missing")));
        }
        // The first sync that gets through finds no zone yet: it makes one in the background and
        // queues the day's blocks again, for a later send. Done means the block is on the server
        // and nothing is left to send.
        const auto blockStored = [&] {
            return QDirIterator(userDirectory.path(), QDir::Files, QDirIterator::Subdirectories).hasNext();
        };
        QVERIFY2(SyncTestDevice::waitUntil(
                     [&] {
                         return !failureOf([&] { device.sync(); }).has_value() && blockStored()
                             && !device.engine()->syncEngine().state().hasPendingRecordZoneChanges();
                     },
                     // The zone is made again in the background and the block waits for a retry:
                     // in the sanitized build beside the other tests that took over 30 s.
                     120000),
                 "the block made while sync failed did not reach the server");
        QCOMPARE(mended, 1);
        QCOMPARE(messages.size(), 1);
    }

    void serverStoppedInTheMiddleOfASendLosesNothing()
    {
        ScopedClock clock(SyncScenarios::day());
        ApacheDevicePair devices(m_server, newUserFolder());
        auto& [backend, first, second] = devices;
        constexpr int blockCount = 120;
        for (int i = 0; i < blockCount; ++i)
            first.store().addTimeBlock(QStringLiteral("TASK-%1").arg(i), SyncScenarios::day(), i * 5, 30);

        const QDir zone(backend.zoneDirectory(hourlet::sync::ScheduleSyncEngine::scheduleZoneID()));
        auto storedCount = [&] { return zone.entryList(QDir::Files).size(); };
        QTimer watch;
        watch.setInterval(1);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (storedCount() >= blockCount / 4) {
                watch.stop();
                backend.setReachable(false);
            }
        });
        watch.start();
        bool failedRetryably = false;
        try {
            first.send();
        } catch (const CloudError& error) {
            failedRetryably = error.isRetryable();
        }
        watch.stop();
        QVERIFY(failedRetryably);
        const int storedWhenStopped = storedCount();
        QVERIFY2(storedWhenStopped > 0 && storedWhenStopped < blockCount,
                 qPrintable(QString::number(storedWhenStopped)));

        backend.setReachable(true);
        first.send();
        second.fetch();
        first.fetch();
        QCOMPARE(storedCount(), blockCount);
        QCOMPARE(second.store().timeBlocks().size(), blockCount);
        QCOMPARE(sortedTimeBlocks(second), sortedTimeBlocks(first));
        QCOMPARE(second.allBlockIDs(), first.allBlockIDs());
    }

    void accountFileSwitchedWhileSyncRuns()
    {
        ScopedClock clock(SyncScenarios::day());
        ApacheSyncBackend backend(m_server, newUserFolder());
        SyncTestDevice device(QStringLiteral("first"), backend.makeContainer(QStringLiteral("first")));
        device.loadDay(SyncScenarios::day());
        device.startSync();
        device.store().addTimeBlock(QStringLiteral("TASK-1"), SyncScenarios::day(), 540, 60);
        device.sync();
        QVERIFY(QFile::exists(device.statePath()));

        QVERIFY(writePrivateFile(backend.accountFile(),
                                 QStringLiteral("url=%1\nuser=someone-else\n").arg(backend.baseUrl().toString())));
        QVERIFY(SyncTestDevice::waitUntil([&] { return device.accountChangedCount() >= 1; }));
        QVERIFY(!device.engine());
        QVERIFY(!QFile::exists(device.statePath()));
        QVERIFY(!QFile::exists(device.recordCachePath()));
    }

    // Another user's folder on the server has none of the blocks: after the switch (made while
    // the program was closed, and with the sync state files lost too) every block goes up there.
    void accountChangedWhileStoppedUploadsEverything()
    {
        ScopedClock clock(SyncScenarios::day());
        ApacheSyncBackend backend(m_server, newUserFolder());
        SyncTestDevice device(QStringLiteral("first"), backend.makeContainer(QStringLiteral("first")));
        device.loadDay(SyncScenarios::day());
        device.startSync();
        for (int i = 0; i < 3; ++i)
            device.store().addTimeBlock(QStringLiteral("TASK-%1").arg(i), SyncScenarios::day(), i * 60, 30);
        device.sync();
        clock.advance(600);
        device.fetch();
        device.stopSync();

        // The other user's folder, owned like the first one so that the server can write there.
        const QString otherFolder = newUserFolder();
        QVERIFY(backend.server().makeFolder(otherFolder));
        QVERIFY(writePrivateFile(backend.accountFile(),
                                 QStringLiteral("url=%1%2/\nuser=someone-else\n")
                                     .arg(backend.server().baseUrl().toString(), otherFolder)));
        // As a program started afresh would: the account as the file now says.
        QVERIFY(SyncTestDevice::waitUntil([&] {
            return device.container()->accountIdentity().value_or(QString()).endsWith(QStringLiteral("someone-else"));
        }));
        QFile::remove(device.statePath());
        QFile::remove(device.recordCachePath());
        clock.advance(60);
        device.startSync();
        device.sync();
        const QDir otherZone(QDir(backend.server().davDirectory())
                                 .filePath(otherFolder + u'/' + containerName + u'/'
                                           + hourlet::sync::ScheduleSyncEngine::scheduleZoneID().zoneName));
        QCOMPARE(otherZone.entryList(QDir::Files).size(), 3);
        QCOMPARE(device.allBlockIDs().size(), 3);
    }

    // The schedule database copied to another machine without the sync state files: what was
    // deleted elsewhere after the copy's last fetch stays deleted, and what the copy holds that
    // was made after that fetch is uploaded.
    void databaseCopiedToAnotherMachine()
    {
        ScopedClock clock(SyncScenarios::day());
        ApacheDevicePair devices(m_server, newUserFolder());
        auto& [backend, first, second] = devices;
        QStringList made;
        for (int i = 0; i < 4; ++i)
            made.append(first.store().addTimeBlock(QStringLiteral("TASK-%1").arg(i), SyncScenarios::day(), i * 60, 30).id);
        first.sync();
        second.sync();
        clock.advance(600);
        first.fetch();
        first.stopSync();
        clock.advance(60);
        const QString madeOffline =
            first.store().addTimeBlock(QStringLiteral("TASK-OFF"), SyncScenarios::day(), 600, 30).id;

        QTemporaryDir copyHome;
        const QString copyFolder = QDir(copyHome.path()).filePath(QStringLiteral("DayslabForThings3"));
        QVERIFY(QDir().mkpath(copyFolder));
        {
            // A consistent copy, with what still lies in the write-ahead log.
            SQLite::Database source(first.store().dbPool().path().toStdString(), SQLite::OPEN_READONLY);
            SQLite::Statement vacuum(source, "VACUUM INTO ?");
            vacuum.bind(1, QDir(copyFolder).filePath(QStringLiteral("schedule.sqlite")).toStdString());
            vacuum.exec();
        }

        second.store().deleteTimeBlock(made.at(0));
        second.store().deleteTimeBlock(made.at(1));
        second.sync();

        clock.advance(60);
        const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(copyHome.path()));
        auto copy = std::make_shared<hourlet::store::ScheduleStore>(false);
        qputenv("XDG_DATA_HOME", dataHome);
        QCOMPARE(QFileInfo(copy->dbPool().path()).absolutePath(), copyFolder);
        hourlet::sync::ScheduleSyncEngine::Environment environment;
        environment.container = [container = backend.makeContainer(QStringLiteral("copy"))] { return container; };
        environment.scheduling.automatic = false;
        {
            hourlet::sync::ScheduleSyncEngine engine(copy, std::move(environment));
            waitFor(engine.ensureZone());
            SyncTestDevice::settle();
            engine.queueFullReconciliation();
            waitFor(engine.syncEngine().sendChanges());
            waitFor(engine.syncEngine().fetchChanges());
        }
        SyncTestDevice::settle();
        second.sync();

        QStringList expected{made.at(2), made.at(3), madeOffline};
        expected.sort();
        QStringList onCopy;
        for (const auto& block : copy->fetchAllTimeBlocks())
            onCopy.append(block.id);
        onCopy.sort();
        QCOMPARE(onCopy, expected);
        QCOMPARE(second.allBlockIDs(), expected);
    }
};

QTEST_GUILESS_MAIN(TestSyncWebDav)
#include "tst_syncwebdav.moc"
