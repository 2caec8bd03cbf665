// Whole-day operations, the orphan sweep, and the reads and writes of the iCloud sync.

#include "StoreFixture.h"
#include "TestSupport.h"

#include "platform/Clock.h"
#include "store/ScheduleStore.h"

#include <QSignalSpy>
#include <QtTest>

using namespace hourlet;
using namespace hourlet::test;
using platform::ScopedClock;
using store::ScheduleStore;
using store::StandaloneBlock;
using store::TimeBlock;

namespace {

// Builds a moment at ten in the morning, local time, shifted by whole days. addDays keeps the
// local time of day, so no offset lands near midnight and each moment sits well inside its own
// local day.
QDateTime day(int offset)
{
    return localMoment(2026, 3, 9, 10).addDays(offset);
}

// Gives the store's own day key for day(offset), so the expected keys come from the same formatter
// the store writes with.
QString key(int offset)
{
    return ScheduleStore::dateFormatter().string(day(offset));
}

} // namespace

class TestScheduleMaintenance : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each test gets a fresh data home, a clock pinned at day(0) and a new store. The store is
    // made last so that it opens under both.
    void init()
    {
        m_home = std::make_unique<TemporaryDataHome>();
        m_clock = std::make_unique<ScopedClock>(day(0));
        m_store = std::make_unique<ScheduleStore>(false);
    }
    // Resets in the reverse order of init, so the store is gone before the clock and the data home
    // beneath it.
    void cleanup()
    {
        m_store.reset();
        m_clock.reset();
        m_home.reset();
    }

    // One row clears the day that is loaded. The other clears day(0) while day(1) is loaded, so
    // that only the stored rows change.
    void clearDayTombstonesAndNoticesEveryBlockOfTheDay_data()
    {
        QTest::addColumn<bool>("loaded");
        QTest::newRow("loaded day") << true;
        QTest::newRow("another day") << false;
    }

    // Blocks t and s sit on day(0) and must go; other sits on day(1) and must stay. The seeded
    // orphan-candidate row for t must vanish with t. Notices come one per deleted block, time
    // blocks before standalone blocks. Every deleted id is tombstoned. The in-memory lists and the
    // standalone signal react only when day(0) is the loaded day.
    void clearDayTombstonesAndNoticesEveryBlockOfTheDay()
    {
        QFETCH(bool, loaded);
        const TimeBlock t = m_store->addTimeBlock("task-a", day(0), 60, 30);
        const StandaloneBlock s = m_store->addStandaloneBlock("Lunch", day(0), 720, 30, 1);
        const TimeBlock other = m_store->addTimeBlock("task-b", day(1), 60, 30);
        execute(m_store->dbPool(), QString("INSERT INTO timeBlockOrphanCandidate VALUES ('%1', 1)").arg(t.id));
        test::waitFor(m_store->loadBlocks(loaded ? day(0) : day(1)));
        m_clock->advance(10);
        NoticeLog log(*m_store);
        QSignalSpy changed(m_store.get(), &ScheduleStore::standaloneBlocksChanged);

        // Passes 11:00 rather than the start of the day: the whole local day is cleared, whatever
        // time of day it is given.
        m_store->clearDay(day(0).addSecs(3600));

        QCOMPARE(log.entries, QStringList({"deleted TimeBlock " + t.id, "deleted StandaloneBlock " + s.id}));
        QCOMPARE(m_store->fetchAllTimeBlocks(), QList<TimeBlock>({other}));
        QVERIFY(m_store->fetchAllStandaloneBlocks().isEmpty());
        QCOMPARE(rowCount(m_store->dbPool(), "timeBlockOrphanCandidate"), 0);
        QVERIFY(m_store->hasTombstone(t.id));
        QVERIFY(m_store->hasTombstone(s.id));
        // When day(0) was loaded its list is emptied. Otherwise the list still shows the loaded
        // day(1), which holds other.
        QCOMPARE(m_store->timeBlocks(), loaded ? QList<TimeBlock>() : QList<TimeBlock>({other}));
        QCOMPARE(changed.size(), loaded ? 1 : 0);
    }

    // Identifiers come from other machines too: one with a NUL inside is tombstoned and
    // noticed whole, never as the other record its first part would name.
    void wholeDayDeletionsKeepTheWholeIdentifier_data()
    {
        QTest::addColumn<bool>("clearDay");
        QTest::newRow("clearing the day") << true;
        QTest::newRow("deleting before a cutoff") << false;
    }

    void wholeDayDeletionsKeepTheWholeIdentifier()
    {
        QFETCH(bool, clearDay);
        // cutAtNul is the part of the identifier before the NUL. A store that cut the identifier
        // there would name a different record.
        const QString id = QStringLiteral("REMOTE") + QChar(0) + QStringLiteral("TAIL");
        const QString cutAtNul = QStringLiteral("REMOTE");
        // Both blocks sit on key(-8). That day is cleared by clearDay(day(-8)) and also lies
        // before the cutoff day(-7) of deleteBlocks, so both rows reach the same records.
        m_store->applyRemoteStandaloneBlock({id, "From elsewhere", key(-8), 540, 30, 0, 1, 2});
        m_store->applyRemoteTimeBlock({id + "-T", "task", key(-8), 600, 30, std::nullopt, 1, 2});
        NoticeLog log(*m_store);

        if (clearDay)
            m_store->clearDay(day(-8));
        else
            m_store->deleteBlocks(day(-7));

        QCOMPARE(log.entries, QStringList({"deleted TimeBlock " + id + "-T", "deleted StandaloneBlock " + id}));
        QStringList tombstones;
        for (const auto& tombstone : m_store->fetchAllTombstones())
            tombstones << tombstone.id;
        tombstones.sort();
        QCOMPARE(tombstones, QStringList({id, id + "-T"}));
        // No tombstone may exist for the shortened identifier.
        QVERIFY(!m_store->hasTombstone(cutAtNul));
    }

    // Clearing a loaded day that holds nothing gives no notices, yet each list is still assigned
    // once and each list signal fires exactly once.
    void clearingAnEmptyLoadedDayStillAssignsEmptyLists()
    {
        test::waitFor(m_store->loadBlocks(day(0)));
        NoticeLog log(*m_store);
        QSignalSpy timeChanged(m_store.get(), &ScheduleStore::timeBlocksChanged);
        QSignalSpy standaloneChanged(m_store.get(), &ScheduleStore::standaloneBlocksChanged);
        m_store->clearDay(day(0));
        QCOMPARE(log.entries, QStringList());
        QCOMPARE(timeChanged.size(), 1);
        QCOMPARE(standaloneChanged.size(), 1);
    }

    // listsEmptied is true only when the loaded day lies before the cutoff. The value 99 skips
    // loading altogether.
    void deleteBlocksRemovesEverythingBeforeTheCutoffDay_data()
    {
        QTest::addColumn<int>("loadedDay"); // offset, or 99 for none
        QTest::addColumn<bool>("listsEmptied");
        QTest::newRow("loaded day before cutoff") << -8 << true;
        QTest::newRow("loaded day is cutoff") << -7 << false;
        QTest::newRow("nothing loaded") << 99 << false;
    }

    void deleteBlocksRemovesEverythingBeforeTheCutoffDay()
    {
        QFETCH(int, loadedDay);
        QFETCH(bool, listsEmptied);
        // day(-400) checks that blocks far older than the cutoff are removed too, not only the
        // days just before it.
        const TimeBlock old = m_store->addTimeBlock("task-a", day(-400), 60, 30);
        const StandaloneBlock eight = m_store->addStandaloneBlock("Old", day(-8), 60, 30, 0);
        // One second after local midnight of the cutoff day, day(-7). The cutoff compares whole
        // days, so a block at the very start of the cutoff day survives.
        const TimeBlock onCutoff = m_store->addTimeBlock("task-b", localMoment(2026, 3, 2, 0, 0, 1), 60, 30);
        const StandaloneBlock today = m_store->addStandaloneBlock("Now", day(0), 60, 30, 0);
        if (loadedDay != 99)
            test::waitFor(m_store->loadBlocks(day(loadedDay)));
        // Counts the list entries of the loaded day before deleting. Row -8 has 1 entry (eight),
        // row -7 has 1 (onCutoff), and the unloaded row has 0.
        const int listedBefore = m_store->timeBlocks().size() + m_store->standaloneBlocks().size();
        NoticeLog log(*m_store);

        m_store->deleteBlocks(day(-7));

        // Only the two blocks dated before the cutoff day are deleted, each with a notice and, as
        // the next checks show, a tombstone.
        QCOMPARE(log.entries, QStringList({"deleted TimeBlock " + old.id, "deleted StandaloneBlock " + eight.id}));
        QCOMPARE(m_store->fetchAllTimeBlocks(), QList<TimeBlock>({onCutoff}));
        QCOMPARE(m_store->fetchAllStandaloneBlocks(), QList<StandaloneBlock>({today}));
        QCOMPARE(m_store->fetchAllTombstones().size(), 2);
        const int listedAfter = m_store->timeBlocks().size() + m_store->standaloneBlocks().size();
        // The lists are empty afterwards exactly when the loaded day was before the cutoff or they
        // were empty already. Otherwise they keep their size: row -7 keeps its single entry.
        QCOMPARE(listedAfter == 0, listsEmptied || listedBefore == 0);
        if (!listsEmptied)
            QCOMPARE(listedAfter, listedBefore);
    }

    // The source is the latest day before today that has standalone blocks, and it must not be
    // earlier than the last carried day. Nothing is copied when today already has blocks. With
    // days -5 and -3 and a last carried day of -3, the source is -3. With day -4 against -3,
    // nothing is copied. 99 means no copy is expected.
    void carryForwardCopiesTheLatestEligibleDay_data()
    {
        QTest::addColumn<QList<int>>("standaloneDays");   // offsets of days with one block each
        QTest::addColumn<QVariant>("lastCarried");        // offset, or invalid for none
        QTest::addColumn<int>("copiedFrom");              // offset, or 99 for nothing copied
        QTest::newRow("no bookkeeping: latest earlier day, however old") << QList<int>{-300, -40} << QVariant() << -40;
        QTest::newRow("last carried day itself qualifies") << QList<int>{-5, -3} << QVariant(-3) << -3;
        QTest::newRow("source before the last carried day") << QList<int>{-4} << QVariant(-3) << 99;
        QTest::newRow("today already has blocks") << QList<int>{-1, -1, 0} << QVariant() << 99;
        QTest::newRow("later days are no source") << QList<int>{1} << QVariant() << 99;
        QTest::newRow("nothing anywhere") << QList<int>{} << QVariant() << 99;
    }

    void carryForwardCopiesTheLatestEligibleDay()
    {
        QFETCH(QList<int>, standaloneDays);
        QFETCH(QVariant, lastCarried);
        QFETCH(int, copiedFrom);
        // Each day gets one block titled after its offset, so the copy's title tells which day was
        // the source.
        for (int offset : standaloneDays)
            m_store->addStandaloneBlock(QString("Day %1").arg(offset), day(offset), 60, 30, 0);
        const qsizetype before = m_store->fetchAllStandaloneBlocks().size();
        m_store->setOnSyncChange({});
        NoticeLog log(*m_store);

        // The last carried day is passed as a day key, or as nullopt when the row gives none.
        m_store->carryForwardStandaloneBlocks(day(0), lastCarried.isValid() ? std::optional(key(lastCarried.toInt())) : std::nullopt);

        const QList<StandaloneBlock> all = m_store->fetchAllStandaloneBlocks();
        if (copiedFrom == 99) {
            QCOMPARE(all.size(), before);
            QCOMPARE(log.entries, QStringList());
            return;
        }
        QCOMPARE(all.size(), before + 1);
        // The new copy is listed last. It keeps its source's title but carries today's key.
        QCOMPARE(all.last().title, QString("Day %1").arg(copiedFrom));
        QCOMPARE(all.last().date, key(0));
        QCOMPARE(log.entries, QStringList({"saved StandaloneBlock " + all.last().id}));
    }

    // Copies get new ids but keep title, start, duration and colour. They are dated today and
    // stamped with the time of the carry. Time blocks are not carried.
    void carriedCopiesKeepTheirLooksAndShareOneTime()
    {
        const StandaloneBlock late = m_store->addStandaloneBlock("Late", day(-2), 900, 45, 5);
        const StandaloneBlock early = m_store->addStandaloneBlock("Early", day(-2), 480, 60, 11);
        m_store->addTimeBlock("task-a", day(-2), 60, 30); // time blocks stay behind
        // day(0) is loaded so that the copies show up in the list and its signal fires once.
        test::waitFor(m_store->loadBlocks(day(0)));
        // Moves the clock on, so the copies' stamps differ from the originals' creation time.
        m_clock->advance(3600);
        QSignalSpy changed(m_store.get(), &ScheduleStore::standaloneBlocksChanged);

        m_store->carryForwardStandaloneBlocks(day(0), std::nullopt);

        const QList<StandaloneBlock> copies = m_store->standaloneBlocks();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(copies.size(), 2);
        const double now = m_clock->current().toSecsSinceEpoch();
        // The list holds Early (start 480) before Late (start 900), although Late was added first.
        for (const auto& [copy, original] : {std::pair(copies[0], early), std::pair(copies[1], late)}) {
            QVERIFY(copy.id != original.id);
            QCOMPARE(copy.title, original.title);
            QCOMPARE(copy.startTime, original.startTime);
            QCOMPARE(copy.duration, original.duration);
            QCOMPARE(copy.colorIndex, original.colorIndex);
            QCOMPARE(copy.date, key(0));
            QCOMPARE(copy.createdAt, now);
            QCOMPARE(copy.updatedAt, now);
        }
        QVERIFY(m_store->timeBlocks().isEmpty());
        // The single time-block row is task-a's original; no copy of it was written.
        QCOMPARE(rowCount(m_store->dbPool(), "timeBlock"), 1);

        // Not the loaded day: written, but the lists stay.
        test::waitFor(m_store->loadBlocks(day(5)));
        // Carries into day(1) while day(5) is loaded.
        m_store->carryForwardStandaloneBlocks(day(1), std::nullopt);
        QVERIFY(m_store->standaloneBlocks().isEmpty());
        // Six rows: the two originals, the two copies on day(0) and two more copies on day(1).
        QCOMPARE(rowCount(m_store->dbPool(), "standaloneBlock"), 6);
    }

    void clockIsReadOncePerCarryButOncePerTombstone()
    {
        const TimeBlock first = m_store->addTimeBlock("task-a", day(0), 60, 30);
        const TimeBlock second = m_store->addTimeBlock("task-b", day(0), 30, 30);
        const StandaloneBlock standalone = m_store->addStandaloneBlock("Lunch", day(0), 720, 30, 1);
        m_store->addStandaloneBlock("Early", day(-1), 480, 30, 0);
        m_store->addStandaloneBlock("Late", day(-1), 900, 30, 0);
        // From here on every reading of the clock is one second after the one before, so
        // shared and separate readings tell apart.
        auto readings = std::make_shared<int>(0);
        // Replaces the source of the scoped clock. The shared counter makes each reading one
        // second later than the last.
        platform::Clock::setSource([readings] { return day(0).addSecs(++*readings); });

        // Each tombstone takes its own reading: the first time block, then the second, then the
        // standalone block, so their deletedAt values rise in that order.
        m_store->clearDay(day(0));
        QHash<QString, double> deletedAt;
        for (const store::SyncTombstone& tombstone : m_store->fetchAllTombstones())
            deletedAt.insert(tombstone.id, tombstone.deletedAt);
        QCOMPARE(deletedAt.size(), 3);
        QVERIFY(deletedAt[first.id] < deletedAt[second.id]);
        QVERIFY(deletedAt[second.id] < deletedAt[standalone.id]);

        m_store->carryForwardStandaloneBlocks(day(1), std::nullopt);
        // The two day(-1) originals come first, since the day(0) standalone block was cleared, and
        // the copies follow.
        const QList<StandaloneBlock> copies = m_store->fetchAllStandaloneBlocks().mid(2);
        QCOMPARE(copies.size(), 2);
        // One reading serves the whole carry, so both copies share one createdAt, and their
        // updatedAt equals it.
        QCOMPARE(copies[0].createdAt, copies[1].createdAt);
        QCOMPARE(copies[1].updatedAt, copies[0].createdAt);
    }

    void carryForwardUsesTheSourceDayQueryAsWritten()
    {
        // The query compares day keys as text: a stored key outside the fixed form still
        // takes part in that comparison.
        execute(m_store->dbPool(),
                "INSERT INTO standaloneBlock VALUES ('X', 'Odd', '2026-03-08 late', 60, 30, 0, 1, 1)");
        // As text, the odd key sorts after the given last carried key and before today's key, so
        // its row is the source day.
        m_store->carryForwardStandaloneBlocks(day(0), QString("2026-03-08"));
        const QList<StandaloneBlock> all = m_store->fetchAllStandaloneBlocks();
        // The odd row and its copy.
        QCOMPARE(all.size(), 2);
        QCOMPARE(all.last().title, QString("Odd"));
    }

    void orphanSweepWaitsOutTheGracePeriod()
    {
        // Only task-kept's task stays known. lost and back start with missing tasks.
        const TimeBlock kept = m_store->addTimeBlock("task-kept", day(0), 60, 30);
        const TimeBlock lost = m_store->addTimeBlock("task-lost", day(-3), 60, 30);
        const TimeBlock back = m_store->addTimeBlock("task-back", day(2), 60, 30);
        test::waitFor(m_store->loadBlocks(day(0)));
        NoticeLog log(*m_store);
        QSignalSpy changed(m_store.get(), &ScheduleStore::timeBlocksChanged);
        // The sweep takes its time as a plain number of seconds, separate from the store's clock.
        const double t0 = 1'000'000;

        // The first sweep returns nothing, but it records a candidate, with its first-missing
        // time, for each of the two blocks whose task is missing.
        QCOMPARE(m_store->detectOrphanedTimeBlocks({"task-kept"}, t0, 3600), QList<TimeBlock>());
        QCOMPARE(rowCount(m_store->dbPool(), "timeBlockOrphanCandidate"), 2);

        // The task of one block comes back within the hour: its candidate goes.
        QCOMPARE(m_store->detectOrphanedTimeBlocks({"task-kept", "task-back"}, t0 + 1800, 3600), QList<TimeBlock>());
        QCOMPARE(rowCount(m_store->dbPool(), "timeBlockOrphanCandidate"), 1);
        // At 3599 seconds the grace period has not yet passed. At 3600, in the next call, it has,
        // so the limit counts as reached.
        QCOMPARE(m_store->detectOrphanedTimeBlocks({"task-kept", "task-back"}, t0 + 3599, 3600), QList<TimeBlock>());
        // The first sighting is kept: an hour after it the block is returned.
        QCOMPARE(m_store->detectOrphanedTimeBlocks({"task-kept", "task-back"}, t0 + 3600, 3600), QList<TimeBlock>({lost}));

        // Gone again: a new sighting starts the hour anew.
        QCOMPARE(m_store->detectOrphanedTimeBlocks({"task-kept"}, t0 + 3700, 3600), QList<TimeBlock>({lost}));
        // back was first seen missing again at t0 + 3700. At t0 + 7300, 3600 seconds later, it is
        // returned after lost.
        QCOMPARE(m_store->detectOrphanedTimeBlocks({"task-kept"}, t0 + 7300, 3600), QList<TimeBlock>({lost, back}));

        // The sweep only reports: it sends no notices, fires no signal and deletes no rows.
        QCOMPARE(log.entries, QStringList());
        QCOMPARE(changed.size(), 0);
        QCOMPARE(m_store->fetchAllTimeBlocks().size(), 3);
        Q_UNUSED(kept);
    }

    // A candidate whose block no longer exists is removed on the next sweep and never returned.
    void candidateOfAVanishedBlockIsDropped()
    {
        execute(m_store->dbPool(), "INSERT INTO timeBlockOrphanCandidate VALUES ('GONE', 5)");
        QCOMPARE(m_store->detectOrphanedTimeBlocks({}, 100, 3600), QList<TimeBlock>());
        QCOMPARE(rowCount(m_store->dbPool(), "timeBlockOrphanCandidate"), 0);
    }

    void remoteTimeBlockLandsWhereItsDaySays_data()
    {
        QTest::addColumn<int>("localDay");   // day of the local copy, or 99 for none
        QTest::addColumn<int>("remoteDay");
        QTest::addColumn<bool>("listed");
        QTest::newRow("changed on the loaded day") << 0 << 0 << true;
        QTest::newRow("moved away from the loaded day") << 0 << 1 << false;
        QTest::newRow("new on the loaded day") << 99 << 0 << true;
        QTest::newRow("new on another day") << 99 << 1 << false;
    }

    // Applying a remote block overwrites the stored row, drops the id's tombstone and orphan
    // candidate, and puts the block in the list only when its day is the loaded one. A remote
    // change sends no notices.
    void remoteTimeBlockLandsWhereItsDaySays()
    {
        QFETCH(int, localDay);
        QFETCH(int, remoteDay);
        QFETCH(bool, listed);
        const TimeBlock neighbour = m_store->addTimeBlock("task-n", day(0), 500, 30);
        // The remote version sits at start 480, before the neighbour at 500, so a listed remote
        // block comes first.
        TimeBlock remote{"REMOTE-1", "task-r", key(remoteDay), 480, 45, 3, 10.5, 20.5};
        if (localDay != 99)
            m_store->applyRemoteTimeBlock({"REMOTE-1", "task-r", key(localDay), 900, 30, std::nullopt, 10.5, 11});
        // Seeds a tombstone and an orphan candidate for the id. Applying the remote record must
        // remove both.
        execute(m_store->dbPool(), "INSERT INTO syncTombstone VALUES ('REMOTE-1', 'TimeBlock', 1);"
                                   "INSERT INTO timeBlockOrphanCandidate VALUES ('REMOTE-1', 1)");
        test::waitFor(m_store->loadBlocks(day(0)));
        NoticeLog log(*m_store);

        m_store->applyRemoteTimeBlock(remote);

        QCOMPARE(m_store->fetchTimeBlock("REMOTE-1"), std::optional(remote));
        QVERIFY(!m_store->hasTombstone("REMOTE-1"));
        QCOMPARE(rowCount(m_store->dbPool(), "timeBlockOrphanCandidate"), 0);
        // Sorted by start time, the remote block (480) precedes the neighbour (500).
        QCOMPARE(m_store->timeBlocks(), listed ? QList<TimeBlock>({remote, neighbour}) : QList<TimeBlock>({neighbour}));
        QCOMPARE(log.entries, QStringList());
    }

    void remoteStandaloneBlockReplacesTheListedOne()
    {
        const StandaloneBlock local = m_store->addStandaloneBlock("Mine", day(0), 60, 30, 1);
        const StandaloneBlock other = m_store->addStandaloneBlock("Other", day(0), 120, 30, 1);
        // Deletes the id locally before any row with it exists. The remote record applied later
        // must leave no tombstone behind.
        m_store->deleteStandaloneBlock("REMOTE-2");
        test::waitFor(m_store->loadBlocks(day(0)));
        NoticeLog log(*m_store);
        StandaloneBlock changed = local;
        changed.startTime = 600;
        changed.title = "Theirs";
        m_store->applyRemoteStandaloneBlock(changed);
        m_store->applyRemoteStandaloneBlock({"REMOTE-2", "New", key(0), 30, 30, 2, 1, 1});
        // The list is ordered by start: REMOTE-2 at 30, other at 120, and the changed local block
        // at 600.
        QCOMPARE(ids(m_store->standaloneBlocks()), QStringList({"REMOTE-2", other.id, local.id}));
        QCOMPARE(m_store->fetchStandaloneBlock(local.id), std::optional(changed));
        QVERIFY(!m_store->hasTombstone("REMOTE-2"));
        QCOMPARE(log.entries, QStringList());
    }

    void remoteDeletionRemovesRowAndListEntryWithoutTrace_data()
    {
        QTest::addColumn<bool>("timeBlock");
        QTest::newRow("time block") << true;
        QTest::newRow("standalone block") << false;
    }

    // A remote deletion removes the row and the list entry but writes no tombstone and sends no
    // notice. An unknown id is accepted without error.
    void remoteDeletionRemovesRowAndListEntryWithoutTrace()
    {
        QFETCH(bool, timeBlock);
        const QString id = timeBlock ? m_store->addTimeBlock("task-a", day(3), 60, 30).id
                                     : m_store->addStandaloneBlock("Walk", day(3), 60, 30, 0).id;
        const QString keptID = timeBlock ? m_store->addTimeBlock("task-b", day(3), 90, 30).id
                                         : m_store->addStandaloneBlock("Run", day(3), 90, 30, 0).id;
        execute(m_store->dbPool(), QString("INSERT INTO timeBlockOrphanCandidate VALUES ('%1', 1)").arg(id));
        test::waitFor(m_store->loadBlocks(day(0))); // another day: the list entry goes all the same
        const TimeBlock listedElsewhere = m_store->addTimeBlock("task-c", day(3), 10, 30);
        Q_UNUSED(listedElsewhere);
        NoticeLog log(*m_store);
        QSignalSpy changed(m_store.get(), timeBlock ? &ScheduleStore::timeBlocksChanged : &ScheduleStore::standaloneBlocksChanged);

        timeBlock ? m_store->applyRemoteTimeBlockDeletion(id) : m_store->applyRemoteStandaloneBlockDeletion(id);
        timeBlock ? m_store->applyRemoteTimeBlockDeletion("NO-SUCH") : m_store->applyRemoteStandaloneBlockDeletion("NO-SUCH");

        QVERIFY(!(timeBlock ? m_store->fetchTimeBlock(id).has_value() : m_store->fetchStandaloneBlock(id).has_value()));
        QVERIFY(timeBlock ? m_store->fetchTimeBlock(keptID).has_value() : m_store->fetchStandaloneBlock(keptID).has_value());
        // For a time block its orphan candidate goes too. A standalone deletion leaves the seeded
        // candidate row in place.
        QCOMPARE(rowCount(m_store->dbPool(), "timeBlockOrphanCandidate"), timeBlock ? 0 : 1);
        QCOMPARE(m_store->fetchAllTombstones().size(), 0);
        QCOMPARE(log.entries, QStringList());
        QCOMPARE(changed.size(), 2); // told even when nothing matched
    }

    // No day is loaded here, yet the added block appears in the list. The remote deletion takes it
    // out again.
    void remoteDeletionTakesTheListEntryOfAnyDay()
    {
        const TimeBlock block = m_store->addTimeBlock("task-a", day(3), 60, 30);
        QCOMPARE(m_store->timeBlocks(), QList<TimeBlock>({block}));
        m_store->applyRemoteTimeBlockDeletion(block.id);
        QVERIFY(m_store->timeBlocks().isEmpty());
    }

private:
    std::unique_ptr<TemporaryDataHome> m_home;
    std::unique_ptr<ScopedClock> m_clock;
    std::unique_ptr<ScheduleStore> m_store;
};

QTEST_GUILESS_MAIN(TestScheduleMaintenance)
#include "tst_schedulemaintenance.moc"
