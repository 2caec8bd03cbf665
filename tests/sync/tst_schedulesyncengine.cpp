/*
 * Exercises ScheduleSyncEngine against a simulated cloud server: before each slot a fresh
 * SimulatedSyncBackend and one SyncTestDevice are built, and the slot drives startSync, stopSync,
 * send, fetch and sync on the device, sometimes with a second device on the same backend. Results
 * are read back as the engine's pending record-zone changes, the record names in the server's
 * schedule zone, the device's local block IDs, captured log lines and the fetch mark kept in the
 * schedule database. The helpers in the anonymous namespace do these reads, remove or overwrite
 * the two state files and make sends fail through the server's failure injector. Slots that
 * compare times hold a ScopedClock, so creation times, fetch times and marks are exact numbers
 * relative to the scenario day.
 */
#include "SimulatedSyncBackend.h"
#include "SyncLogCapture.h"
#include "SyncScenarios.h"
#include "SyncTestDevice.h"

#include "platform/Clock.h"
#include "platform/cloud/RecordArchive.h"
#include "platform/cloud/SimulatedCloudServer.h"
#include "store/SyncChange.h"
#include "sync/ScheduleSyncEngine.h"
#include "sync/SyncDelegate.h"
#include "sync/SyncFetchMark.h"
#include "sync/TimeBlockMapping.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace hourlet;
using namespace hourlet::test;
using namespace hourlet::platform::cloud;
using platform::ScopedClock;
using store::TimeBlock;

namespace {

// Maps a block ID to the record ID the sync layer uses for it, so expected pending changes can be
// built from the IDs the store hands back.
RecordID scheduleRecord(const QString& name)
{
    return store::SyncChange::scheduleRecordID(name);
}

// Dereferences device.engine(), so it is only valid between startSync and stopSync.
QList<PendingRecordZoneChange> pendingOf(const SyncTestDevice& device)
{
    return device.engine()->syncEngine().state().pendingRecordZoneChanges();
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    // QVERIFY returns from this helper only: a failed open skips the write, records the failure,
    // and the calling slot carries on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

void execute(store::ScheduleStore& store, const char* sql)
{
    // Runs raw SQL through the store's write pool, behind the engine's back; used to break the
    // schema so a later store read fails.
    store.dbPool().write([sql](SQLite::Database& connection) { connection.exec(sql); });
}

QStringList sortedIDs(QStringList ids)
{
    // Sorts a copy, so expected lists compare equal to idsOnServer, which also sorts its result.
    ids.sort();
    return ids;
}

double secondsOf(const QDateTime& moment)
{
    // Seconds since the epoch as a double, the unit of fetch marks, lastFetchTime and createdAt;
    // for example, the scenario day plus 100 s gives secondsOf(day) + 100.
    return double(moment.toMSecsSinceEpoch()) / 1000.0;
}

// Both sync state files gone, as after a crash that took them or a user who cleaned up.
void loseStateFiles(const SyncTestDevice& device)
{
    // With both files removed, the next startSync has neither a change token nor a record cache,
    // so only what the schedule database keeps can guide it.
    QFile::remove(device.statePath());
    QFile::remove(device.recordCachePath());
    QVERIFY(!QFile::exists(device.statePath()));
    QVERIFY(!QFile::exists(device.recordCachePath()));
}

// Collects the record names in the schedule zone of one account straight from the server, sorted
// so the server's order does not matter.
QStringList idsOnServer(const SimulatedSyncBackend& backend, const QString& account)
{
    QStringList ids;
    for (const Record& record : backend.server()->records(account, sync::ScheduleSyncEngine::scheduleZoneID()))
        ids.append(record.recordID().recordName);
    ids.sort();
    return ids;
}

std::shared_ptr<SimulatedCloudContainer> simulatedContainer(const SyncTestDevice& device)
{
    // Casts to the simulated container so a slot can switch its account while the device holds it.
    return std::dynamic_pointer_cast<SimulatedCloudContainer>(device.container());
}

// Every send fails from now on, fetches still work; responseLost: each send is carried out and
// only its answer lost.
void failSends(SimulatedCloudServer& server, bool responseLost)
{
    // The injector is asked about every request; only modifyRecords, the send, is failed with a
    // network failure, and everything else gets nullopt and goes through. Passing an empty
    // injector later restores normal sends.
    server.setFailureInjector([responseLost](SimulatedCloudServer::Request request, const QString&)
                                  -> std::optional<SimulatedCloudServer::InjectedFailure> {
        if (request != SimulatedCloudServer::Request::modifyRecords)
            return std::nullopt;
        return SimulatedCloudServer::InjectedFailure{CloudError(CloudError::Code::networkFailure, QStringLiteral("lost")),
                                                     responseLost};
    });
}

} // namespace

// Construction, zone set-up, reconciliation, the local change callback and the state files.
class TestScheduleSyncEngine : public QObject {
    Q_OBJECT

private:
    // Owns the simulated server; the device's container is made from it.
    std::unique_ptr<SimulatedSyncBackend> backend;
    std::unique_ptr<SyncTestDevice> device;

private slots:
    // Runs before every slot. Sync is not started here, so each slot chooses when the engine comes
    // up and what the store holds by then.
    void init()
    {
        backend = std::make_unique<SimulatedSyncBackend>();
        device = std::make_unique<SyncTestDevice>(QStringLiteral("device"), backend->makeContainer(QStringLiteral("device")));
        device->loadDay(SyncScenarios::day());
    }

