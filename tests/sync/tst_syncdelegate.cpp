/*
 * Drives the sync delegate through two simulated devices that share one simulated cloud server.
 * The tests check how fetched changes, send results and account changes reach the local store, the
 * engine's pending change list and the delegate's cache of server records. Before each test, init
 * gives both devices a fresh backend, loads the scenario day and starts their sync, and cleanup
 * drops the devices before the backend. Many tests advance a ScopedClock between edits so that
 * change times differ. Several build a SentRecordZoneChangesEvent by hand and pass it to the
 * delegate's handleEvent, which reaches failure paths without going through the server.
 */
#include "SimulatedSyncBackend.h"
#include "SyncLogCapture.h"
#include "SyncScenarios.h"
#include "SyncTestDevice.h"

#include "platform/Clock.h"
#include "platform/cloud/SimulatedCloudServer.h"
#include "store/SyncChange.h"
#include "sync/ScheduleSyncEngine.h"
#include "sync/SyncDelegate.h"
#include "sync/TimeBlockMapping.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace hourlet;
using namespace hourlet::test;
using namespace hourlet::platform::cloud;
using platform::ScopedClock;
using store::StandaloneBlock;
using store::TimeBlock;
using sync::TimeBlockMapping;

namespace {

// The account the simulated backend signs the devices into; every server lookup, put and removal
// in this file names it.
const QString account = SimulatedSyncBackend::account;

// The record ID of the block or record with the given name; tests use it to find one block's
// record on the server, in the delegate's cache and in the pending list.
RecordID scheduleRecord(const QString& name)
{
    return store::SyncChange::scheduleRecordID(name);
}

// Reads the engine's pending record zone changes. Tests pass this list to state().remove to empty
// it, so that whatever is pending afterwards was queued by the fetch or event under test.
QList<PendingRecordZoneChange> pendingOf(const SyncTestDevice& device)
{
    return device.engine()->syncEngine().state().pendingRecordZoneChanges();
}

// Builds a TimeBlock server record by hand with start 480 and duration 45, and with createdAt and
// updatedAt both set to the given time, so that conflict tests can pick which side is newer.
Record timeBlockRecord(const QString& name, double updatedAt)
{
    Record record(QStringLiteral("TimeBlock"), scheduleRecord(name));
    record.setText(QStringLiteral("taskUUID"), QStringLiteral("TASK-9"));
    record.setText(QStringLiteral("date"), SyncScenarios::dayKey());
    record.setInt64(QStringLiteral("startTime"), 480);
    record.setInt64(QStringLiteral("duration"), 45);
    record.setDouble(QStringLiteral("createdAt"), updatedAt);
    record.setDouble(QStringLiteral("updatedAt"), updatedAt);
    return record;
}

} // namespace

// The delegate's rules, on one or two devices of the simulated server.
class TestSyncDelegate : public QObject {
    Q_OBJECT

private:
    // Owns the simulated server; cleanup resets it after the two devices, whose containers it
    // made.
    std::unique_ptr<SimulatedSyncBackend> backend;
    std::unique_ptr<SyncTestDevice> first;
    std::unique_ptr<SyncTestDevice> second;

    // The server behind the backend, used to put, remove and count records directly, as another
    // client would.
    std::shared_ptr<SimulatedCloudServer> server() const { return backend->server(); }

private slots:
    void init()
    {
        backend = std::make_unique<SimulatedSyncBackend>();
        first = std::make_unique<SyncTestDevice>(QStringLiteral("first"), backend->makeContainer(QStringLiteral("first")));
        second = std::make_unique<SyncTestDevice>(QStringLiteral("second"), backend->makeContainer(QStringLiteral("second")));
        // Both devices load the same scenario day and start syncing, so each test begins with two
        // running engines that see one zone.
        for (SyncTestDevice* device : {first.get(), second.get()}) {
            device->loadDay(SyncScenarios::day());
            device->startSync();
        }
    }

    void cleanup()
    {
        first.reset();
        second.reset();
        backend.reset();
    }

