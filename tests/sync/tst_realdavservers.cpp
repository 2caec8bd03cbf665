// Sync against the WebDAV servers users run besides Apache, each the real one from Debian,
// started on 127.0.0.1 with Basic authentication: lighttpd (mod_webdav), nginx (dav and
// dav_ext) and `rclone serve webdav`. What the server check says of each, two devices syncing
// through every server it accepts, and the faults these servers show.

#include "DavTestServer.h"
#include "LighttpdServer.h"
#include "NginxServer.h"
#include "NoSecretService.h"
#include "RcloneServer.h"
#include "SyncScenarios.h"
#include "SyncTestBackend.h"
#include "SyncTestDevice.h"
#include "TestSupport.h"

#include "platform/Clock.h"
#include "platform/cloud/CloudError.h"
#include "platform/cloud/WebDavContainer.h"
#include "platform/cloud/WebDavDatabase.h"
#include "sync/ScheduleSyncEngine.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace hourlet;
using namespace hourlet::test;
using namespace hourlet::platform::cloud;
using platform::ScopedClock;

namespace {

enum class Server { lighttpd, lighttpdWithoutMimeTypes, lighttpdBehindProxy, nginx, rclone };

const QString containerName = QStringLiteral("iCloud.com.dayslab.DayslabForThings3");

// A server that runs alone (a proxy and the server behind it are made by RealServerBackend).
std::unique_ptr<DavTestServer> makeServer(Server server)
{
    switch (server) {
    case Server::lighttpd:
        return std::make_unique<LighttpdServer>();
    case Server::lighttpdWithoutMimeTypes:
        return std::make_unique<LighttpdServer>(LighttpdServer::Options{.mimeTypes = false});
    case Server::lighttpdBehindProxy:
        break;
    case Server::nginx:
        return std::make_unique<NginxServer>();
    case Server::rclone:
        return std::make_unique<RcloneServer>();
    }
    return nullptr;
}

// One of the servers, started, and an account file naming it that every device shares.
class RealServerBackend final : public SyncTestBackend {
public:
    explicit RealServerBackend(Server server, const QString& password = DavTestServer::password)
    {
        if (server == Server::lighttpdBehindProxy) {
            m_origin = std::make_unique<LighttpdServer>();
            if (!m_origin->start()) {
                m_error = m_origin->errorString();
                return;
            }
            m_server = std::make_unique<NginxServer>(NginxServer::Options{.proxyTo = m_origin->baseUrl()});
        } else {
            m_server = makeServer(server);
        }
        if (!m_server->start()) {
            m_error = m_server->errorString();
            return;
        }
        if (!m_folder.isValid()
            || !writePrivateFile(accountFile(), QStringLiteral("url=%1\nuser=%2\npassword=%3\n")
                                                    .arg(m_server->baseUrl().toString(), DavTestServer::user, password)))
            m_error = QStringLiteral("cannot write the account file");
    }

    bool isReady() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    QUrl baseUrl() const { return m_server->baseUrl(); }
    // The folder the files are stored in, on the server behind the proxy if there is one.
    QString davDirectory() const { return (m_origin ? m_origin : m_server)->davDirectory(); }
    QString accountFile() const { return m_folder.filePath(QStringLiteral("cloud-account.conf")); }
    QString zoneDirectory(const ZoneID& zone) const
    {
        return QDir(davDirectory()).filePath(containerName + u'/' + zone.zoneName);
    }

    std::shared_ptr<CloudContainer> makeContainer(const QString&) override
    {
        if (!isReady()) {
            qWarning("%s", qPrintable(m_error));
            return nullptr;
        }
        return std::make_shared<WebDavContainer>(
            containerName, std::make_shared<CloudAccount>(accountFile(), std::make_shared<NoSecretService>()));
    }

    void deleteZone(const ZoneID& zone) override { QDir(zoneDirectory(zone)).removeRecursively(); }
    bool backUpZone(const ZoneID& zone) override { return m_backup.backUp(zoneDirectory(zone)); }
    bool restoreZone(const ZoneID& zone) override { return m_backup.restore(zoneDirectory(zone)); }

