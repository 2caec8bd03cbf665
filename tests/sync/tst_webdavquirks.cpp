// Sync against a scripted WebDAV server that behaves like the servers and proxies met in the
// field: a 500 for a PUT into a missing folder, conditional requests ignored, listings without
// entity tags or with another path prefix, credentials refused in the middle of a send, a
// folder named to point at its parent.

#include "NoSecretService.h"
#include "QuirkDavServer.h"
#include "SyncScenarios.h"
#include "SyncTestDevice.h"
#include "TestSupport.h"

#include "platform/Clock.h"
#include "platform/cloud/CloudError.h"
#include "platform/cloud/WebDavContainer.h"
#include "platform/cloud/WebDavDatabase.h"
#include "sync/ScheduleSyncEngine.h"
#include "sync/SyncFailure.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace hourlet;
using namespace hourlet::test;
using namespace hourlet::platform::cloud;
using platform::ScopedClock;
using store::TimeBlock;

namespace {

const QString containerName = QStringLiteral("iCloud.com.dayslab.DayslabForThings3");
const QString containerPath = QStringLiteral("/dav/") + containerName + u'/';
const QString zonePath = containerPath + QStringLiteral("ScheduleZone/");

// The quirk server and an account file naming it.
struct QuirkBackend {
    QuirkDavServer server;
    QTemporaryDir folder;

    QuirkBackend()
    {
        QVERIFY(server.start());
        QVERIFY(writePrivateFile(folder.filePath(QStringLiteral("cloud-account.conf")),
                                 QStringLiteral("url=%1\nuser=tester\npassword=secret\n").arg(server.baseUrl().toString())));
    }

    std::shared_ptr<WebDavContainer> container()
    {
        return std::make_shared<WebDavContainer>(
            containerName, std::make_shared<CloudAccount>(folder.filePath(QStringLiteral("cloud-account.conf")),
                                                          std::make_shared<NoSecretService>()));
    }
};

// Two devices in step through the quirk server.
struct TwoDevices {
    QuirkBackend backend;
    SyncTestDevice first{QStringLiteral("first"), backend.container()};
    SyncTestDevice second{QStringLiteral("second"), backend.container()};

    TwoDevices()
    {
        first.startSync();
        second.startSync();
        first.sync();
        second.sync();
    }
};

// Every GET is lost on its way, as when reading back what was just stored fails.
QuirkDavServer::Fault dropGets(const QByteArray& method, const QString&)
{
    return method == "GET" ? QuirkDavServer::Fault::dropped : QuirkDavServer::Fault::none;
}

// Counts what the engine reports to the user.
struct FailureLog {
    QList<QString> texts;
    void attach(SyncTestDevice& device)
    {
        device.engine()->setOnSyncFailure([this](std::shared_ptr<const Error> error) {
            // Null: sync works again.
            if (error)
                texts.append(error->description());
        });
    }
};

} // namespace

class TestWebDavQuirks : public QObject {
    Q_OBJECT

private slots:
    void lostZoneIsFoundAfterAnyFailedPut()
    {
        ScopedClock clock(SyncScenarios::day());
        QuirkBackend backend;
        backend.server.quirks.putIntoMissingFolderStatus = 500;
        SyncTestDevice device(QStringLiteral("first"), backend.container());
        device.loadDay(SyncScenarios::day());
        device.startSync();
        store::TimeBlock block = device.store().addTimeBlock(QStringLiteral("TASK-1"), SyncScenarios::day(), 540, 60);
        device.store().addTimeBlock(QStringLiteral("TASK-2"), SyncScenarios::day(), 660, 30);
        device.sync();
        QCOMPARE(backend.server.recordFilesUnder(zonePath).size(), 2);

        backend.server.removeTree(zonePath);
        clock.advance(10);
        block.duration = 90;
        device.store().updateTimeBlock(block);
        device.send();
        QVERIFY(SyncTestDevice::waitUntil([&] { return device.engine()->syncEngine().state().pendingRecordZoneChanges().size() == 2; }));
        device.send();
        QCOMPARE(backend.server.recordFilesUnder(zonePath).size(), 2);
    }