    // The tombstone wins over a later remote edit. Second deletes the block, first then changes it
    // and sends, and second's fetch keeps the row gone, caches the server record and queues a
    // delete. After second sends, the record leaves the server, first's fetch drops its row, and
    // second keeps no tombstone.
    void tombstoneBeatsFetchedChange()
    {
        ScopedClock clock(SyncScenarios::day());
        const TimeBlock block = first->store().addTimeBlock(QStringLiteral("TASK-1"), SyncScenarios::day(), 540, 60);
        first->send();
        second->fetch();
        clock.advance(10);
        second->store().deleteTimeBlock(block.id);
        // The edit is made ten clock steps after the deletion, so the deletion is the older change
        // yet still wins.
        clock.advance(10);
        TimeBlock changed = block;
        changed.duration = 120;
        first->store().updateTimeBlock(changed);
        first->send();

        second->fetch();
        QVERIFY(!second->store().fetchTimeBlock(block.id).has_value());
        QVERIFY(second->engine()->delegate().cachedServerRecords().contains(scheduleRecord(block.id)));
        QVERIFY(pendingOf(*second).contains(PendingRecordZoneChange::deleteRecord(scheduleRecord(block.id))));

        second->send();
        first->fetch();
        QVERIFY(!first->store().fetchTimeBlock(block.id).has_value());
        QVERIFY(!server()->record(account, scheduleRecord(block.id)).has_value());
        QCOMPARE(second->tombstoneIDs(), QStringList());
    }

    // localOffset is the clock step between the remote edit and the local one. With 0 (equal
    // times) and -5 (local earlier) the server's start of 600 is kept; with +5 the local start of
    // 700 stays and its save is queued.
    void fetchedChangeAgainstLocalUpdate_data()
    {
        QTest::addColumn<int>("localOffset");
        QTest::addColumn<int>("expectedStart");
        QTest::addColumn<bool>("localQueued");
        QTest::newRow("equal times: the server's version") << 0 << 600 << false;
        QTest::newRow("local earlier: the server's version") << -5 << 600 << false;
        QTest::newRow("local later: local kept and sent") << 5 << 700 << true;
    }

    void fetchedChangeAgainstLocalUpdate()
    {
        QFETCH(int, localOffset);
        QFETCH(int, expectedStart);
        QFETCH(bool, localQueued);
        ScopedClock clock(SyncScenarios::day());
        const TimeBlock block = first->store().addTimeBlock(QStringLiteral("TASK-1"), SyncScenarios::day(), 540, 60);
        first->send();
        second->fetch();

        clock.advance(100);
        TimeBlock remote = block;
        remote.startTime = 600;
        first->store().updateTimeBlock(remote);
        first->send();
        // A negative offset moves the clock back, so the local edit is stamped before the remote
        // one.
        clock.advance(localOffset);
        TimeBlock local = block;
        local.startTime = 700;
        second->store().updateTimeBlock(local);
        // Drops the save queued by the local edit, so that a save found after the fetch can only
        // have been queued by the fetch keeping the local version.
        second->engine()->syncEngine().state().remove(pendingOf(*second));

        second->fetch();
        QCOMPARE(second->store().fetchTimeBlock(block.id)->startTime, qint64(expectedStart));
        // The day's block list must agree with the single-row lookup.
        QCOMPARE(second->store().timeBlocks().first().startTime, qint64(expectedStart));
        QCOMPARE(pendingOf(*second).contains(PendingRecordZoneChange::saveRecord(scheduleRecord(block.id))), localQueued);
    }

    void otherRecordTypesAreCachedAndIgnored()
    {
        // A record of a type other than TimeBlock is cached by the fetch but creates no block.
        Record note(QStringLiteral("Note"), scheduleRecord(QStringLiteral("NOTE-1")));
        note.setText(QStringLiteral("text"), QStringLiteral("hello"));
        server()->putRecord(account, note);
        second->fetch();
        QVERIFY(second->engine()->delegate().cachedServerRecords().contains(note.recordID()));
        QCOMPARE(second->allBlockIDs(), QStringList());

        // Its deletion removes only a tombstone of that name.
        const TimeBlock block = second->store().addTimeBlock(QStringLiteral("TASK-1"), SyncScenarios::day(), 60, 30);
        second->store().deleteTimeBlock(block.id);
        Record other(QStringLiteral("Note"), scheduleRecord(block.id));
        server()->putRecord(account, other);
        server()->removeRecord(account, other.recordID());
        server()->removeRecord(account, note.recordID());
        // Drops the save and delete queued for the block, so that only the fetched deletions can
        // act on its tombstone.
        second->engine()->syncEngine().state().remove(pendingOf(*second));
        second->fetch();
        QCOMPARE(second->tombstoneIDs(), QStringList());
        // The fetched deletion of the Note also removes the Note's cache entry.
        QVERIFY(!second->engine()->delegate().cachedServerRecords().contains(note.recordID()));
    }