    void cleanup()
    {
        // The device goes first, then the backend it got its container from.
        device.reset();
        backend.reset();
    }

    // Zone creation is logged once at start. A second ensureZone reports the zone as existing, and
    // with the backend unreachable it logs an error line whose prefix the last check matches.
    void ensureZoneLogsItsOutcome()
    {
        SyncLogCapture log;
        device->startSync();
        QCOMPARE(log.lines(), QStringList{QStringLiteral("info: Created zone: ScheduleZone")});
        waitFor(device->engine()->ensureZone());
        QCOMPARE(log.lines().last(), QStringLiteral("info: Zone already exists"));
        backend->setReachable(false);
        waitFor(device->engine()->ensureZone());
        QVERIFY(log.lines().last().startsWith(QStringLiteral("error: Failed to create zone: The server cannot be reached. (CloudError 3")));
    }

    void reconciliationQueuesBlocksThenTombstones()
    {
        SyncLogCapture log;
        device->startSync();
        device->engine()->queueFullReconciliation();
        // With an empty store, reconciliation queues nothing and writes no "Queued" line at all.
        QVERIFY(pendingOf(*device).isEmpty());
        QCOMPARE(log.countStartingWith(QStringLiteral("info: Queued")), 0);

        // Blocks added and deleted while sync is stopped produce no pending changes; only the
        // reconciliation at the next start can find them.
        device->stopSync();
        const TimeBlock first = device->store().addTimeBlock(QStringLiteral("TASK-1"), SyncScenarios::day(), 60, 30);
        const TimeBlock second = device->store().addTimeBlock(QStringLiteral("TASK-2"), SyncScenarios::day(), 120, 30);
        const auto standalone = device->store().addStandaloneBlock(QStringLiteral("Lunch"), SyncScenarios::day(), 720, 30, 1);
        const TimeBlock gone = device->store().addTimeBlock(QStringLiteral("TASK-3"), SyncScenarios::day(), 300, 30);
        // Deleted before any engine saw it, so the only trace is the deletion the store records,
        // which becomes a tombstone.
        device->store().deleteTimeBlock(gone.id);
        device->startSync();
        // Order matters in the comparison: saves for the live time blocks and the standalone block
        // come first, the delete last.
        const QList<PendingRecordZoneChange> expected{
            PendingRecordZoneChange::saveRecord(scheduleRecord(first.id)),
            PendingRecordZoneChange::saveRecord(scheduleRecord(second.id)),
            PendingRecordZoneChange::saveRecord(scheduleRecord(standalone.id)),
            PendingRecordZoneChange::deleteRecord(scheduleRecord(gone.id)),
        };
        QCOMPARE(pendingOf(*device), expected);
        // Three saves plus one delete give 4, and the summary line is written once per
        // reconciliation.
        QCOMPARE(log.count(QStringLiteral("info: Queued 4 changes for reconciliation")), 1);
    }