    void serverThatCannotSyncIsRefused_data()
    {
        QTest::addColumn<bool>("ignoreConditionals");
        QTest::addColumn<bool>("noGetEtag");
        QTest::addColumn<bool>("etagPerRead");
        QTest::addColumn<QString>("lack");
        QTest::newRow("conditionals ignored") << true << false << false << QStringLiteral("If-None-Match");
        QTest::newRow("no getetag") << false << true << false << QStringLiteral("getetag");
        QTest::newRow("new ETag on every read") << false << false << true << QStringLiteral("each time it is read");
    }

    void serverThatCannotSyncIsRefused()
    {
        QFETCH(bool, ignoreConditionals);
        QFETCH(bool, noGetEtag);
        QFETCH(bool, etagPerRead);
        QFETCH(QString, lack);
        QuirkBackend backend;
        backend.server.quirks.ignoreConditionals = ignoreConditionals;
        backend.server.quirks.noGetEtag = noGetEtag;
        backend.server.quirks.etagPerRead = etagPerRead;
        SyncTestDevice device(QStringLiteral("first"), backend.container());
        device.loadDay(SyncScenarios::day());
        device.startSync();
        FailureLog log;
        log.attach(device);
        device.store().addTimeBlock(QStringLiteral("TASK-1"), SyncScenarios::day(), 540, 60);
        for (int attempt = 0; attempt < 3; ++attempt) {
            const auto failure = failureOf([&] { device.send(); });
            QVERIFY(failure.has_value());
            QCOMPARE(failure->code(), CloudError::Code::serverNotSupported);
            QVERIFY2(failure->description().contains(lack), qPrintable(failure->description()));
        }
        // No record was stored, the change waits, the probe is gone, and the user heard once.
        QVERIFY(backend.server.recordFilesUnder(containerPath).isEmpty());
        QVERIFY(!backend.server.filesUnder(containerPath).contains(containerPath + WebDavDatabase::probeFileName));
        QCOMPARE(device.engine()->syncEngine().state().pendingRecordZoneChanges().size(), 1);
        QCOMPARE(log.texts.size(), 1);
        QVERIFY2(log.texts.first().contains(lack), qPrintable(log.texts.first()));
    }

    void listingsAreMatchedToTheCollectionAskedFor_data()
    {
        QTest::addColumn<QString>("hrefPrefix");
        QTest::addColumn<bool>("usable");
        QTest::newRow("same paths") << QString() << true;
        QTest::newRow("proxy adds a prefix") << QStringLiteral("/proxied") << true;
        QTest::newRow("full URLs") << QStringLiteral("http://elsewhere.example") << true;
    }

    void listingsAreMatchedToTheCollectionAskedFor()
    {
        QFETCH(QString, hrefPrefix);
        QFETCH(bool, usable);
        ScopedClock clock(SyncScenarios::day());
        QuirkBackend backend;
        SyncTestDevice first(QStringLiteral("first"), backend.container());
        first.loadDay(SyncScenarios::day());
        first.startSync();
        for (int i = 0; i < 3; ++i)
            first.store().addTimeBlock(QStringLiteral("TASK-%1").arg(i), SyncScenarios::day(), 480 + 60 * i, 30);
        first.sync();

        backend.server.quirks.hrefPrefix = hrefPrefix;
        SyncTestDevice second(QStringLiteral("second"), backend.container());
        second.loadDay(SyncScenarios::day());
        second.startSync();
        const auto failure = failureOf([&] { second.fetch(); });
        QCOMPARE(!failure.has_value(), usable);
        QCOMPARE(second.allBlockIDs(), first.allBlockIDs());
    }