    // A fetched deletion of a standalone block on the next day removes that block even though the
    // loaded day is today. The store notices standaloneBlocksChanged exactly once, and today's
    // time block is left alone.
    void remoteDeletionOfAnotherDay()
    {
        ScopedClock clock(SyncScenarios::day());
        const QDateTime tomorrow = SyncScenarios::day().addDays(1);
        const StandaloneBlock block = first->store().addStandaloneBlock(QStringLiteral("Gym"), tomorrow, 60, 30, 1);
        const TimeBlock today = first->store().addTimeBlock(QStringLiteral("TASK-1"), SyncScenarios::day(), 60, 30);
        first->send();
        second->fetch();
        QVERIFY(second->store().fetchStandaloneBlock(block.id).has_value());

        first->store().deleteStandaloneBlock(block.id);
        first->send();
        // The spy is made just before the fetch, so it counts only the signals that the fetched
        // deletion causes.
        QSignalSpy notices(&second->store(), &store::ScheduleStore::standaloneBlocksChanged);
        second->fetch();
        QVERIFY(!second->store().fetchStandaloneBlock(block.id).has_value());
        QCOMPARE(notices.size(), 1);
        QCOMPARE(second->store().timeBlocks().size(), 1);
        QCOMPARE(second->store().timeBlocks().first().id, today.id);
    }

    // Adding and deleting a block before any send queues two changes. The send settles both
    // without leaving a record on the server or a tombstone behind.
    void pendingSaveOfDeletedBlockIsDropped()
    {
        const TimeBlock block = first->store().addTimeBlock(QStringLiteral("TASK-1"), SyncScenarios::day(), 60, 30);
        first->store().deleteTimeBlock(block.id);
        QCOMPARE(pendingOf(*first).size(), 2);
        first->send();
        QVERIFY(pendingOf(*first).isEmpty());
        QVERIFY(!server()->record(account, scheduleRecord(block.id)).has_value());
        QCOMPARE(first->tombstoneIDs(), QStringList());
    }

    // The save of an edit finds the record gone: it is not written back, and the next fetch,
    // which tells a deletion from a zone made again, deletes it here.
    void recordGoneFromServerIsDeletedHereNotWrittenBack()
    {
        ScopedClock clock(SyncScenarios::day());
        TimeBlock block = first->store().addTimeBlock(QStringLiteral("TASK-1"), SyncScenarios::day(), 60, 30);
        first->send();
        QVERIFY(server()->record(account, scheduleRecord(block.id)).has_value());
        // Deleted by another client that this device has not heard from yet.
        server()->removeRecord(account, scheduleRecord(block.id));

        clock.advance(5);
        block.duration = 45;
        first->store().updateTimeBlock(block);
        // The save of the edit finds no record on the server, and the record stays absent after
        // the send.
        first->send();
        QVERIFY(!server()->record(account, scheduleRecord(block.id)).has_value());
        // The fetch then removes the row, with no pending change and no cache entry left for it.
        first->fetch();
        QVERIFY(!server()->record(account, scheduleRecord(block.id)).has_value());
        QVERIFY(!first->store().fetchTimeBlock(block.id).has_value());
        QVERIFY(first->store().timeBlocks().isEmpty());
        QVERIFY(pendingOf(*first).isEmpty());
        QVERIFY(!first->engine()->delegate().cachedServerRecords().contains(scheduleRecord(block.id)));
    }

    void unknownItemForANewRecordIsSentAgain()
    {
        // The server lost a record between the answer to its creation and the next save.
        const TimeBlock block = first->store().addTimeBlock(QStringLiteral("TASK-1"), SyncScenarios::day(), 60, 30);
        // A failed save with unknownItem for a block whose row still exists; the delegate queues
        // its save again, and the next send creates the record on the server.
        SentRecordZoneChangesEvent event;
        event.failedRecordSaves.append(FailedRecordSave{
            TimeBlockMapping::makeRecord(block), CloudError(CloudError::Code::unknownItem, QStringLiteral("gone"))});
        first->engine()->delegate().handleEvent(event, first->engine()->syncEngine());
        QVERIFY(pendingOf(*first).contains(PendingRecordZoneChange::saveRecord(scheduleRecord(block.id))));
        first->send();
        QVERIFY(server()->record(account, scheduleRecord(block.id)).has_value());
        QVERIFY(first->store().fetchTimeBlock(block.id).has_value());
    }