    void failedReadQueuesNothing()
    {
        device->store().addTimeBlock(QStringLiteral("TASK-1"), SyncScenarios::day(), 60, 30);
        device->startSync();
        // Empties the queue so that anything pending afterwards can only come from the next
        // reconciliation.
        device->engine()->syncEngine().state().remove(pendingOf(*device));
        // Dropping the standalone table makes the store read fail part way. Reconciliation then
        // queues nothing, not even the TASK-1 save it could still read, and logs one error.
        execute(device->store(), "DROP TABLE standaloneBlock");
        SyncLogCapture log;
        device->engine()->queueFullReconciliation();
        QVERIFY(pendingOf(*device).isEmpty());
        QCOMPARE(log.countStartingWith(QStringLiteral("error: Failed to queue reconciliation: ")), 1);
    }

    // While sync runs, every store change is passed to the engine at once: adding and updating the
    // block leave one save, and deleting it appends a delete behind that save.
    void localChangesBecomePendingChanges()
    {
        device->startSync();
        QSignalSpy callbackChanges(&device->store(), &store::ScheduleStore::onSyncChangeChanged);
        TimeBlock block = device->store().addTimeBlock(QStringLiteral("TASK-1"), SyncScenarios::day(), 60, 30);
        block.duration = 60;
        device->store().updateTimeBlock(block);
        device->store().deleteTimeBlock(block.id);
        QCOMPARE(pendingOf(*device),
                 (QList<PendingRecordZoneChange>{PendingRecordZoneChange::saveRecord(scheduleRecord(block.id)),
                                                 PendingRecordZoneChange::deleteRecord(scheduleRecord(block.id))}));

        // A second engine takes the callback over; once it is gone too, changes go nowhere.
        device->startSync();
        // Only the second startSync moved the callback, so the spy, attached after the first
        // start, sees exactly one change.
        QCOMPARE(callbackChanges.size(), 1);
        device->stopSync();
        SyncLogCapture log;
        device->store().addTimeBlock(QStringLiteral("TASK-2"), SyncScenarios::day(), 90, 30);
        // No log line at all shows that the change after stopSync reached no engine.
        QCOMPARE(log.lines(), QStringList());
    }

    // queueLocalChange puts the change into the engine it is called on, even when a newer engine
    // on the same store holds the store's callback; the newer engine's state stays empty.
    void queueLocalChangeFeedsItsOwnEngine()
    {
        device->startSync();
        sync::ScheduleSyncEngine::Environment environment;
        // The newer engine uses the device's own container, so both engines share one account and
        // one zone.
        environment.container = [container = device->container()] { return container; };
        // Automatic scheduling is off for the newer engine, so it sends and fetches nothing unless
        // asked.
        environment.scheduling.automatic = false;
        // A newer engine on the same store now carries the store's callback.
        sync::ScheduleSyncEngine newer(device->sharedStore(), std::move(environment));
        const auto change = store::SyncChange::saved(QStringLiteral("BLOCK-1"), QStringLiteral("TimeBlock"));
        device->engine()->queueLocalChange(change);
        QCOMPARE(pendingOf(*device), QList<PendingRecordZoneChange>{PendingRecordZoneChange::saveRecord(change.recordID)});
        QVERIFY(newer.syncEngine().state().pendingRecordZoneChanges().isEmpty());
    }

