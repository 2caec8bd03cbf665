// Day loading and the single-block edits: lists, order, notices, timestamps and failures.

#include "FirstReadGate.h"
#include "StoreFixture.h"
#include "TestSupport.h"

#include "platform/Clock.h"
#include "platform/db/Record.h"
#include "store/ScheduleStore.h"

#include <QSignalSpy>
#include <QtTest>

#include <functional>

using namespace hourlet;
using namespace hourlet::test;
using platform::ScopedClock;
using platform::db::DatabaseError;
using platform::db::RecordNotFoundError;
using store::ScheduleStore;
using store::StandaloneBlock;
using store::TimeBlock;

using StoreOperation = std::function<void(ScheduleStore&)>;
// Registering StoreOperation as a metatype lets it serve as a QTest data column and be read back
// with QFETCH in failedWriteChangesNothing.
Q_DECLARE_METATYPE(StoreOperation)

namespace {

// Two consecutive days at 10:00 local time; the store turns them into the date strings
// "2026-03-09" and "2026-03-10" that the tests compare against.
const QDateTime monday = localMoment(2026, 3, 9, 10);
const QDateTime tuesday = localMoment(2026, 3, 10, 10);

} // namespace

// Each test function gets a fresh temporary data home, a fixed clock and a new store from init,
// and cleanup drops all three, so no rows or lists carry over between tests.
class TestScheduleStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The clock is fixed at 08:00 on the Monday before the store is made. Tests move it with
    // advance() and compare createdAt, updatedAt and deletedAt against current().
    void init()
    {
        m_home = std::make_unique<TemporaryDataHome>();
        m_clock = std::make_unique<ScopedClock>(localMoment(2026, 3, 9, 8));
        m_store = std::make_unique<ScheduleStore>(false);
    }
    // The store is released first, while the data home and clock it was made with still exist,
    // then the rest in reverse order of creation.
    void cleanup()
    {
        m_store.reset();
        m_clock.reset();
        m_home.reset();
    }

    // Before any load the request counter is 0 and the current date string is null; no sync
    // callback has been set.
    void newStoreIsEmpty()
    {
        QVERIFY(m_store->timeBlocks().isEmpty());
        QVERIFY(m_store->standaloneBlocks().isEmpty());
        QVERIFY(!m_store->onSyncChange());
        QCOMPARE(m_store->loadRequestID(), 0);
        QCOMPARE(m_store->currentDateString(), QString());
    }

    // Blocks are added in the order 600 then 480, and one is on Tuesday; the load must return only
    // Monday's blocks, ordered by start minute.
    void loadingADayFillsTheListsSortedByStart()
    {
        const TimeBlock late = m_store->addTimeBlock("task-a", monday, 600, 30);
        const TimeBlock early = m_store->addTimeBlock("task-b", monday, 480, 30);
        m_store->addTimeBlock("task-c", tuesday, 480, 30);
        const StandaloneBlock lunch = m_store->addStandaloneBlock("Lunch", monday, 720, 60, 4);

        // A second store over the same data home reads only what was written to the database, not
        // m_store's in-memory lists.
        ScheduleStore reopened(false);
        QSignalSpy timeBlocksChanged(&reopened, &ScheduleStore::timeBlocksChanged);
        test::waitFor(reopened.loadBlocks(monday));
        QCOMPARE(reopened.currentDateString(), QString("2026-03-09"));
        QCOMPARE(reopened.loadRequestID(), 1);
        QCOMPARE(reopened.timeBlocks(), QList<TimeBlock>({early, late}));
        QCOMPARE(reopened.standaloneBlocks(), QList<StandaloneBlock>({lunch}));
        // One timeBlocksChanged for a load whose rows differ from the empty list it replaced.
        QCOMPARE(timeBlocksChanged.size(), 1);

        // The same day again reads equal rows: nobody is told.
        test::waitFor(reopened.loadBlocks(monday));
        // The request counter rises on every loadBlocks call, even one whose rows change nothing.
        QCOMPARE(reopened.loadRequestID(), 2);
        QCOMPARE(timeBlocksChanged.size(), 1);
    }

    // The Monday load is held inside its read while a Tuesday load runs to completion. When the
    // Monday read is let go, its rows must be dropped because a later request exists, so the lists
    // and date stay on Tuesday.
    void laterLoadWinsWhenTheEarlierReadFinishesLast()
    {
        const TimeBlock onMonday = m_store->addTimeBlock("task-a", monday, 60, 30);
        const TimeBlock onTuesday = m_store->addTimeBlock("task-b", tuesday, 60, 30);
        // As used here, the gate blocks the pool's first asynchronous read until release();
        // waitUntilHeld reports whether that read has reached the gate.
        FirstReadGate gate(m_store->dbPool());

        QCoro::Task<void> first = m_store->loadBlocks(monday);
        QVERIFY(gate.waitUntilHeld());
        QCoro::Task<void> second = m_store->loadBlocks(tuesday);
        test::waitFor(std::move(second));
        QCOMPARE(m_store->timeBlocks(), QList<TimeBlock>({onTuesday}));
        QCOMPARE(m_store->currentDateString(), QString("2026-03-10"));

        gate.release();
        test::waitFor(std::move(first));
        // The stale load leaves the date on Tuesday and does not raise the counter past the two
        // calls made.
        QCOMPARE(m_store->currentDateString(), QString("2026-03-10"));
        QCOMPARE(m_store->loadRequestID(), 2);
        QCOMPARE(m_store->timeBlocks(), QList<TimeBlock>({onTuesday}));
    }

    // A block made while the day's rows are read (the program's first moments, or right after
    // a day switch) is not in those rows; the lists keep it all the same.
    void editDuringALoadIsKept()
    {
        const TimeBlock stored = m_store->addTimeBlock("task-a", monday, 60, 30);
        FirstReadGate gate(m_store->dbPool());
        QCoro::Task<void> load = m_store->loadBlocks(monday);
        QVERIFY(gate.waitUntilHeld());
        gate.release();
        // The read is over before the edit; its rows wait for the event loop.
        QVERIFY(platform::db::DatabasePool::waitForAsyncReads(10000));
        const StandaloneBlock made = m_store->addStandaloneBlock("Break", monday, 600, 30, 0);
        test::waitFor(std::move(load));
        // Applying the older rows kept the block added in between instead of replacing the list
        // with exactly what was read.
        QCOMPARE(m_store->timeBlocks(), QList<TimeBlock>({stored}));
        QCOMPARE(m_store->standaloneBlocks(), QList<StandaloneBlock>({made}));
    }

    // A read that throws reaches the caller through waitFor. The lists keep Monday's blocks, while
    // the current date and the request counter have already moved to Tuesday and 2.
    void failedLoadKeepsTheListsButMovesTheDay()
    {
        const TimeBlock onMonday = m_store->addTimeBlock("task-a", monday, 60, 30);
        test::waitFor(m_store->loadBlocks(monday));
        // Every asynchronous read from here on throws, standing for a failing disk.
        m_store->dbPool().setAsyncReadInterceptor([] { throw DatabaseError("disk I/O error"); });
        QVERIFY_THROWS_EXCEPTION(DatabaseError, test::waitFor(m_store->loadBlocks(tuesday)));
        QCOMPARE(m_store->timeBlocks(), QList<TimeBlock>({onMonday}));
        QCOMPARE(m_store->currentDateString(), QString("2026-03-10"));
        QCOMPARE(m_store->loadRequestID(), 2);
    }

    // The store is destroyed while its load is held in the read; the test passes if resuming the
    // load after release does not touch the freed store. Nothing is checked afterwards.
    void storeDroppedDuringALoadIsLeftAlone()
    {
        m_store->addTimeBlock("task-a", monday, 60, 30);
        FirstReadGate gate(m_store->dbPool());
        QCoro::Task<void> load = m_store->loadBlocks(monday);
        QVERIFY(gate.waitUntilHeld());
        m_store.reset();
        gate.release();
        test::waitFor(std::move(load));
    }

    // Adds insert into the list at their start's place, after any block with an equal start,
    // whatever the day. Each add emits timeBlocksChanged once and sends one "saved" notice.
    void addingAppendsAfterEqualStartsAndNotifies()
    {
        NoticeLog log(*m_store);
        QSignalSpy changed(m_store.get(), &ScheduleStore::timeBlocksChanged);
        const TimeBlock first = m_store->addTimeBlock("task-a", monday, 540, 30);
        // The clock moves between the first two adds so the second block's timestamps differ from
        // the first's.
        m_clock->advance(5);
        const TimeBlock second = m_store->addTimeBlock("task-b", tuesday, 540, 45);
        const TimeBlock earliest = m_store->addTimeBlock("task-c", monday, 60, 15);

        // `second` (Tuesday, 540) follows `first` (Monday, 540) because it came later; `earliest`
        // (60) goes to the front although it was added last.
        QCOMPARE(m_store->timeBlocks(), QList<TimeBlock>({earliest, first, second}));
        QCOMPARE(changed.size(), 3);
        QCOMPARE(log.entries, QStringList({"saved TimeBlock " + first.id, "saved TimeBlock " + second.id,
                                           "saved TimeBlock " + earliest.id}));
        QVERIFY(log.allInScheduleZone);

        QCOMPARE(first.date, QString("2026-03-09"));
        // addTimeBlock takes no colour, so a new time block has none.
        QCOMPARE(first.colorIndex, std::nullopt);
        // Timestamps are seconds since the epoch as a double, keeping milliseconds as the
        // fraction. A new block's updatedAt equals its createdAt.
        QCOMPARE(second.createdAt, m_clock->current().toMSecsSinceEpoch() / 1000.0);
        QCOMPARE(second.updatedAt, second.createdAt);
        // Ids are uppercase hyphenated UUID strings.
        QVERIFY(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$").match(first.id).hasMatch());
        QCOMPARE(m_store->fetchTimeBlock(second.id), std::optional<TimeBlock>(second));

        const StandaloneBlock standalone = m_store->addStandaloneBlock("Focus", monday, 90, 30, 7);
        QCOMPARE(m_store->fetchStandaloneBlock(standalone.id), std::optional<StandaloneBlock>(standalone));
        QCOMPARE(m_store->standaloneBlocks(), QList<StandaloneBlock>({standalone}));
        QCOMPARE(log.entries.last(), "saved StandaloneBlock " + standalone.id);
    }

    // An update re-sorts the block by its new start, stamps updatedAt with the current clock and
    // keeps createdAt.
    void updatingMovesTheBlockAndStampsIt()
    {
        NoticeLog log(*m_store);
        const TimeBlock a = m_store->addTimeBlock("task-a", monday, 60, 30);
        const TimeBlock b = m_store->addTimeBlock("task-b", monday, 120, 30);
        m_clock->advance(60);

        TimeBlock moved = b;
        moved.startTime = 30;
        moved.colorIndex = 2;
        m_store->updateTimeBlock(moved);
        // The expected copy receives the stamp the store is supposed to have written, since the
        // caller's value is replaced.
        moved.updatedAt = m_clock->current().toMSecsSinceEpoch() / 1000.0;
        // `b` moved to start 30, so it now comes before `a` at 60.
        QCOMPARE(m_store->timeBlocks(), QList<TimeBlock>({moved, a}));
        QCOMPARE(m_store->fetchTimeBlock(b.id), std::optional<TimeBlock>(moved));
        QCOMPARE(moved.createdAt, b.createdAt);

        // An absent colour clears the stored one.
        TimeBlock plain = moved;
        plain.colorIndex.reset();
        m_store->updateTimeBlock(plain);
        QCOMPARE(m_store->fetchTimeBlock(b.id)->colorIndex, std::nullopt);

        // A block that is not in the list is written and noticed, the list left alone.
        test::waitFor(m_store->loadBlocks(tuesday));
        // Loading Tuesday replaces the lists; Tuesday has no time blocks.
        QVERIFY(m_store->timeBlocks().isEmpty());
        StandaloneBlock elsewhere = m_store->addStandaloneBlock("Gym", monday, 60, 30, 1);
        QCOMPARE(m_store->standaloneBlocks(), QList<StandaloneBlock>({elsewhere})); // whatever the loaded day
        // Reloading Tuesday drops the Monday standalone block from the list, so the update below
        // targets a block that is only in the database.
        test::waitFor(m_store->loadBlocks(tuesday));
        elsewhere.title = "Run";
        QSignalSpy changed(m_store.get(), &ScheduleStore::standaloneBlocksChanged);
        m_store->updateStandaloneBlock(elsewhere);
        // With the block absent from the list, no list-changed signal is emitted, yet the row is
        // rewritten and a "saved" notice is sent.
        QCOMPARE(changed.size(), 0);
        QCOMPARE(m_store->fetchStandaloneBlock(elsewhere.id)->title, QString("Run"));
        QCOMPARE(log.entries.last(), "saved StandaloneBlock " + elsewhere.id);
    }

    // Existing and unknown ids of both block types. Deletion is expected to behave the same either
    // way.
    void deletingAlwaysLeavesATombstoneAndANotice_data()
    {
        QTest::addColumn<bool>("timeBlock");
        QTest::addColumn<bool>("existing");
        QTest::newRow("time block") << true << true;
        QTest::newRow("standalone block") << false << true;
        QTest::newRow("unknown time block") << true << false;
        QTest::newRow("unknown standalone block") << false << false;
    }

    void deletingAlwaysLeavesATombstoneAndANotice()
    {
        QFETCH(bool, timeBlock);
        QFETCH(bool, existing);
        const QString type = timeBlock ? "TimeBlock" : "StandaloneBlock";
        // An id that names no row, used when `existing` is false.
        QString id = "NO-SUCH-BLOCK";
        if (existing)
            id = timeBlock ? m_store->addTimeBlock("task-a", monday, 60, 30).id
                           : m_store->addStandaloneBlock("Walk", monday, 60, 30, 0).id;
        // For time blocks an orphan-candidate row is seeded with the id. The snapshot below lists
        // only the tombstone, so deleting a time block must also remove that row.
        if (timeBlock)
            execute(m_store->dbPool(), QString("INSERT INTO timeBlockOrphanCandidate VALUES ('%1', 5)").arg(id));
        m_clock->advance(30);
        // The log starts after the add so it records only the deletion's notice.
        NoticeLog log(*m_store);

        timeBlock ? m_store->deleteTimeBlock(id) : m_store->deleteStandaloneBlock(id);

        QVERIFY(m_store->timeBlocks().isEmpty());
        QVERIFY(m_store->standaloneBlocks().isEmpty());
        // The snapshot shows one row in the whole database: the tombstone with the id, the type
        // name and the whole-second deletion time, formatted with a trailing ".0".
        QCOMPARE(snapshot(m_store->dbPool()),
                 QStringList({QString("syncTombstone: %1|%2|%3.0").arg(id, type).arg(m_clock->current().toSecsSinceEpoch())}));
        QCOMPARE(log.entries, QStringList({"deleted " + type + " " + id}));
    }

    // A second delete of the same id replaces the tombstone's time instead of adding a row.
    // deleteTombstone reports true only when it removed a row.
    void deletingAgainRenewsTheTombstone()
    {
        const QString id = m_store->addTimeBlock("task-a", monday, 60, 30).id;
        m_store->deleteTimeBlock(id);
        m_clock->advance(100);
        m_store->deleteTimeBlock(id);
        const QList<store::SyncTombstone> tombstones = m_store->fetchAllTombstones();
        QCOMPARE(tombstones.size(), 1);
        QCOMPARE(tombstones.first().deletedAt, double(m_clock->current().toSecsSinceEpoch()));
        QVERIFY(m_store->hasTombstone(id));
        QVERIFY(m_store->deleteTombstone(id));
        QVERIFY(!m_store->deleteTombstone(id));
        QVERIFY(!m_store->hasTombstone(id));
    }

    // No callback and no NoticeLog are attached here; the delete still removes the block and
    // writes its tombstone.
    void editsWithoutCallbackStillWrite()
    {
        const TimeBlock block = m_store->addTimeBlock("task-a", monday, 60, 30);
        m_store->deleteTimeBlock(block.id);
        QVERIFY(m_store->timeBlocks().isEmpty());
        QVERIFY(m_store->hasTombstone(block.id));
    }

    // Each row pairs SQL run after setup with an operation that must then throw DatabaseError. The
    // triggers use SQLite's RAISE(ABORT) to make one kind of insert or delete fail partway through
    // the operation.
    void failedWriteChangesNothing_data()
    {
        QTest::addColumn<QString>("sabotage");
        QTest::addColumn<StoreOperation>("operation");
        const QString refuseTombstones =
            "CREATE TRIGGER refuse BEFORE INSERT ON syncTombstone BEGIN SELECT RAISE(ABORT, 'refused'); END";
        const QString refuseStandaloneInserts =
            "CREATE TRIGGER refuse BEFORE INSERT ON standaloneBlock BEGIN SELECT RAISE(ABORT, 'refused'); END";

        // The row starting at 60 is deleted behind the store's back, so updating the list's copy
        // finds no row.
        QTest::newRow("update of a row removed underneath")
            << "DELETE FROM timeBlock WHERE startTime = 60"
            << StoreOperation([](ScheduleStore& s) {
                   TimeBlock block = s.timeBlocks().first();
                   block.startTime = 0;
                   s.updateTimeBlock(block);
               });
        QTest::newRow("standalone update of a row removed underneath")
            << "DELETE FROM standaloneBlock"
            << StoreOperation([](ScheduleStore& s) { s.updateStandaloneBlock(s.standaloneBlocks().first()); });
        QTest::newRow("add") << refuseStandaloneInserts
                             << StoreOperation([](ScheduleStore& s) { s.addStandaloneBlock("New", monday, 0, 30, 0); });
        QTest::newRow("delete time block") << refuseTombstones
                                           << StoreOperation([](ScheduleStore& s) { s.deleteTimeBlock(s.timeBlocks().first().id); });
        QTest::newRow("delete standalone block")
            << refuseTombstones << StoreOperation([](ScheduleStore& s) { s.deleteStandaloneBlock(s.standaloneBlocks().first().id); });
        QTest::newRow("clear day") << refuseTombstones << StoreOperation([](ScheduleStore& s) { s.clearDay(monday); });
        QTest::newRow("delete before cutoff")
            << refuseTombstones << StoreOperation([](ScheduleStore& s) { s.deleteBlocks(tuesday.addDays(7)); });
        QTest::newRow("carry forward") << refuseStandaloneInserts
                                       << StoreOperation([](ScheduleStore& s) { s.carryForwardStandaloneBlocks(tuesday, std::nullopt); });
        // The sweep is made to fail when it writes an orphan-candidate row.
        QTest::newRow("orphan sweep")
            << "CREATE TRIGGER refuse BEFORE INSERT ON timeBlockOrphanCandidate BEGIN SELECT RAISE(ABORT, 'refused'); END"
            << StoreOperation([](ScheduleStore& s) { s.detectOrphanedTimeBlocks({}, 1e9, 0); });
        // The block taken is `first`, which has a seeded orphan-candidate row; the trigger refuses
        // deletes from that table.
        QTest::newRow("remote apply")
            << "CREATE TRIGGER refuse BEFORE DELETE ON timeBlockOrphanCandidate BEGIN SELECT RAISE(ABORT, 'refused'); END"
            << StoreOperation([](ScheduleStore& s) {
                   TimeBlock block = s.timeBlocks().first();
                   block.startTime = 0;
                   s.applyRemoteTimeBlock(block);
               });
        QTest::newRow("remote deletion")
            << "CREATE TRIGGER refuse BEFORE DELETE ON standaloneBlock BEGIN SELECT RAISE(ABORT, 'refused'); END"
            << StoreOperation([](ScheduleStore& s) { s.applyRemoteStandaloneBlockDeletion(s.standaloneBlocks().first().id); });
    }

    void failedWriteChangesNothing()
    {
        QFETCH(QString, sabotage);
        QFETCH(StoreOperation, operation);
        const TimeBlock first = m_store->addTimeBlock("task-a", monday, 60, 30);
        m_store->addTimeBlock("task-b", monday, 90, 30);
        m_store->addStandaloneBlock("Lunch", monday, 720, 60, 2);
        // An old tombstone and an orphan candidate are seeded so the before-and-after snapshots
        // also cover those tables.
        execute(m_store->dbPool(), "INSERT INTO syncTombstone VALUES ('OLD', 'TimeBlock', 1);"
                                   "INSERT INTO timeBlockOrphanCandidate VALUES ('" + first.id + "', 1)");
        // Loading Monday makes the lists match the database before any sabotage is applied.
        test::waitFor(m_store->loadBlocks(monday));
        if (!sabotage.isEmpty())
            execute(m_store->dbPool(), sabotage);
        const QList<TimeBlock> timeBlocks = m_store->timeBlocks();
        const QList<StandaloneBlock> standaloneBlocks = m_store->standaloneBlocks();
        // The database rows, both lists, the notice log and both signals are captured only after
        // setup, so only the failing operation is measured.
        const QStringList rows = snapshot(m_store->dbPool());
        NoticeLog log(*m_store);
        QSignalSpy timeBlocksChanged(m_store.get(), &ScheduleStore::timeBlocksChanged);
        QSignalSpy standaloneBlocksChanged(m_store.get(), &ScheduleStore::standaloneBlocksChanged);

        QVERIFY_THROWS_EXCEPTION(DatabaseError, operation(*m_store));

        // After the exception every table and both lists are as before, and no notice or signal
        // has gone out.
        QCOMPARE(snapshot(m_store->dbPool()), rows);
        QCOMPARE(m_store->timeBlocks(), timeBlocks);
        QCOMPARE(m_store->standaloneBlocks(), standaloneBlocks);
        QCOMPARE(log.entries, QStringList());
        QCOMPARE(timeBlocksChanged.size(), 0);
        QCOMPARE(standaloneBlocksChanged.size(), 0);
    }

    void updateOfAMissingRowIsRecordNotFound()
    {
        // A block whose id has no row in the database.
        TimeBlock ghost{"GHOST", "task", "2026-03-09", 60, 30, std::nullopt, 1, 1};
        // Updating an id with no row throws RecordNotFoundError and does not create the row.
        QVERIFY_THROWS_EXCEPTION(RecordNotFoundError, m_store->updateTimeBlock(ghost));
        QVERIFY(!m_store->fetchTimeBlock("GHOST"));
    }

    void callbackAssignmentAlwaysNotifies()
    {
        QSignalSpy changed(m_store.get(), &ScheduleStore::onSyncChangeChanged);
        // The setter emits onSyncChangeChanged on every call, even when the same empty callback is
        // assigned again.
        m_store->setOnSyncChange({});
        m_store->setOnSyncChange({});
        QCOMPARE(changed.size(), 2);
    }

private:
    // Held by pointer so init can make each one fresh and cleanup can drop them in a chosen order.
    std::unique_ptr<TemporaryDataHome> m_home;
    std::unique_ptr<ScopedClock> m_clock;
    std::unique_ptr<ScheduleStore> m_store;
};

// Runs the tests with a non-GUI application object, whose event loop drives the load coroutines
// and signal spies.
QTEST_GUILESS_MAIN(TestScheduleStore)
#include "tst_schedulestore.moc"