    // After a full sync, a reconciliation queues a save for each of the two blocks. The send
    // settles both without any request, because the server request count stays the same.
    void unchangedBlocksAreNotSentAgain()
    {
        first->store().addTimeBlock(QStringLiteral("TASK-1"), SyncScenarios::day(), 60, 30);
        first->store().addStandaloneBlock(QStringLiteral("Lunch"), SyncScenarios::day(), 720, 30, 2);
        first->sync();
        // Request count after the first full sync, compared again after the reconciliation's send.
        const int requests = server()->requestCount();
        // As at every start: a save of every block.
        first->engine()->queueFullReconciliation();
        QCOMPARE(pendingOf(*first).size(), 2);
        first->send();
        QVERIFY(pendingOf(*first).isEmpty());
        QCOMPARE(server()->requestCount(), requests);
    }

    // The server answers after 20 ms. Stopping at 15 ms falls before the answer arrives and
    // stopping at 25 ms falls while it is handled. stateFileLost also removes the engine's state
    // file once the engine is stopped.
    void deviceStoppedInTheMiddleOfASendLosesNothing_data()
    {
        QTest::addColumn<int>("stopAfterMs");
        QTest::addColumn<bool>("stateFileLost");
        QTest::newRow("before the answer") << 15 << false;
        QTest::newRow("before the answer, state file lost") << 15 << true;
        QTest::newRow("while the answer is handled") << 25 << false;
    }

    void deviceStoppedInTheMiddleOfASendLosesNothing()
    {
        QFETCH(int, stopAfterMs);
        QFETCH(bool, stateFileLost);
        ScopedClock clock(SyncScenarios::day());
        first->fetch();
        for (int i = 0; i < 30; ++i)
            first->store().addTimeBlock(QStringLiteral("TASK-%1").arg(i), SyncScenarios::day(), 480 + 15 * i, 15);
        // The delay is set after the blocks are added, so only the send below is slowed.
        server()->setLatency(std::chrono::milliseconds(20));
        // The process goes away while the server works on the send: the engine is dropped
        // with the request in flight, as a killed process leaves it.
        bool ended = false;
        // Awaits the send, swallows any std::exception that the stopped engine raises, and sets
        // ended so the test can wait for the coroutine to finish.
        auto run = [&ended](QCoro::Task<> sending) -> QCoro::Task<> {
            try {
                co_await std::move(sending);
            } catch (const std::exception&) {
            }
            ended = true;
        };
        // The send starts without being awaited; qWait runs the event loop for the chosen time
        // before the engine is stopped.
        QCoro::Task<> sending = run(first->engine()->syncEngine().sendChanges());
        QTest::qWait(stopAfterMs);
        first->stopSync();
        // Waits for the send coroutine to end before the state file is touched or the engine
        // restarted.
        QVERIFY(SyncTestDevice::waitUntil([&] { return ended; }));
        if (stateFileLost)
            QFile::remove(first->statePath());
        // Latency back to zero so the recovery syncs run without delay.
        server()->setLatency(std::chrono::milliseconds(0));

        first->startSync();
        first->sync();
        second->sync();
        // Exactly 30 records on the server, the same blocks on both devices and nothing left
        // pending: no block is lost or sent twice.
        QCOMPARE(server()->records(account, sync::ScheduleSyncEngine::scheduleZoneID()).size(), 30);
        QCOMPARE(second->allBlockIDs(), first->allBlockIDs());
        QVERIFY(pendingOf(*first).isEmpty());
    }

    // A serverRecordChanged failure that carries no server record leaves everything as it was:
    // nothing pending, the cache and the row unchanged, and no log line.
    void conflictWithoutServerRecordChangesNothing()
    {
        const TimeBlock block = first->store().addTimeBlock(QStringLiteral("TASK-1"), SyncScenarios::day(), 60, 30);
        first->send();
        const auto cacheBefore = first->engine()->delegate().cachedServerRecords();
        SentRecordZoneChangesEvent event;
        event.failedRecordSaves.append(FailedRecordSave{
            TimeBlockMapping::makeRecord(block),
            CloudError(CloudError::Code::serverRecordChanged, QStringLiteral("changed"))});
        SyncLogCapture log;
        first->engine()->delegate().handleEvent(event, first->engine()->syncEngine());
        QVERIFY(pendingOf(*first).isEmpty());
        QCOMPARE(first->engine()->delegate().cachedServerRecords(), cacheBefore);
        QCOMPARE(first->store().fetchTimeBlock(block.id), std::optional<TimeBlock>(block));
        QCOMPARE(log.lines(), QStringList());
    }