    // After a send and a fetch, the record cache holds the one block and the zone has a non-empty
    // change token. stopSync writes both to disk, and the next startSync restores them unchanged.
    void stateAndCacheOutliveTheEngine()
    {
        device->startSync();
        const TimeBlock block = device->store().addTimeBlock(QStringLiteral("TASK-1"), SyncScenarios::day(), 60, 30);
        device->send();
        device->fetch();
        const auto cache = device->engine()->delegate().cachedServerRecords();
        const QByteArray token = device->engine()->syncEngine().state().changeToken(sync::ScheduleSyncEngine::scheduleZoneID());
        QCOMPARE(cache.size(), 1);
        QVERIFY(!token.isEmpty());

        device->stopSync();
        QVERIFY(QFile::exists(device->statePath()));
        QVERIFY(QFile::exists(device->recordCachePath()));
        device->store().updateTimeBlock(block);  // while sync is off: not queued anywhere
        device->startSync();
        QCOMPARE(device->engine()->delegate().cachedServerRecords(), cache);
        QCOMPARE(device->engine()->syncEngine().state().changeToken(sync::ScheduleSyncEngine::scheduleZoneID()), token);
        // Counting requests shows the restored token is used; a fresh start would take a different
        // number of requests.
        const int requests = backend->server()->requestCount();
        device->fetch();
        QCOMPARE(backend->server()->requestCount(), requests + 2); // zones and one zone's changes
        // The reconciliation sends the block onto the cached server version: no conflict.
        device->send();
        QVERIFY(pendingOf(*device).isEmpty());
        // A different change tag shows the send replaced the cached server version instead of
        // failing on it.
        QVERIFY(device->engine()->delegate().cachedServerRecords().value(scheduleRecord(block.id)).changeTag()
                != cache.value(scheduleRecord(block.id)).changeTag());
    }

    // Each row pairs a state file with a record-cache file that the engine must reject: non-JSON
    // bytes, JSON of another shape, a higher version number, an archive with one malformed record,
    // and empty files.
    void unreadableFilesMeanAFreshStart_data()
    {
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<QByteArray>("cache");
        QTest::newRow("garbage") << QByteArray("\x00\x01not json", 10) << QByteArray("garbage");
        QTest::newRow("other JSON") << QByteArray("{\"pending\":[]}") << QByteArray("[1,2,3]");
        QTest::newRow("newer version") << QByteArray("{\"format\":\"hourlet-sync-engine-state\",\"version\":2}")
                                       << QByteArray("{\"format\":\"hourlet-record-archive\",\"version\":2,\"records\":[]}");
        QTest::newRow("one bad record")
            << QByteArray("{}")
            << QByteArray("{\"format\":\"hourlet-record-archive\",\"version\":1,\"records\":[{\"recordType\":5}]}");
        QTest::newRow("empty files") << QByteArray() << QByteArray();
    }

    // The block is sent once, then both files are overwritten. At the next start the engine drops
    // both: no cached records and no known zones. Reconciliation therefore queues the block again,
    // and after one sync both files are written back in a form their own readers accept.
    void unreadableFilesMeanAFreshStart()
    {
        QFETCH(QByteArray, state);
        QFETCH(QByteArray, cache);
        const TimeBlock block = device->store().addTimeBlock(QStringLiteral("TASK-1"), SyncScenarios::day(), 60, 30);
        device->startSync();
        device->send();
        device->stopSync();
        writeFile(device->statePath(), state);
        writeFile(device->recordCachePath(), cache);

        device->startSync();
        QVERIFY(device->engine()->delegate().cachedServerRecords().isEmpty());
        QVERIFY(device->engine()->syncEngine().state().knownZoneIDs().isEmpty());
        QCOMPARE(pendingOf(*device), QList<PendingRecordZoneChange>{PendingRecordZoneChange::saveRecord(scheduleRecord(block.id))});
        device->sync();
        QVERIFY(pendingOf(*device).isEmpty());
        QVERIFY(RecordArchive::unarchive([&] {
                    QFile file(device->recordCachePath());
                    file.open(QIODevice::ReadOnly);
                    return file.readAll();
                }()).has_value());
        // Lets pending work run before the state file is read back and parsed.
        SyncTestDevice::settle();
        QVERIFY(platform::cloud::SyncEngineStateSerialization::fromJson([&] {
                    QFile file(device->statePath());
                    file.open(QIODevice::ReadOnly);
                    return file.readAll();
                }()).has_value());
    }

    // Every successful fetch stores its start and account in the schedule database, moved back
    // to the creation of any block whose upload has not gone through; after both state files
    // are lost, such a block is uploaded, not taken as deleted elsewhere.
    void lastFetchIsKeptInTheDatabase_data()
    {
        QTest::addColumn<int>("stuckCount");
        QTest::newRow("one block not uploaded") << 1;
        QTest::newRow("many blocks not uploaded") << 100;
    }