    void setReachable(bool reachable) override
    {
        if (reachable)
            QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
        else
            m_server->stop();
    }

private:
    std::unique_ptr<DavTestServer> m_origin;
    // What the devices talk to: the server, or the proxy in front of m_origin.
    std::unique_ptr<DavTestServer> m_server;
    QTemporaryDir m_folder;
    QString m_error;
    ZoneFolderBackup m_backup;
};

// The files below the folder other than zones' identity files and the devices' creation marks,
// which tell zones and their states apart and hold no data, as paths relative to it.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QFileInfo(path).fileName();
        if (name != WebDavDatabase::zoneIdentityFileName && !name.startsWith(WebDavDatabase::creationMarkPrefix))
            files << QDir(folder).relativeFilePath(path);
    }
    files.sort();
    return files;
}

qsizetype pendingChanges(const SyncTestDevice& device)
{
    return device.engine()->syncEngine().state().pendingRecordZoneChanges().size();
}

enum class Scenario {
    blocksTravel,
    laterChangeWins,
    equalChangeTimes,
    lostZone,
    unreachable,
    deletedStayDeleted,
    restoredFromBackup
};

} // namespace

Q_DECLARE_METATYPE(Server)
Q_DECLARE_METATYPE(Scenario)

class TestRealDavServers : public QObject {
    Q_OBJECT

private slots:
    // Each server is accepted or refused by the check at the first sync as it really behaves;
    // a refused one keeps the change and is left without a record or the check's file on it.
    void serverCheck_data()
    {
        QTest::addColumn<Server>("server");
        QTest::addColumn<QString>("lack");
        QTest::newRow("lighttpd") << Server::lighttpd << QString();
        // Its files come without ETag, so a conflict could never be settled.
        QTest::newRow("lighttpd without MIME types")
            << Server::lighttpdWithoutMimeTypes << QStringLiteral("it sends files without an ETag");
        // Its listings name the files under lighttpd's own path, not the proxy's.
        QTest::newRow("lighttpd behind an nginx proxy") << Server::lighttpdBehindProxy << QString();
        QTest::newRow("nginx") << Server::nginx << QStringLiteral("it ignores If-None-Match");
        QTest::newRow("rclone") << Server::rclone << QStringLiteral("it ignores If-None-Match");
    }

    void serverCheck()
    {
        QFETCH(Server, server);
        QFETCH(QString, lack);
        ScopedClock clock(SyncScenarios::day());
        RealServerBackend backend(server);
        QVERIFY2(backend.isReady(), qPrintable(backend.errorString()));
        SyncTestDevice device(QStringLiteral("first"), backend.makeContainer(QStringLiteral("first")));
        device.loadDay(SyncScenarios::day());
        device.startSync();
        const store::TimeBlock block =
            device.store().addTimeBlock(QStringLiteral("TASK-1"), SyncScenarios::day(), 540, 60);

        const auto failure = failureOf([&] { device.send(); });
        const QStringList stored = filesBelow(backend.davDirectory());
        if (lack.isEmpty()) {
            QVERIFY2(!failure, failure ? qPrintable(failure->description()) : "");
            QCOMPARE(stored, QStringList{containerName + QStringLiteral("/ScheduleZone/") + block.id + QStringLiteral(".json")});
            QCOMPARE(pendingChanges(device), 0);
        } else {
            QVERIFY(failure.has_value());
            QCOMPARE(failure->code(), CloudError::Code::serverNotSupported);
            QVERIFY2(failure->description().contains(lack), qPrintable(failure->description()));
            QCOMPARE(stored, QStringList());
            QCOMPARE(pendingChanges(device), 1);
        }
    }

    // The server was away when sync started, so nothing made the app's folder on it: the check
    // still runs once the server is back (the folder is made for it), whatever the server
    // answers to a file stored into a missing folder.
    void serverReachedOnlyAfterTheStartIsChecked_data()
    {
        QTest::addColumn<Server>("server");
        QTest::addColumn<QString>("lack");
        QTest::newRow("lighttpd") << Server::lighttpd << QString();
        QTest::newRow("nginx") << Server::nginx << QStringLiteral("it ignores If-None-Match");
        QTest::newRow("rclone") << Server::rclone << QStringLiteral("it ignores If-None-Match");
    }