    // The conflicting name was never added on the first device, so there is no local row. The
    // server's version, stamped 1000 against the 900 that was sent, is written with its start of
    // 480 and cached as the server returned it, and nothing is queued.
    void conflictForMissingLocalRowAppliesServerVersion()
    {
        // putRecord's result becomes the conflict's server record, so the cache comparison below
        // checks against what the server stored.
        const Record serverRecord = server()->putRecord(account, timeBlockRecord(QStringLiteral("GONE"), 1000));
        SentRecordZoneChangesEvent event;
        event.failedRecordSaves.append(FailedRecordSave{
            timeBlockRecord(QStringLiteral("GONE"), 900),
            CloudError(CloudError::Code::serverRecordChanged, QStringLiteral("changed"), serverRecord)});
        first->engine()->delegate().handleEvent(event, first->engine()->syncEngine());
        QCOMPARE(first->store().fetchTimeBlock(QStringLiteral("GONE"))->startTime, 480);
        QCOMPARE(first->engine()->delegate().cachedServerRecords().value(serverRecord.recordID()), serverRecord);
        QVERIFY(pendingOf(*first).isEmpty());
    }

    void conflictingServerVersionThatCannotBeAppliedIsLogged()
    {
        // A time that is not a number reads, but the database refuses it.
        Record broken = timeBlockRecord(QStringLiteral("BROKEN"), 1000);
        // updatedAt is NaN on the server's copy only; the sent copy keeps 900.
        broken.setDouble(QStringLiteral("updatedAt"), qQNaN());
        const Record serverRecord = server()->putRecord(account, broken);
        SentRecordZoneChangesEvent event;
        event.failedRecordSaves.append(FailedRecordSave{
            timeBlockRecord(QStringLiteral("BROKEN"), 900),
            CloudError(CloudError::Code::serverRecordChanged, QStringLiteral("changed"), serverRecord)});
        SyncLogCapture log;
        first->engine()->delegate().handleEvent(event, first->engine()->syncEngine());
        // The failure is logged once, no row is written, the record still enters the cache and
        // nothing is queued.
        QCOMPARE(log.countStartingWith(QStringLiteral("error: Failed to apply conflicting server record: ")), 1);
        QVERIFY(!first->store().fetchTimeBlock(QStringLiteral("BROKEN")).has_value());
        QVERIFY(first->engine()->delegate().cachedServerRecords().contains(serverRecord.recordID()));
        QVERIFY(pendingOf(*first).isEmpty());
    }

    // One event carries a zoneNotFound failure for every row left in the store. The delegate logs
    // the missing zone once for the whole event, clears its cache, creates the zone again and
    // queues four changes for reconciliation.
    void missingZoneRecreatedOnce()
    {
        for (int i = 0; i < 3; ++i)
            first->store().addTimeBlock(QStringLiteral("TASK-%1").arg(i), SyncScenarios::day(), 60 * i, 30);
        const TimeBlock deleted = first->store().addTimeBlock(QStringLiteral("TASK-X"), SyncScenarios::day(), 600, 30);
        first->send();
        first->store().deleteTimeBlock(deleted.id);
        // Drops the delete queued for the removed block, so that the four pending changes come
        // from the reconciliation alone.
        first->engine()->syncEngine().state().remove(pendingOf(*first));

        SentRecordZoneChangesEvent event;
        for (const TimeBlock& block : first->store().fetchAllTimeBlocks()) {
            event.failedRecordSaves.append(FailedRecordSave{
                TimeBlockMapping::makeRecord(block), CloudError(CloudError::Code::zoneNotFound, QStringLiteral("zone"))});
        }
        // The zone is deleted on the server, so the zone creation checked at the end is real.
        backend->deleteZone(sync::ScheduleSyncEngine::scheduleZoneID());
        SyncLogCapture log;
        first->engine()->delegate().handleEvent(event, first->engine()->syncEngine());
        QCOMPARE(log.count(QStringLiteral("error: Record zone missing — recreating and reconciling")), 1);
        QVERIFY(first->engine()->delegate().cachedServerRecords().isEmpty());
        // Zone creation and queuing finish after handleEvent returns, so the test waits for the
        // four pending changes.
        QVERIFY(SyncTestDevice::waitUntil([&] { return pendingOf(*first).size() == 4; }));
        QCOMPARE(log.count(QStringLiteral("info: Created zone: ScheduleZone")), 1);
        QCOMPARE(log.count(QStringLiteral("info: Queued 4 changes for reconciliation")), 1);
        QVERIFY(server()->hasZone(account, sync::ScheduleSyncEngine::scheduleZoneID()));

        // A delete failing on the missing zone only removes its tombstone.
        SentRecordZoneChangesEvent deleteEvent;
        // A delete failing with userDeletedZone removes the block's tombstone, and the
        // missing-zone log count stays at one, so no second recreation starts.
        deleteEvent.failedRecordDeletes.insert(scheduleRecord(deleted.id),
                                               CloudError(CloudError::Code::userDeletedZone, QStringLiteral("zone")));
        first->engine()->delegate().handleEvent(deleteEvent, first->engine()->syncEngine());
        QCOMPARE(first->tombstoneIDs(), QStringList());
        QCOMPARE(log.count(QStringLiteral("error: Record zone missing — recreating and reconciling")), 1);
    }