    // The fetch at start + 100 stores that time, the account and the zone's token in the database.
    // Sends then fail without reaching the server, so the stuck blocks stay local. The fetch at
    // start + 300 advances the engine's lastFetchTime, but the database mark is moved back to just
    // before the earliest stuck block. After both files are lost, that mark makes the next sync
    // upload the stuck blocks instead of deleting them locally.
    void lastFetchIsKeptInTheDatabase()
    {
        QFETCH(int, stuckCount);
        ScopedClock clock(SyncScenarios::day());
        const double start = secondsOf(SyncScenarios::day());
        device->startSync();
        const TimeBlock uploaded = device->store().addTimeBlock(QStringLiteral("TASK-1"), SyncScenarios::day(), 60, 30);
        device->send();
        clock.advance(100);
        device->fetch();
        const std::optional<sync::SyncFetchMark> fetched = sync::SyncFetchMark::read(device->store());
        QVERIFY(fetched.has_value());
        QCOMPARE(fetched->time, start + 100);
        QCOMPARE(fetched->account, SimulatedSyncBackend::account);
        QCOMPARE(fetched->token, device->engine()->syncEngine().state().changeToken(sync::ScheduleSyncEngine::scheduleZoneID()));

        failSends(*backend->server(), false);
        QStringList all{uploaded.id};
        std::optional<TimeBlock> earliestStuck;
        for (int i = 0; i < stuckCount; ++i) {
            // Made in the order of their start, not of their identifiers: the earliest counts.
            clock.set(SyncScenarios::day().addSecs(200 + ((i * 37) % stuckCount)));
            const TimeBlock stuck = device->store().addTimeBlock(QStringLiteral("TASK-S%1").arg(i), SyncScenarios::day(), i, 30);
            all.append(stuck.id);
            if (!earliestStuck || stuck.createdAt < earliestStuck->createdAt)
                earliestStuck = stuck;
        }
        QCOMPARE(earliestStuck->createdAt, start + 200);
        clock.set(SyncScenarios::day().addSecs(300));
        // responseLost is false here, so the server stores none of the stuck blocks.
        QVERIFY_THROWS_EXCEPTION(CloudError, device->send());
        device->fetch();
        QCOMPARE(device->engine()->syncEngine().state().lastFetchTime(), std::optional<double>(start + 300));
        const double mark = sync::SyncFetchMark::read(device->store())->time;
        // The mark must lie strictly before start + 200 and by less than 1 ms; on failure it is
        // printed with 17 significant digits.
        QVERIFY2(mark < start + 200 && mark > start + 200 - 0.001, qPrintable(QString::number(mark, 'g', 17)));

        device->stopSync();
        loseStateFiles(*device);
        backend->server()->setFailureInjector({});
        clock.advance(100);
        device->startSync();
        device->sync();
        QCOMPARE(device->allBlockIDs(), sortedIDs(all));
        QCOMPARE(idsOnServer(*backend, SimulatedSyncBackend::account), sortedIDs(all));
        // The sync at start + 400 succeeds and stores its own time as the new mark, since nothing
        // is stuck any more.
        QCOMPARE(sync::SyncFetchMark::read(device->store())->time, start + 400);
    }

    // The clock went back after the last fetch: blocks made since carry times before it, so
    // the stored time divides nothing; every block the server lacks is uploaded (a block
    // deleted elsewhere meanwhile may come back) rather than a new one deleted.
    void clockBehindTheLastFetchUploadsEverything()
    {
        // The fetch at start + 600 leaves a mark near that time. After the clock goes back 3600 s,
        // the new block's createdAt is start − 3000, earlier than the mark, so the mark cannot
        // separate new blocks from ones deleted elsewhere.
        ScopedClock clock(SyncScenarios::day());
        device->startSync();
        const TimeBlock synced = device->store().addTimeBlock(QStringLiteral("TASK-1"), SyncScenarios::day(), 60, 30);
        device->sync();
        clock.advance(600);
        device->fetch();
        device->stopSync();

        loseStateFiles(*device);
        clock.advance(-3600);
        const TimeBlock madeAfterTheJump = device->store().addTimeBlock(QStringLiteral("TASK-2"), SyncScenarios::day(), 90, 30);
        SyncLogCapture log;
        device->startSync();
        device->sync();
        QCOMPARE(device->allBlockIDs(), sortedIDs({synced.id, madeAfterTheJump.id}));
        QCOMPARE(idsOnServer(*backend, SimulatedSyncBackend::account), sortedIDs({synced.id, madeAfterTheJump.id}));
        // At least one warning, since more than one step may compare the clock with the mark.
        QVERIFY(log.countStartingWith(QStringLiteral("warning: The clock is behind the last fetch time")) >= 1);
    }