    void listingOfAnotherCollectionIsAnErrorNotAnEmptyZone()
    {
        QuirkBackend backend;
        SyncTestDevice device(QStringLiteral("first"), backend.container());
        device.startSync();
        for (int i = 0; i < 3; ++i)
            device.store().addTimeBlock(QStringLiteral("TASK-%1").arg(i), SyncScenarios::day(), 480 + 60 * i, 30);
        device.sync();
        FailureLog log;
        log.attach(device);

        // The zone's listing names its own entry "/": nothing in it can be matched.
        backend.server.quirks.hrefStrip = zonePath;
        const auto failure = failureOf([&] { device.fetch(); });
        QVERIFY(failure.has_value());
        QCOMPARE(failure->code(), CloudError::Code::serverNotSupported);
        // Taken as an empty zone, the listing would have deleted every block here.
        QCOMPARE(device.allBlockIDs().size(), 3);
        QCOMPARE(log.texts.size(), 1);
    }

    void credentialsRefusedInTheMiddleOfASendKeepEveryEdit()
    {
        ScopedClock clock(SyncScenarios::day());
        QuirkBackend backend;
        SyncTestDevice device(QStringLiteral("first"), backend.container());
        device.loadDay(SyncScenarios::day());
        device.startSync();
        FailureLog log;
        log.attach(device);
        device.fetch();
        for (int i = 0; i < 6; ++i)
            device.store().addTimeBlock(QStringLiteral("TASK-%1").arg(i), SyncScenarios::day(), 480 + 30 * i, 30);
        // The check's PUTs and the zone's identity come first: some records go through.
        backend.server.quirks.refuseCredentialsFromPut = 4;
        const auto failure = failureOf([&] { device.send(); });
        QVERIFY(failure.has_value());
        QCOMPARE(failure->code(), CloudError::Code::notAuthenticated);
        const qsizetype stored = backend.server.recordFilesUnder(zonePath).size();
        QVERIFY2(stored < 6, qPrintable(QString::number(stored)));
        QCOMPARE(device.engine()->syncEngine().state().pendingRecordZoneChanges().size(), 6 - stored);
        QVERIFY(failureOf([&] { device.send(); }).has_value());
        QCOMPARE(log.texts.size(), 1);
        QVERIFY(log.texts.first().contains(QStringLiteral("password")));

        // The password works again: everything goes out.
        backend.server.quirks.refuseCredentialsFromPut = 0;
        device.send();
        QCOMPARE(backend.server.recordFilesUnder(zonePath).size(), 6);
        QVERIFY(!device.engine()->syncEngine().state().hasPendingRecordZoneChanges());
    }

    void idleSyncAndRestartCostNextToNothing()
    {
        ScopedClock clock(SyncScenarios::day());
        QuirkBackend backend;
        SyncTestDevice device(QStringLiteral("first"), backend.container());
        device.startSync();
        for (int i = 0; i < 20; ++i)
            device.store().addTimeBlock(QStringLiteral("TASK-%1").arg(i), SyncScenarios::day(), 480 + 15 * i, 15);
        device.sync();
        QCOMPARE(backend.server.recordFilesUnder(zonePath).size(), 20);

        // Its own saves are no news to the device: one listing, nothing read.
        backend.server.resetCounters();
        device.fetch();
        QCOMPARE(backend.server.requestCount(), 1);
        QCOMPARE(backend.server.requestsByMethod().value("PROPFIND"), 1);

        // A restart queues every block again; none is sent or read.
        device.stopSync();
        backend.server.resetCounters();
        device.startSync();
        device.sync();
        QCOMPARE(backend.server.requestsByMethod().value("PUT"), 0);
        QCOMPARE(backend.server.requestsByMethod().value("GET"), 0);
        QVERIFY(!device.engine()->syncEngine().state().hasPendingRecordZoneChanges());

        // One change: at most 3 requests to send it, and one GET to fetch it elsewhere.
        SyncTestDevice other(QStringLiteral("second"), backend.container());
        other.startSync();
        other.fetch();
        clock.advance(5);
        TimeBlock block = device.store().fetchAllTimeBlocks().first();
        block.duration = 45;
        device.store().updateTimeBlock(block);
        backend.server.resetCounters();
        device.send();
        QVERIFY(backend.server.requestCount() <= 3);
        backend.server.resetCounters();
        other.fetch();
        QCOMPARE(backend.server.requestsByMethod().value("GET"), 1);
        QVERIFY(backend.server.requestCount() <= 3);
        QCOMPARE(other.store().fetchTimeBlock(block.id)->duration, 45);
    }