    // A save failing with invalidArguments and a delete failing with serverRejectedRequest are
    // each logged with their error text. The tombstone is kept and nothing is queued again.
    void otherFailuresAreLogged()
    {
        SentRecordZoneChangesEvent event;
        event.failedRecordSaves.append(FailedRecordSave{
            timeBlockRecord(QStringLiteral("A"), 1), CloudError(CloudError::Code::invalidArguments, QStringLiteral("bad"))});
        const TimeBlock block = first->store().addTimeBlock(QStringLiteral("TASK-1"), SyncScenarios::day(), 60, 30);
        first->store().deleteTimeBlock(block.id);
        // Empties the pending list so that the final check shows that the failures queued nothing.
        first->engine()->syncEngine().state().remove(pendingOf(*first));
        event.failedRecordDeletes.insert(scheduleRecord(block.id),
                                         CloudError(CloudError::Code::serverRejectedRequest, QStringLiteral("no")));
        SyncLogCapture log;
        first->engine()->delegate().handleEvent(event, first->engine()->syncEngine());
        QCOMPARE(log.countStartingWith(QStringLiteral("error: Sync save failed: bad (CloudError 12")), 1);
        QCOMPARE(log.countStartingWith(QStringLiteral("error: Sync delete failed: no (CloudError 15")), 1);
        QCOMPARE(first->tombstoneIDs(), QStringList{block.id});
        QVERIFY(pendingOf(*first).isEmpty());
    }

    void accountSignedOutOrSwitched_data()
    {
        // An empty optional signs the account out; a value switches to another account.
        QTest::addColumn<std::optional<QString>>("newAccount");
        QTest::newRow("signed out") << std::optional<QString>();
        QTest::newRow("switched") << std::optional<QString>(QStringLiteral("other@example.org"));
    }

    // With a state file and a record cache on disk, an account change calls the engine's callback
    // once, with the cache already empty at that moment. It logs once, deletes both files and
    // leaves nothing pending.
    void accountSignedOutOrSwitched()
    {
        QFETCH(std::optional<QString>, newAccount);
        first->store().addTimeBlock(QStringLiteral("TASK-1"), SyncScenarios::day(), 60, 30);
        first->send();
        first->fetch();
        // settle lets the device finish its pending work, so that both files exist before the
        // account changes.
        SyncTestDevice::settle();
        QVERIFY(QFile::exists(first->statePath()));
        QVERIFY(QFile::exists(first->recordCachePath()));

        int calls = 0;
        qsizetype cacheSize = -1;
        sync::ScheduleSyncEngine* engine = first->engine();
        engine->setOnAccountChanged([&] {
            ++calls;
            // Records the cache size at the moment of the callback, which shows the cache is
            // cleared before the callback runs.
            cacheSize = engine->delegate().cachedServerRecords().size();
        });
        SyncLogCapture log;
        // The cast holds because init makes every container through the simulated backend.
        static_cast<SimulatedCloudContainer*>(first->container().get())->setAccount(newAccount);
        SyncTestDevice::settle();
        QCOMPARE(calls, 1);
        QCOMPARE(cacheSize, 0);
        QCOMPARE(log.count(QStringLiteral("error: iCloud account changed — clearing sync state")), 1);
        QVERIFY(!QFile::exists(first->statePath()));
        QVERIFY(!QFile::exists(first->recordCachePath()));
        QVERIFY(pendingOf(*first).isEmpty());
    }