    // Another account (or server) has never seen these blocks: all of them go up, whether the
    // switch is seen while sync runs, at the next start, or only through the database's mark
    // because both state files were lost as well.
    void accountChangeUploadsEverything_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("while sync runs") << QStringLiteral("running");
        QTest::newRow("while stopped") << QStringLiteral("stopped");
        QTest::newRow("while stopped, state files lost") << QStringLiteral("lost");
    }

    // Three blocks are on the server under the first account and a mark exists. The account then
    // changes while sync runs, or while it is stopped, with or without the state files. In each
    // case a sync must end with all three blocks under the new account and the mark carrying that
    // account.
    void accountChangeUploadsEverything()
    {
        QFETCH(QString, when);
        ScopedClock clock(SyncScenarios::day());
        const QString otherAccount = QStringLiteral("someone-else@example.org");
        device->startSync();
        QStringList ids;
        for (int i = 0; i < 3; ++i)
            ids.append(device->store().addTimeBlock(QStringLiteral("TASK-%1").arg(i), SyncScenarios::day(), i * 60, 30).id);
        ids.sort();
        device->sync();
        clock.advance(600);
        device->fetch();
        QCOMPARE(idsOnServer(*backend, SimulatedSyncBackend::account), ids);
        QVERIFY(sync::SyncFetchMark::read(device->store()).has_value());

        if (when == QStringLiteral("running")) {
            simulatedContainer(*device)->setAccount(otherAccount);
            QVERIFY(SyncTestDevice::waitUntil([&] { return device->accountChangedCount() == 1; }));
            // A switch seen while running clears the database mark at once.
            QCOMPARE(sync::SyncFetchMark::read(device->store()), std::optional<sync::SyncFetchMark>());
        } else {
            device->stopSync();
            simulatedContainer(*device)->setAccount(otherAccount);
            if (when == QStringLiteral("lost"))
                loseStateFiles(*device);
        }
        clock.advance(60);
        device->startSync();
        // A null engine after startSync means the start itself detected the switch; a second start
        // is needed before syncing.
        if (!device->engine()) {
            // The start found the state of the other account, cleared it and dropped the engine.
            QCOMPARE(device->accountChangedCount(), 1);
            device->startSync();
        }
        device->sync();
        QCOMPARE(idsOnServer(*backend, otherAccount), ids);
        QCOMPARE(device->allBlockIDs(), ids);
        QCOMPARE(sync::SyncFetchMark::read(device->store())->account, otherAccount);
    }

    // A lost zone is made anew with every block; until the blocks are back on the server,
    // none of them may pass for deleted elsewhere, even when the state files go as well.
    void lostZoneForgetsTheLastFetch()
    {
        ScopedClock clock(SyncScenarios::day());
        device->startSync();
        TimeBlock block = device->store().addTimeBlock(QStringLiteral("TASK-1"), SyncScenarios::day(), 60, 30);
        const TimeBlock other = device->store().addTimeBlock(QStringLiteral("TASK-2"), SyncScenarios::day(), 120, 30);
        device->sync();
        clock.advance(600);
        device->fetch();
        QVERIFY(sync::SyncFetchMark::read(device->store()).has_value());

        backend->deleteZone(sync::ScheduleSyncEngine::scheduleZoneID());
        clock.advance(60);
        block.duration = 45;
        device->store().updateTimeBlock(block);
        device->send();
        QCOMPARE(sync::SyncFetchMark::read(device->store()), std::optional<sync::SyncFetchMark>());
        device->stopSync();
        loseStateFiles(*device);

        device->startSync();
        device->sync();
        QCOMPARE(device->allBlockIDs(), sortedIDs({block.id, other.id}));
        QCOMPARE(idsOnServer(*backend, SimulatedSyncBackend::account), sortedIDs({block.id, other.id}));
    }