    void serverReachedOnlyAfterTheStartIsChecked()
    {
        QFETCH(Server, server);
        QFETCH(QString, lack);
        ScopedClock clock(SyncScenarios::day());
        RealServerBackend backend(server);
        QVERIFY2(backend.isReady(), qPrintable(backend.errorString()));
        backend.setReachable(false);
        SyncTestDevice device(QStringLiteral("first"), backend.makeContainer(QStringLiteral("first")));
        device.loadDay(SyncScenarios::day());
        device.startSync();
        const store::TimeBlock block =
            device.store().addTimeBlock(QStringLiteral("TASK-1"), SyncScenarios::day(), 540, 60);
        backend.setReachable(true);

        // The zone is found lost at the first send and made again in the background.
        std::optional<CloudError> failure;
        auto refused = [&] { return failure && failure->code() == CloudError::Code::serverNotSupported; };
        for (int attempt = 0; attempt < 3 && !refused() && filesBelow(backend.davDirectory()).isEmpty(); ++attempt) {
            failure = failureOf([&] { device.send(); });
            // Nothing stored yet: the change is queued again once the zone is made.
            if (!refused() && filesBelow(backend.davDirectory()).isEmpty())
                SyncTestDevice::waitUntil([&] { return pendingChanges(device) > 0; }, 10000);
        }
        const QStringList stored = filesBelow(backend.davDirectory());
        if (lack.isEmpty()) {
            QCOMPARE(stored, QStringList{containerName + QStringLiteral("/ScheduleZone/") + block.id + QStringLiteral(".json")});
        } else {
            QVERIFY(failure.has_value());
            QVERIFY2(failure->code() == CloudError::Code::serverNotSupported, qPrintable(failure->description()));
            QVERIFY2(failure->description().contains(lack), qPrintable(failure->description()));
            QCOMPARE(stored, QStringList());
            QCOMPARE(pendingChanges(device), 1);
        }
    }

    // Two devices through each server the check accepts: adds, moves, deletions, conflicts, a
    // lost zone, the server gone for a while, and a device that comes back after deletions.
    void syncThroughAcceptedServer_data()
    {
        QTest::addColumn<Server>("server");
        QTest::addColumn<Scenario>("scenario");
        const std::pair<Server, const char*> servers[] = {
            {Server::lighttpd, "lighttpd"},
            {Server::lighttpdBehindProxy, "lighttpd behind an nginx proxy"},
        };
        const std::pair<Scenario, const char*> scenarios[] = {
            {Scenario::blocksTravel, "add, edit, delete"},
            {Scenario::laterChangeWins, "later change wins"},
            {Scenario::equalChangeTimes, "equal change times"},
            {Scenario::lostZone, "lost zone"},
            {Scenario::unreachable, "server stopped"},
            {Scenario::deletedStayDeleted, "deleted stay deleted"},
            {Scenario::restoredFromBackup, "zone restored from a backup"},
        };
        for (const auto& [server, serverName] : servers) {
            for (const auto& [scenario, scenarioName] : scenarios)
                QTest::addRow("%s: %s", serverName, scenarioName) << server << scenario;
        }
    }

    void syncThroughAcceptedServer()
    {
        QFETCH(Server, server);
        QFETCH(Scenario, scenario);
        SyncScenarios scenarios([server]() -> std::unique_ptr<SyncTestBackend> {
            return std::make_unique<RealServerBackend>(server);
        });
        switch (scenario) {
        case Scenario::blocksTravel:
            scenarios.blocksTravelBetweenDevices();
            break;
        case Scenario::laterChangeWins:
            scenarios.laterChangeWinsConflict();
            break;
        case Scenario::equalChangeTimes:
            scenarios.equalChangeTimesKeepServerVersion();
            break;
        case Scenario::lostZone:
            scenarios.lostZoneIsRecreated();
            break;
        case Scenario::unreachable:
            scenarios.unreachableServerLosesNothing();
            break;
        case Scenario::deletedStayDeleted:
            scenarios.deletedBlocksStayDeleted(SyncScenarios::Comeback::firstFetchFails);
            break;
        case Scenario::restoredFromBackup:
            scenarios.zoneRestoredFromBackupLosesNothing();
            break;
        }
    }