    // The device's account callback can drop the engine. No engine is left afterwards, and a later
    // edit does not write a state file again.
    void accountCallbackMayDropTheEngine()
    {
        first->store().addTimeBlock(QStringLiteral("TASK-1"), SyncScenarios::day(), 60, 30);
        first->send();
        static_cast<SimulatedCloudContainer*>(first->container().get())->setAccount(std::nullopt);
        SyncTestDevice::settle();
        QCOMPARE(first->accountChangedCount(), 1);
        QVERIFY(!first->engine());
        first->store().addTimeBlock(QStringLiteral("TASK-2"), SyncScenarios::day(), 90, 30);
        QVERIFY(!QFile::exists(first->statePath()));
    }

    // A device that starts signed out keeps a block whose pending save is dropped. Signing in
    // queues exactly one change, and the send puts one record in the zone.
    void signInQueuesReconciliation()
    {
        auto container = backend->server()->addDevice(QStringLiteral("third"), std::nullopt,
                                                       sync::ScheduleSyncEngine::containerIdentifier);
        SyncTestDevice third(QStringLiteral("third"), container);
        third.startSync();
        third.store().addTimeBlock(QStringLiteral("TASK-1"), SyncScenarios::day(), 60, 30);
        third.engine()->syncEngine().state().remove(pendingOf(third));
        container->setAccount(account);
        SyncTestDevice::settle();
        QCOMPARE(pendingOf(third).size(), 1);
        third.send();
        QCOMPARE(server()->records(account, sync::ScheduleSyncEngine::scheduleZoneID()).size(), 1);
    }

    void flakyNetworkLosesNothing_data()
    {
        // false loses the requests themselves, and true lets the server carry a request out but
        // loses its answer.
        QTest::addColumn<bool>("responseLost");
        QTest::newRow("requests lost") << false;
        QTest::newRow("answers lost") << true;
    }

    // Six time blocks from the first device and six standalone blocks from the second make 12
    // records. The first device then deletes one standalone block, moves another to 1000 and adds
    // a time block, and the second deletes one time block and shortens another to 15, which leaves
    // 12 + 1 - 2 = 11 blocks.
    void flakyNetworkLosesNothing()
    {
        QFETCH(bool, responseLost);
        ScopedClock clock(SyncScenarios::day());
        QStringList removed;
        for (int i = 0; i < 6; ++i) {
            first->store().addTimeBlock(QStringLiteral("TASK-%1").arg(i), SyncScenarios::day(), 30 * i, 30);
            second->store().addStandaloneBlock(QStringLiteral("Block %1").arg(i), SyncScenarios::day(), 300 + 30 * i, 30, i);
        }
        first->sync();
        second->sync();
        first->fetch();

        server()->setFailureInjector(SimulatedCloudServer::failEveryOtherRequest(40, responseLost));
        clock.advance(10);
        const QList<StandaloneBlock> fromSecond = first->store().standaloneBlocks();
        first->store().deleteStandaloneBlock(fromSecond.at(0).id);
        StandaloneBlock moved = fromSecond.at(1);
        moved.startTime = 1000;
        first->store().updateStandaloneBlock(moved);
        const QList<TimeBlock> fromFirst = second->store().timeBlocks();
        second->store().deleteTimeBlock(fromFirst.at(2).id);
        first->store().addTimeBlock(QStringLiteral("TASK-NEW"), SyncScenarios::day(), 1200, 30);
        clock.advance(10);
        TimeBlock changed = fromFirst.at(3);
        changed.duration = 15;
        second->store().updateTimeBlock(changed);

        // Thirty rounds of syncs on both devices under faults; any CloudError that escapes a sync
        // must be retryable.
        for (int round = 0; round < 30; ++round) {
            for (SyncTestDevice* device : {first.get(), second.get()}) {
                try {
                    device->sync();
                } catch (const CloudError& error) {
                    QVERIFY2(error.isRetryable(), qPrintable(error.logText()));
                }
                SyncTestDevice::settle();
            }
        }
        // With faults off, a final sync on each device and a fetch on the first bring both devices
        // to the last state.
        server()->setFailureInjector({});
        first->sync();
        second->sync();
        first->fetch();

        QCOMPARE(first->allBlockIDs(), second->allBlockIDs());
        QCOMPARE(first->allBlockIDs().size(), 11);
        QCOMPARE(first->tombstoneIDs(), QStringList());
        QCOMPARE(second->tombstoneIDs(), QStringList());
        QCOMPARE(server()->records(account, sync::ScheduleSyncEngine::scheduleZoneID()).size(), 11);
        QCOMPARE(first->store().fetchStandaloneBlock(moved.id)->startTime, 1000);
        QCOMPARE(first->store().fetchTimeBlock(changed.id)->duration, 15);
        QCOMPARE(first->store().timeBlocks(), second->store().timeBlocks());
        QCOMPARE(first->store().standaloneBlocks(), second->store().standaloneBlocks());
    }