    // The server lost the whole zone while the program was closed, and the state files went
    // too: the zone made at the start holds none of the blocks, and every one goes up again
    // instead of passing for deleted elsewhere.
    void zoneMadeAtStartUploadsEverything()
    {
        ScopedClock clock(SyncScenarios::day());
        device->startSync();
        const TimeBlock first = device->store().addTimeBlock(QStringLiteral("TASK-1"), SyncScenarios::day(), 60, 30);
        const TimeBlock second = device->store().addTimeBlock(QStringLiteral("TASK-2"), SyncScenarios::day(), 120, 30);
        device->sync();
        clock.advance(600);
        device->fetch();
        device->stopSync();
        QVERIFY(sync::SyncFetchMark::read(device->store()).has_value());

        backend->deleteZone(sync::ScheduleSyncEngine::scheduleZoneID());
        loseStateFiles(*device);
        clock.advance(60);
        SyncLogCapture log;
        device->startSync();
        QCOMPARE(log.count(QStringLiteral("info: Created zone: ScheduleZone")), 1);
        device->sync();
        QCOMPARE(device->allBlockIDs(), sortedIDs({first.id, second.id}));
        QCOMPARE(idsOnServer(*backend, SimulatedSyncBackend::account), sortedIDs({first.id, second.id}));
    }

    // The server stored a new block but its answer was lost; another device deletes the block.
    // Sending it as new again would bring it back: the deletion must be seen first.
    void creationWithoutAnswerIsNotRepeatedAfterADeletionElsewhere()
    {
        auto other = std::make_unique<SyncTestDevice>(QStringLiteral("other"), backend->makeContainer(QStringLiteral("other")));
        other->startSync();
        device->startSync();
        device->fetch();
        const TimeBlock block = device->store().addTimeBlock(QStringLiteral("TASK-1"), SyncScenarios::day(), 60, 30);
        failSends(*backend->server(), true);
        QVERIFY_THROWS_EXCEPTION(CloudError, device->send());
        backend->server()->setFailureInjector({});
        QCOMPARE(idsOnServer(*backend, SimulatedSyncBackend::account), QStringList{block.id});

        other->fetch();
        other->store().deleteTimeBlock(block.id);
        other->send();
        QCOMPARE(idsOnServer(*backend, SimulatedSyncBackend::account), QStringList());

        // Retrying the pending save must not recreate a record deleted since the token the device
        // holds.
        device->send();
        QCOMPARE(idsOnServer(*backend, SimulatedSyncBackend::account), QStringList());
        device->sync();
        // The second sync lets the deletion seen by the first one take effect locally.
        device->sync();
        QCOMPARE(idsOnServer(*backend, SimulatedSyncBackend::account), QStringList());
        QCOMPARE(device->allBlockIDs(), QStringList());
    }

    // The same with a state file lost afterwards: the zone is listed from scratch, which shows
    // live records only; the deletions since the last token must still be seen, even when the
    // program stops once more before it fetches. Without the state file, only the token kept
    // in the schedule database tells them.
    void creationWithoutAnswerStaysDeletedWhenStateFilesGo_data()
    {
        QTest::addColumn<bool>("stateLost");
        QTest::addColumn<bool>("cacheLost");
        QTest::newRow("record cache lost") << false << true;
        QTest::newRow("state file lost") << true << false;
        QTest::newRow("both files lost") << true << true;
    }