    // A new block's save goes through, but reading back the tag of what was stored fails (as
    // on servers whose PUT answer carries none). The block is on the server all the same: once
    // another device deletes it, the first device's next fetch must remove it too, though no
    // fetch of it ever saw the block on the server, and also when it restarted in between.
    void blockStoredWithoutItsTagIsDeletedElsewhere_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::newRow("running") << false;
        QTest::newRow("restarted") << true;
    }

    void blockStoredWithoutItsTagIsDeletedElsewhere()
    {
        QFETCH(bool, restart);
        ScopedClock clock(SyncScenarios::day());
        TwoDevices devices;
        auto& [backend, first, second] = devices;

        const TimeBlock block = first.store().addTimeBlock(QStringLiteral("TASK-1"), SyncScenarios::day(), 540, 30);
        backend.server.faults = dropGets;
        QVERIFY(!failureOf([&] { first.send(); }).has_value());
        QCOMPARE(backend.server.recordFilesUnder(zonePath).size(), 1);
        QVERIFY(!first.engine()->syncEngine().state().hasPendingRecordZoneChanges());
        backend.server.faults = {};
        if (restart) {
            first.stopSync();
            clock.advance(5);
            first.startSync();
        }

        second.fetch();
        QVERIFY(second.store().fetchTimeBlock(block.id).has_value());
        second.store().deleteTimeBlock(block.id);
        second.send();
        QVERIFY(backend.server.recordFilesUnder(zonePath).isEmpty());

        first.sync();
        QVERIFY(!first.store().fetchTimeBlock(block.id).has_value());
        first.sync();
        QVERIFY(backend.server.recordFilesUnder(zonePath).isEmpty());
    }

    // Reading back the tag failing, then the block edited here: the edit goes out once the
    // stored version can be read, and nothing is lost or doubled.
    void editAfterAnUnreadTagGoesOut()
    {
        ScopedClock clock(SyncScenarios::day());
        TwoDevices devices;
        auto& [backend, first, second] = devices;

        TimeBlock block = first.store().addTimeBlock(QStringLiteral("TASK-1"), SyncScenarios::day(), 540, 30);
        backend.server.faults = dropGets;
        first.send();
        backend.server.faults = {};
        clock.advance(5);
        block.duration = 75;
        first.store().updateTimeBlock(block);
        first.send();
        first.sync();

        second.sync();
        QCOMPARE(second.allBlockIDs(), QStringList{block.id});
        QCOMPARE(second.store().fetchTimeBlock(block.id)->duration, 75);
        QCOMPARE(backend.server.recordFilesUnder(zonePath).size(), 1);
    }

    // A save the server fails with 503, and the look for the zone that follows failing too, or
    // the server check's listing failing: each comes back as a retryable error.
    void failureWhileLookingForTheZoneIsReported_data()
    {
        QTest::addColumn<QByteArray>("failingMethod");
        QTest::newRow("save, then the look for the zone") << QByteArray("PUT");
        QTest::newRow("listing of the server check") << QByteArray("PROPFIND");
    }
    void failureWhileLookingForTheZoneIsReported()
    {
        QFETCH(QByteArray, failingMethod);
        QuirkBackend backend;
        backend.server.makeFolder(containerPath);
        backend.server.makeFolder(zonePath);
        auto database = backend.container()->privateCloudDatabase();
        if (failingMethod == "PUT")
            hourlet::test::waitFor(database->checkServer());
        backend.server.faults = [&failingMethod](const QByteArray& method, const QString&) {
            return method == failingMethod || method == "PROPFIND" ? QuirkDavServer::Fault::unavailable
                                                                    : QuirkDavServer::Fault::none;
        };
        std::optional<CloudError> failure;
        if (failingMethod == "PUT") {
            Record record(QStringLiteral("TimeBlock"), RecordID{QStringLiteral("A"), ZoneID{QStringLiteral("ScheduleZone")}});
            const ModifyRecordsResult result = hourlet::test::waitFor(database->modifyRecords({record}, {}));
            QCOMPARE(result.failedRecordSaves.size(), 1);
            failure = result.failedRecordSaves.first().error;
        } else {
            failure = failureOf([&] { hourlet::test::waitFor(database->checkServer()); });
        }
        QVERIFY(failure.has_value());
        QCOMPARE(failure->code(), CloudError::Code::serviceUnavailable);
        QVERIFY2(failure->logText().contains(u"503"), qPrintable(failure->logText()));
    }

    // While a fetch waits for a server that has stopped answering, the fetch timer goes on
    // ticking. Once the server answers again, the ticks missed meanwhile must not come as a
    // burst of fetches: one waits behind the running fetch, no more, and the timer goes on.
    void fetchesDoNotPileUpBehindAHangingOne()
    {
        QuirkBackend backend;
        SyncTestDevice device(QStringLiteral("first"), backend.container());
        sync::ScheduleSyncEngine::Environment environment;
        environment.container = [container = backend.container()] { return container; };
        constexpr std::chrono::milliseconds interval(100);
        constexpr int ticks = 20;
        environment.scheduling.fetchInterval = interval;
        sync::ScheduleSyncEngine engine(device.sharedStore(), std::move(environment));
        hourlet::test::waitFor(engine.ensureZone());
        engine.queueFullReconciliation();
        QVERIFY(SyncTestDevice::waitUntil([&] { return engine.syncEngine().hasFetchedSuccessfully(); }));

        // Every fetch lists the zone folder once; the server counts the listings.
        int listings = 0;
        bool hanging = false;
        int held = 0;
        backend.server.faults = [&](const QByteArray& method, const QString& path) {
            if (method == "PROPFIND" && path == zonePath)
                ++listings;
            if (!hanging)
                return QuirkDavServer::Fault::none;
            ++held;
            return QuirkDavServer::Fault::held;
        };
        QVERIFY(SyncTestDevice::waitUntil([&] { return listings >= 2; }));

        hanging = true;
        QTest::qWait(int(interval.count()) * ticks);
        QCOMPARE(held, 1);
        hanging = false;
        const int listedBefore = listings;
        backend.server.releaseHeldRequests();
        QTest::qWait(int(interval.count()) * ticks);
        // As many ticks again: a fetch for each, plus the one that waited behind the held one
        // and room for the timer's phase. The ticks missed while the server hung would double it.
        const int fetched = listings - listedBefore;
        QVERIFY2(fetched <= ticks + 3, qPrintable(QStringLiteral("%1 fetches in %2 ticks").arg(fetched).arg(ticks)));
        QVERIFY2(fetched >= ticks / 4, qPrintable(QStringLiteral("%1 fetches in %2 ticks").arg(fetched).arg(ticks)));
    }

    void folderNamedForTheParentIsNoZone()
    {
        QuirkBackend backend;
        backend.server.makeFolder(containerPath);
        backend.server.makeFolder(containerPath + QStringLiteral("%2e%2e/"));
        backend.server.makeFolder(containerPath + QStringLiteral("Real/"));
        auto database = backend.container()->privateCloudDatabase();
        const QList<ZoneID> zones = hourlet::test::waitFor(database->fetchAllZoneIDs());
        QCOMPARE(zones, QList<ZoneID>{ZoneID{QStringLiteral("Real")}});
        for (const QString& name : {QString(), QStringLiteral("."), QStringLiteral("..")})
            QVERIFY_THROWS_EXCEPTION(CloudError, davChildUrl(backend.server.baseUrl(), name, true));
        // Saved into such a zone, a record goes nowhere.
        Record record(QStringLiteral("TimeBlock"), RecordID{QStringLiteral("A"), ZoneID{QStringLiteral("..")}});
        const ModifyRecordsResult result = hourlet::test::waitFor(database->modifyRecords({record}, {}));
        QCOMPARE(result.failedRecordSaves.size(), 1);
        QVERIFY(backend.server.filesUnder(QStringLiteral("/dav/")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestWebDavQuirks)
#include "tst_webdavquirks.moc"