    void badServerInputIsIgnored()
    {
        // Builds a record of the given type under the name's ID, with every field of a valid
        // TimeBlock record copied in, then lets edit spoil one part of it.
        const auto put = [this](const QString& type, const QString& name, std::function<void(Record&)> edit) {
            Record record = timeBlockRecord(name, 10);
            // The type is set by rebuilding the record under the same ID, and the fields are
            // copied afterwards.
            record = Record(type, record.recordID());
            Record base = timeBlockRecord(name, 10);
            for (auto it = base.fields().cbegin(); it != base.fields().cend(); ++it)
                record.setValue(it.key(), it.value());
            edit(record);
            server()->putRecord(account, record);
        };
        const QString timeBlock = QStringLiteral("TimeBlock");
        put(timeBlock, QStringLiteral("NO-TASK"), [](Record& r) { r.setText(QStringLiteral("taskUUID"), std::nullopt); });
        put(timeBlock, QStringLiteral("TEXT-START"), [](Record& r) { r.setText(QStringLiteral("startTime"), QStringLiteral("9")); });
        put(timeBlock, QStringLiteral("HUGE-START"), [](Record& r) { r.setDouble(QStringLiteral("startTime"), 1e300); });
        put(timeBlock, QStringLiteral("NAN-START"), [](Record& r) { r.setDouble(QStringLiteral("startTime"), qQNaN()); });
        put(timeBlock, QStringLiteral("NAN-UPDATED"), [](Record& r) { r.setDouble(QStringLiteral("updatedAt"), qQNaN()); });
        put(timeBlock, QStringLiteral("MAX-START"), [](Record& r) {
            r.setInt64(QStringLiteral("startTime"), std::numeric_limits<qint64>::max());
            r.setInt64(QStringLiteral("duration"), std::numeric_limits<qint64>::min());
        });
        put(timeBlock, QStringLiteral("TEXT-COLOR"), [](Record& r) { r.setText(QStringLiteral("colorIndex"), QStringLiteral("red")); });
        put(QStringLiteral("timeblock"), QStringLiteral("LOWER-TYPE"), [](Record&) {});
        put(QStringLiteral("StandaloneBlock"), QStringLiteral("NO-TITLE"), [](Record&) {});
        put(QStringLiteral(""), QStringLiteral("NO-TYPE"), [](Record&) {});

        SyncLogCapture log;
        second->fetch();
        // A time that is not a number reads, but the database refuses it: logged, not applied.
        QCOMPARE(log.countStartingWith(QStringLiteral("error: Failed to apply remote change: ")), 1);
        // Only two of the ten records become blocks: MAX-START keeps its extreme start, and
        // TEXT-COLOR gets no color from the text field.
        QCOMPARE(second->allBlockIDs(), (QStringList{QStringLiteral("MAX-START"), QStringLiteral("TEXT-COLOR")}));
        QCOMPARE(second->store().fetchTimeBlock(QStringLiteral("TEXT-COLOR"))->colorIndex, std::optional<qint64>());
        QCOMPARE(second->store().fetchTimeBlock(QStringLiteral("MAX-START"))->startTime, std::numeric_limits<qint64>::max());
        // All ten records are cached, including those that became no block.
        QCOMPARE(second->engine()->delegate().cachedServerRecords().size(), 10);

        // A later fetch of the same records and a restart from the saved cache stay calm too.
        second->stopSync();
        second->startSync();
        // After a restart, the cache reloaded from its saved file again holds all ten records.
        QCOMPARE(second->engine()->delegate().cachedServerRecords().size(), 10);
        second->sync();
    }
};

QTEST_GUILESS_MAIN(TestSyncDelegate)
#include "tst_syncdelegate.moc"