    // Each server answers a PUT into a folder that is gone in its own way (nginx: 500); every
    // answer is taken for the lost zone it is, so the zone is made again and the save goes out.
    void saveIntoMissingZoneFindsTheZoneGone_data()
    {
        QTest::addColumn<Server>("server");
        QTest::addColumn<int>("putStatus");
        QTest::newRow("lighttpd") << Server::lighttpd << 409;
        QTest::newRow("nginx") << Server::nginx << 500;
        QTest::newRow("rclone") << Server::rclone << 404;
    }

    void saveIntoMissingZoneFindsTheZoneGone()
    {
        QFETCH(Server, server);
        QFETCH(int, putStatus);
        RealServerBackend backend(server);
        QVERIFY2(backend.isReady(), qPrintable(backend.errorString()));
        auto client = std::make_shared<WebDavClient>(
            WebDavClient::Credentials{DavTestServer::user, DavTestServer::password}, std::chrono::milliseconds(5000));
        const WebDavEndpoint endpoint{davChildUrl(backend.baseUrl(), containerName, true), client};
        WebDavDatabase database([endpoint]() -> QCoro::Task<WebDavEndpoint> { co_return endpoint; });
        const ZoneID zone{QStringLiteral("ScheduleZone")};
        Record record(QStringLiteral("TimeBlock"), RecordID{QStringLiteral("A"), zone});
        record.setInt64(QStringLiteral("startMinute"), 540);

        WebDavRequest put;
        put.method = "PUT";
        put.url = davChildUrl(davChildUrl(endpoint.containerUrl, zone.zoneName, true), QStringLiteral("probe.json"), false);
        put.body = "{}";
        QCOMPARE(hourlet::test::waitFor(client->send(put)).status, putStatus);

        const ModifyRecordsResult lost = hourlet::test::waitFor(database.modifyRecords({record}, {}));
        QCOMPARE(lost.failedRecordSaves.size(), 1);
        QCOMPARE(lost.failedRecordSaves.first().error.code(), CloudError::Code::zoneNotFound);

        hourlet::test::waitFor(database.saveZone(RecordZone{zone}));
        const ModifyRecordsResult saved = hourlet::test::waitFor(database.modifyRecords({record}, {}));
        QCOMPARE(saved.savedRecords.size(), 1);
        QVERIFY(QFile::exists(QDir(backend.zoneDirectory(zone)).filePath(QStringLiteral("A.json"))));
    }

    // A refused password is reported as such by every server, also before the check could run,
    // and the change waits for the password that works.
    void refusedPasswordKeepsTheChange_data()
    {
        QTest::addColumn<Server>("server");
        QTest::newRow("lighttpd") << Server::lighttpd;
        QTest::newRow("nginx") << Server::nginx;
        QTest::newRow("rclone") << Server::rclone;
    }

    void refusedPasswordKeepsTheChange()
    {
        QFETCH(Server, server);
        ScopedClock clock(SyncScenarios::day());
        RealServerBackend backend(server, QStringLiteral("not-the-password"));
        QVERIFY2(backend.isReady(), qPrintable(backend.errorString()));
        SyncTestDevice device(QStringLiteral("first"), backend.makeContainer(QStringLiteral("first")));
        device.loadDay(SyncScenarios::day());
        device.startSync();
        device.store().addTimeBlock(QStringLiteral("TASK-1"), SyncScenarios::day(), 540, 60);
        const auto failure = failureOf([&] { device.send(); });
        QVERIFY(failure.has_value());
        QVERIFY2(failure->code() == CloudError::Code::notAuthenticated, qPrintable(failure->description()));
        QCOMPARE(pendingChanges(device), 1);
        QCOMPARE(filesBelow(backend.davDirectory()), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestRealDavServers)
#include "tst_realdavservers.moc"