    // kept is uploaded at start + 10; block is stored at start + 20 but its answer is lost, and
    // the other device deletes it. The state file, the record cache or both are then removed. The
    // start, stop and start again with no fetch between them check that the way back to the
    // deletions survives a restart; after two syncs only kept remains anywhere.
    void creationWithoutAnswerStaysDeletedWhenStateFilesGo()
    {
        QFETCH(bool, stateLost);
        QFETCH(bool, cacheLost);
        ScopedClock clock(SyncScenarios::day());
        auto other = std::make_unique<SyncTestDevice>(QStringLiteral("other"), backend->makeContainer(QStringLiteral("other")));
        other->startSync();
        device->startSync();
        device->fetch();
        clock.advance(10);
        const TimeBlock kept = device->store().addTimeBlock(QStringLiteral("TASK-1"), SyncScenarios::day(), 60, 30);
        device->send();
        clock.advance(10);
        const TimeBlock block = device->store().addTimeBlock(QStringLiteral("TASK-2"), SyncScenarios::day(), 120, 30);
        failSends(*backend->server(), true);
        QVERIFY_THROWS_EXCEPTION(CloudError, device->send());
        backend->server()->setFailureInjector({});
        device->stopSync();

        other->fetch();
        other->store().deleteTimeBlock(block.id);
        other->send();
        QCOMPARE(idsOnServer(*backend, SimulatedSyncBackend::account), QStringList{kept.id});

        // QVERIFY on the remove shows the file existed after stopSync.
        if (stateLost)
            QVERIFY(QFile::remove(device->statePath()));
        if (cacheLost)
            QVERIFY(QFile::remove(device->recordCachePath()));
        clock.advance(10);
        device->startSync();
        device->stopSync();
        device->startSync();
        device->sync();
        device->sync();
        QCOMPARE(idsOnServer(*backend, SimulatedSyncBackend::account), QStringList{kept.id});
        QCOMPARE(device->allBlockIDs(), QStringList{kept.id});
    }

    // A block uploaded after the last fetch, both state files lost, the block deleted elsewhere:
    // the upload is remembered in the schedule database, so the block is not taken for new.
    void uploadAfterLastFetchStaysDeletedWhenBothFilesGo()
    {
        ScopedClock clock(SyncScenarios::day());
        auto other = std::make_unique<SyncTestDevice>(QStringLiteral("other"), backend->makeContainer(QStringLiteral("other")));
        other->startSync();
        device->startSync();
        device->fetch();
        clock.advance(60);
        const TimeBlock block = device->store().addTimeBlock(QStringLiteral("TASK-1"), SyncScenarios::day(), 60, 30);
        device->send();
        device->stopSync();
        loseStateFiles(*device);

        other->fetch();
        other->store().deleteTimeBlock(block.id);
        other->send();
        clock.advance(60);
        device->startSync();
        device->sync();
        device->sync();
        QCOMPARE(idsOnServer(*backend, SimulatedSyncBackend::account), QStringList());
        QCOMPARE(device->allBlockIDs(), QStringList());
    }

    // Two engines use automatic scheduling: sends wait 10 ms after a change and fetches run every
    // 50 ms. A block added on the device must reach the other device's store with no explicit send
    // or fetch, equal to the original.
    void automaticSchedulingSendsAndFetches()
    {
        auto other = std::make_unique<SyncTestDevice>(QStringLiteral("other"), backend->makeContainer(QStringLiteral("other")));
        other->loadDay(SyncScenarios::day());
        std::vector<std::unique_ptr<sync::ScheduleSyncEngine>> engines;
        for (SyncTestDevice* each : {device.get(), other.get()}) {
            sync::ScheduleSyncEngine::Environment environment;
            environment.container = [container = each->container()] { return container; };
            environment.scheduling.sendDelay = std::chrono::milliseconds(10);
            environment.scheduling.fetchInterval = std::chrono::milliseconds(50);
            engines.push_back(std::make_unique<sync::ScheduleSyncEngine>(each->sharedStore(), environment));
            waitFor(engines.back()->ensureZone());
        }
        const TimeBlock block = device->store().addTimeBlock(QStringLiteral("TASK-1"), SyncScenarios::day(), 60, 30);
        QVERIFY(SyncTestDevice::waitUntil([&] { return other->store().timeBlocks().size() == 1; }));
        QCOMPARE(other->store().timeBlocks().first(), block);
        // Destroys both engines here, while the devices and backend they use still exist.
        engines.clear();
    }
};

// Runs every private slot with a QCoreApplication and no GUI; init and cleanup wrap each slot.
QTEST_GUILESS_MAIN(TestScheduleSyncEngine)
#include "tst_schedulesyncengine.moc"
