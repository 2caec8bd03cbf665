/*
 * Drives two-device sync scenarios against whatever backend the factory builds: makeSetup creates
 * the backend and two devices that have loaded the same day and started syncing. Each scenario
 * edits one device's store, moves the blocks with send, fetch and sync, then compares both stores.
 * A ScopedClock set to day() governs change times, so the scenarios decide which edit is later by
 * advancing it. Errors from the backend arrive as CloudError, and scenarios that cut the server
 * off require them to be retryable. ZoneFolderBackup saves and restores a zone's folder with cp
 * -a.
 */
#include "SyncScenarios.h"

#include "platform/Clock.h"
#include "platform/cloud/CloudError.h"
#include "sync/ScheduleSyncEngine.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

namespace hourlet::test {

using platform::ScopedClock;
using platform::cloud::CloudError;
using store::StandaloneBlock;
using store::TimeBlock;

namespace {

QStringList timeBlockIDs(const store::ScheduleStore& store)
{
    // Collects the ids of the blocks store.timeBlocks() returns, in its order.
    QStringList ids;
    for (const TimeBlock& block : store.timeBlocks())
        ids.append(block.id);
    return ids;
}

// Replaces the whole file, as a crash in the middle of a write by something else would leave it.
void overwrite(const QString& path, const QByteArray& data)
{
    // QVERIFY and QCOMPARE mark the test failed and return from overwrite. The file must already
    // exist, so a wrong path fails instead of creating a new file.
    QFile file(path);
    QVERIFY(file.exists());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(data), data.size());
}

} // namespace

bool ZoneFolderBackup::backUp(const QString& zoneFolder)
{
    // Each call makes a new temporary folder; the previous backup's folder is removed when its
    // QTemporaryDir is replaced.
    m_backup = std::make_unique<QTemporaryDir>();
    return m_backup->isValid()
        && QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), zoneFolder, m_backup->filePath(QStringLiteral("zone"))}) == 0;
}

bool ZoneFolderBackup::restore(const QString& zoneFolder)
{
    // Without an earlier backUp there is nothing to restore. Otherwise the zone folder is removed
    // first, so cp -a recreates it as copied rather than copying into it.
    return m_backup && QDir(zoneFolder).removeRecursively()
        && QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), m_backup->filePath(QStringLiteral("zone")), zoneFolder}) == 0;
}

SyncScenarios::SyncScenarios(SyncTestBackendFactory backendFactory) : m_backendFactory(std::move(backendFactory))
{
}

QDateTime SyncScenarios::day()
{
    // day() and dayKey() must name the same date; nextDayKey() is the day after, used to move a
    // block off the loaded day.
    return QDateTime(QDate(2026, 3, 10), QTime(8, 0));
}

QString SyncScenarios::dayKey()
{
    return QStringLiteral("2026-03-10");
}

QString SyncScenarios::nextDayKey()
{
    return QStringLiteral("2026-03-11");
}

std::optional<SyncScenarios::Setup> SyncScenarios::makeSetup()
{
    Setup setup;
    setup.backend = m_backendFactory();
    // A factory may return null, and a backend may refuse to make containers, as
    // QuirkDavSyncBackend does when its server did not start; either way no Setup is returned and
    // the scenario stops with QFAIL.
    if (!setup.backend)
        return std::nullopt;
    auto firstContainer = setup.backend->makeContainer(QStringLiteral("first"));
    auto secondContainer = setup.backend->makeContainer(QStringLiteral("second"));
    if (!firstContainer || !secondContainer)
        return std::nullopt;
    setup.first = std::make_unique<SyncTestDevice>(QStringLiteral("first"), firstContainer);
    setup.second = std::make_unique<SyncTestDevice>(QStringLiteral("second"), secondContainer);
    // Both devices load the same day before syncing starts, so blocks sent by one show up in the
    // other's timeBlocks() for that day.
    for (SyncTestDevice* device : {setup.first.get(), setup.second.get()}) {
        device->loadDay(day());
        device->startSync();
    }
    return setup;
}

void SyncScenarios::blocksTravelBetweenDevices()
{
    ScopedClock clock(day());
    auto setup = makeSetup();
    if (!setup)
        QFAIL("The backend could not be set up.");
    SyncTestDevice& first = *setup->first;
    SyncTestDevice& second = *setup->second;

    const TimeBlock block = first.store().addTimeBlock(QStringLiteral("TASK-1"), day(), 540, 60);
    const StandaloneBlock lunch = first.store().addStandaloneBlock(QStringLiteral("Lunch"), day(), 720, 30, 3);
    first.send();
    second.fetch();
    // Whole blocks are compared, so every field the first device stored must survive the round
    // trip.
    QCOMPARE(second.store().timeBlocks(), QList<TimeBlock>{block});
    QCOMPARE(second.store().standaloneBlocks(), QList<StandaloneBlock>{lunch});

    // Moving the clock on gives these edits a later change time than the blocks' creation.
    clock.advance(60);
    TimeBlock moved = block;
    moved.startTime = 600;
    moved.colorIndex = 4;
    first.store().updateTimeBlock(moved);
    first.store().deleteStandaloneBlock(lunch.id);
    first.send();
    second.fetch();
    QCOMPARE(second.store().timeBlocks().size(), 1);
    QCOMPARE(second.store().timeBlocks().first().startTime, 600);
    QCOMPARE(second.store().timeBlocks().first().colorIndex, std::optional<qint64>(4));
    QVERIFY(second.store().standaloneBlocks().isEmpty());
    // Once the deletion has been sent, the first device holds no tombstone for the standalone
    // block.
    QCOMPARE(first.tombstoneIDs(), QStringList());

    // Back the other way, to another day and without its colour.
    clock.advance(60);
    TimeBlock tomorrow = second.store().timeBlocks().first();
    tomorrow.date = nextDayKey();
    tomorrow.colorIndex.reset();
    second.store().updateTimeBlock(tomorrow);
    second.send();
    first.fetch();
    // The block now has another date, so timeBlocks() of the loaded day no longer lists it, while
    // fetchTimeBlock still finds it by id, with the date and the cleared colour from the second
    // device.
    QCOMPARE(timeBlockIDs(first.store()), QStringList());
    const auto onFirst = first.store().fetchTimeBlock(block.id);
    QVERIFY(onFirst.has_value());
    QCOMPARE(onFirst->date, nextDayKey());
    QCOMPARE(onFirst->colorIndex, std::optional<qint64>());
    QCOMPARE(first.allBlockIDs(), second.allBlockIDs());
}

void SyncScenarios::laterChangeWinsConflict()
{
    ScopedClock clock(day());
    auto setup = makeSetup();
    if (!setup)
        QFAIL("The backend could not be set up.");
    SyncTestDevice& first = *setup->first;
    SyncTestDevice& second = *setup->second;

    const TimeBlock block = first.store().addTimeBlock(QStringLiteral("TASK-1"), day(), 540, 60);
    first.send();
    second.fetch();
    QCOMPARE(second.store().timeBlocks().size(), 1);

    // The second device changes the block later but sends last: its version wins on both.
    clock.advance(10);
    TimeBlock earlier = block;
    earlier.startTime = 600;
    first.store().updateTimeBlock(earlier);
    clock.advance(10);
    TimeBlock later = block;
    later.startTime = 660;
    second.store().updateTimeBlock(later);
    // Change times here are +10 for the first device's edit and +20 for the second's. The first
    // sends first, and the second's later change then replaces it on the server.
    first.send();
    second.send();
    first.fetch();
    second.fetch();
    QCOMPARE(first.store().fetchTimeBlock(block.id)->startTime, 660);
    QCOMPARE(second.store().fetchTimeBlock(block.id)->startTime, 660);

    // Now the device that sends last has the older change: it takes the server's version.
    clock.advance(10);
    TimeBlock older = block;
    older.startTime = 700;
    second.store().updateTimeBlock(older);
    clock.advance(10);
    TimeBlock newer = block;
    newer.startTime = 720;
    first.store().updateTimeBlock(newer);
    // Now the second device's edit is at +30 and the first's at +40. The first sends first, so the
    // second's send meets a newer server version and must give way, leaving 720 on both.
    first.send();
    second.send();
    first.fetch();
    second.fetch();
    QCOMPARE(first.store().fetchTimeBlock(block.id)->startTime, 720);
    QCOMPARE(second.store().fetchTimeBlock(block.id)->startTime, 720);
    // timeBlocks() of the loaded day must agree with fetchTimeBlock and not keep a stale copy.
    QCOMPARE(second.store().timeBlocks().first().startTime, 720);
}

void SyncScenarios::equalChangeTimesKeepServerVersion()
{
    ScopedClock clock(day());
    auto setup = makeSetup();
    if (!setup)
        QFAIL("The backend could not be set up.");
    SyncTestDevice& first = *setup->first;
    SyncTestDevice& second = *setup->second;

    const StandaloneBlock block = first.store().addStandaloneBlock(QStringLiteral("Walk"), day(), 540, 30, 1);
    first.send();
    second.fetch();

    // Both edits happen at the same clock time, with no advance between them.
    clock.advance(30);
    StandaloneBlock onFirst = block;
    onFirst.title = QStringLiteral("Walk in the park");
    first.store().updateStandaloneBlock(onFirst);
    StandaloneBlock onSecond = block;
    onSecond.title = QStringLiteral("Walk by the river");
    second.store().updateStandaloneBlock(onSecond);
    // The first device sends first, so its title becomes the server version that the tie keeps.
    first.send();
    second.send();
    first.fetch();
    second.fetch();
    QCOMPARE(first.store().fetchStandaloneBlock(block.id)->title, QStringLiteral("Walk in the park"));
    QCOMPARE(second.store().fetchStandaloneBlock(block.id)->title, QStringLiteral("Walk in the park"));
}

void SyncScenarios::lostZoneIsRecreated()
{
    ScopedClock clock(day());
    auto setup = makeSetup();
    if (!setup)
        QFAIL("The backend could not be set up.");
    SyncTestDevice& first = *setup->first;
    SyncTestDevice& second = *setup->second;

    TimeBlock kept = first.store().addTimeBlock(QStringLiteral("TASK-1"), day(), 540, 60);
    const TimeBlock other = first.store().addTimeBlock(QStringLiteral("TASK-2"), day(), 660, 30);
    first.send();
    second.fetch();
    QCOMPARE(second.allBlockIDs(), first.allBlockIDs());

    // The zone goes away on the server only; the first device still believes it exists.
    setup->backend->deleteZone(sync::ScheduleSyncEngine::scheduleZoneID());
    clock.advance(60);
    kept.duration = 90;
    first.store().updateTimeBlock(kept);
    // The save fails as the zone is gone; the zone is made again and every block queued.
    first.send();
    // After the failed save, both blocks, kept and other, must be queued for the new zone;
    // waitUntil polls until the pending count is 2.
    QVERIFY(SyncTestDevice::waitUntil([&first] {
        return first.engine()->syncEngine().state().pendingRecordZoneChanges().size() == 2;
    }));
    // This second send carries the queued blocks, including kept's longer duration.
    first.send();
    second.fetch();
    QCOMPARE(second.store().fetchTimeBlock(kept.id)->duration, 90);
    QVERIFY(second.store().fetchTimeBlock(other.id).has_value());
    QCOMPARE(second.allBlockIDs(), first.allBlockIDs());
}

void SyncScenarios::unreachableServerLosesNothing()
{
    ScopedClock clock(day());
    auto setup = makeSetup();
    if (!setup)
        QFAIL("The backend could not be set up.");
    SyncTestDevice& first = *setup->first;
    SyncTestDevice& second = *setup->second;

    const TimeBlock gone = first.store().addTimeBlock(QStringLiteral("TASK-1"), day(), 540, 60);
    first.send();
    second.fetch();

    // From here every request fails the way the backend's setReachable arranges:
    // QuirkDavSyncBackend drops every connection, and SimulatedSyncBackend answers every request
    // with networkUnavailable.
    setup->backend->setReachable(false);
    first.store().addTimeBlock(QStringLiteral("TASK-2"), day(), 600, 60);
    first.store().addStandaloneBlock(QStringLiteral("Call"), day(), 700, 15, 2);
    first.store().deleteTimeBlock(gone.id);
    // failed is set only when the error is retryable, so an error that is final also fails the
    // test, and so does a send that does not throw.
    bool failed = false;
    try {
        first.send();
    } catch (const CloudError& error) {
        failed = error.isRetryable();
    }
    QVERIFY(failed);
    // The deletion of gone is still waiting to be sent as a tombstone.
    QCOMPARE(first.tombstoneIDs(), QStringList{gone.id});

    setup->backend->setReachable(true);
    first.send();
    second.fetch();
    QCOMPARE(second.allBlockIDs(), first.allBlockIDs());
    QCOMPARE(second.store().timeBlocks().size(), 1);
    QCOMPARE(second.store().standaloneBlocks().size(), 1);
    // After a successful send the tombstone is gone; the second device has TASK-2 and Call but not
    // gone.
    QCOMPARE(first.tombstoneIDs(), QStringList());
}

void SyncScenarios::addComebackRows()
{
    // Adds one row per Comeback case, in the column that the data-driven test reads its argument
    // from.
    QTest::addColumn<Comeback>("comeback");
    QTest::newRow("first fetch fails") << Comeback::firstFetchFails;
    QTest::newRow("state file lost") << Comeback::stateFileLost;
    QTest::newRow("state file corrupt") << Comeback::stateFileCorrupt;
    QTest::newRow("record cache lost") << Comeback::recordCacheLost;
    QTest::newRow("both files lost") << Comeback::bothFilesLost;
    QTest::newRow("both files corrupt") << Comeback::bothFilesCorrupt;
    QTest::newRow("files kept") << Comeback::bothFilesKept;
}

void SyncScenarios::addNewestDeletedRows()
{
    QTest::addColumn<bool>("newestDeleted");
    QTest::newRow("newest block kept") << false;
    QTest::newRow("newest block deleted") << true;
}

void SyncScenarios::addZoneLossRows()
{
    QTest::addColumn<bool>("stateFileLost");
    QTest::newRow("state file kept") << false;
    QTest::newRow("state file lost") << true;
}

void SyncScenarios::deletedBlocksStayDeleted(Comeback comeback)
{
    ScopedClock clock(day());
    auto setup = makeSetup();
    if (!setup)
        QFAIL("The backend could not be set up.");
    SyncTestDevice& first = *setup->first;
    SyncTestDevice& second = *setup->second;

    QStringList deleted;
    // Makes eight blocks, each 30 long, starting at 480 + i * 30, so 480, 510, up to 690. The
    // first five, i = 0 to 4, are the ones deleted later.
    for (int i = 0; i < 8; ++i) {
        const TimeBlock block = first.store().addTimeBlock(QStringLiteral("TASK-%1").arg(i), day(), 480 + i * 30, 30);
        if (i < 5)
            deleted.append(block.id);
    }
    first.sync();
    second.sync();
    QCOMPARE(second.allBlockIDs(), first.allBlockIDs());
    // The second device stops with all eight blocks, so it misses the deletions below.
    second.stopSync();

    clock.advance(60);
    for (const QString& id : std::as_const(deleted))
        first.store().deleteTimeBlock(id);
    first.sync();
    // 8 were made and 5 deleted, so 3 remain on the first device.
    QCOMPARE(first.allBlockIDs().size(), 3);

    // Damages the second device's state file, its record cache or both while it is stopped, or
    // leaves them alone, as the row asks.
    switch (comeback) {
    case Comeback::stateFileLost:
        QVERIFY(QFile::remove(second.statePath()));
        break;
    case Comeback::stateFileCorrupt:
        overwrite(second.statePath(), "{\"format\": broken");
        break;
    case Comeback::recordCacheLost:
        QVERIFY(QFile::remove(second.recordCachePath()));
        break;
    case Comeback::bothFilesLost:
        QVERIFY(QFile::remove(second.statePath()));
        QVERIFY(QFile::remove(second.recordCachePath()));
        break;
    case Comeback::bothFilesCorrupt:
        overwrite(second.statePath(), "{\"format\": broken");
        // 512 bytes of a single repeated byte replace the record cache.
        overwrite(second.recordCachePath(), QByteArray(512, '\x5a'));
        break;
    case Comeback::firstFetchFails:
    case Comeback::bothFilesKept:
        break;
    }
    clock.advance(60);
    // This block is made while the second device is stopped, and it must reach the first device in
    // every row.
    const TimeBlock madeMeanwhile = second.store().addTimeBlock(QStringLiteral("TASK-NEW"), day(), 1000, 30);
    // In this row the first attempt after restarting must fail with a retryable error before the
    // server comes back.
    if (comeback == Comeback::firstFetchFails) {
        setup->backend->setReachable(false);
        second.startSync();
        bool failed = false;
        try {
            second.send();
        } catch (const CloudError& error) {
            failed = error.isRetryable();
        }
        QVERIFY(failed);
        setup->backend->setReachable(true);
    } else {
        second.startSync();
    }
    // The user moves a block deleted elsewhere before this run has heard from the server.
    clock.advance(60);
    // deleted.first() was removed on the first device, but the second device still has it; editing
    // it later must not bring it back.
    TimeBlock moved = *second.store().fetchTimeBlock(deleted.first());
    moved.startTime += 15;
    second.store().updateTimeBlock(moved);
    // Three rounds: the second device sends its edit and new block, the first picks them up, and
    // the second fetches the result.
    second.sync();
    first.sync();
    second.sync();

    for (const QString& id : std::as_const(deleted)) {
        QVERIFY2(!first.store().fetchTimeBlock(id), qPrintable(id));
        QVERIFY2(!second.store().fetchTimeBlock(id), qPrintable(id));
    }
    QVERIFY(first.store().fetchTimeBlock(madeMeanwhile.id).has_value());
    QCOMPARE(second.allBlockIDs(), first.allBlockIDs());
    // The 3 blocks left on the first device plus madeMeanwhile make 4.
    QCOMPARE(first.allBlockIDs().size(), 4);
}

void SyncScenarios::zoneLostWhileStoppedIsMadeAgain(bool stateFileLost)
{
    ScopedClock clock(day());
    auto setup = makeSetup();
    if (!setup)
        QFAIL("The backend could not be set up.");
    SyncTestDevice& first = *setup->first;
    SyncTestDevice& second = *setup->second;
    for (int i = 0; i < 3; ++i)
        first.store().addTimeBlock(QStringLiteral("TASK-%1").arg(i), day(), 480 + i * 30, 30);
    first.sync();
    second.sync();
    clock.advance(60);
    second.fetch();
    second.stopSync();
    const QStringList all = first.allBlockIDs();
    QCOMPARE(second.allBlockIDs(), all);

    // The zone disappears while the second device is stopped; with stateFileLost the device also
    // loses its state file.
    setup->backend->deleteZone(sync::ScheduleSyncEngine::scheduleZoneID());
    if (stateFileLost)
        QVERIFY(QFile::remove(second.statePath()));
    clock.advance(60);
    // On restart the second device must find the zone gone and make it again with all three
    // blocks, which the first device then accepts.
    second.startSync();
    second.sync();
    first.sync();
    second.sync();
    QCOMPARE(second.allBlockIDs(), all);
    QCOMPARE(first.allBlockIDs(), all);
}

void SyncScenarios::uploadSinceLastFetchStaysDeletedWithoutRecordCache()
{
    ScopedClock clock(day());
    auto setup = makeSetup();
    if (!setup)
        QFAIL("The backend could not be set up.");
    SyncTestDevice& first = *setup->first;
    SyncTestDevice& second = *setup->second;
    const TimeBlock kept = first.store().addTimeBlock(QStringLiteral("TASK-1"), day(), 480, 30);
    first.sync();
    second.sync();

    clock.advance(60);
    // This block is sent, then the second device stops before fetching again.
    const TimeBlock uploaded = second.store().addTimeBlock(QStringLiteral("TASK-2"), day(), 600, 30);
    second.send();
    second.stopSync();
    first.sync();
    QVERIFY(first.store().fetchTimeBlock(uploaded.id).has_value());
    first.store().deleteTimeBlock(uploaded.id);
    first.sync();

    // Without the record cache, the second device still holds TASK-2 locally after the first
    // deleted it on the server, and the test requires that the block is not uploaded again.
    QVERIFY(QFile::remove(second.recordCachePath()));
    clock.advance(60);
    second.startSync();
    second.sync();
    first.sync();
    second.sync();
    QCOMPARE(first.allBlockIDs(), QStringList{kept.id});
    QCOMPARE(second.allBlockIDs(), QStringList{kept.id});
}

void SyncScenarios::zoneMadeAgainElsewhereLosesNothing()
{
    ScopedClock clock(day());
    auto setup = makeSetup();
    if (!setup)
        QFAIL("The backend could not be set up.");
    SyncTestDevice& first = *setup->first;
    SyncTestDevice& second = *setup->second;
    const TimeBlock shared = first.store().addTimeBlock(QStringLiteral("TASK-1"), day(), 480, 30);
    first.sync();
    second.sync();
    second.stopSync();

    clock.advance(60);
    const TimeBlock onlyFirst = first.store().addTimeBlock(QStringLiteral("TASK-Q"), day(), 600, 30);
    first.sync();
    // The zone goes away after the first device sent onlyFirst; the second device, stopped since,
    // never saw that block.
    setup->backend->deleteZone(sync::ScheduleSyncEngine::scheduleZoneID());
    clock.advance(60);
    // No zone: the second device makes one and sends its blocks into it.
    second.startSync();
    second.sync();

    // The first device must keep onlyFirst after fetching the zone that the second device made
    // without it.
    first.fetch();
    QVERIFY(first.store().fetchTimeBlock(onlyFirst.id).has_value());
    // These rounds send onlyFirst into the new zone and bring it to the second device.
    first.sync();
    second.sync();
    // allBlockIDs is compared with a sorted list, so the expected ids are sorted too.
    QStringList both{shared.id, onlyFirst.id};
    both.sort();
    QCOMPARE(first.allBlockIDs(), both);
    QCOMPARE(second.allBlockIDs(), both);
}

void SyncScenarios::zoneRestoredFromBackupLosesNothing()
{
    ScopedClock clock(day());
    auto setup = makeSetup();
    if (!setup)
        QFAIL("The backend could not be set up.");
    SyncTestDevice& first = *setup->first;
    SyncTestDevice& second = *setup->second;
    const platform::cloud::ZoneID zone = sync::ScheduleSyncEngine::scheduleZoneID();
    // A server that tags a file changed within the last second weakly (Apache's MTime Size)
    // makes some saves wait a round, and says so as a failure that passes; nothing deleted
    // comes back by waiting, so further rounds hide no loss.
    auto syncRound = [](SyncTestDevice& device) {
        try {
            device.sync();
        } catch (const CloudError& error) {
            // Any error that is not retryable fails the test with its log text; retryable ones let
            // the round count as done.
            QVERIFY2(error.isRetryable(), qPrintable(error.logText()));
        }
    };
    QStringList expected;
    // Makes ten blocks starting at 300 + 30 * i, so 300 up to 570.
    for (int i = 0; i < 10; ++i)
        expected << first.store().addTimeBlock(QStringLiteral("TASK-%1").arg(i), day(), 300 + 30 * i, 30).id;
    expected.sort();
    syncRound(first);
    syncRound(second);
    // Runs up to four more rounds, each after waiting 1100 ms so files are more than a second old,
    // and stops once both devices hold all ten.
    for (int round = 0; round < 4 && (first.allBlockIDs() != expected || second.allBlockIDs() != expected); ++round) {
        QTest::qWait(1100);
        syncRound(first);
        syncRound(second);
    }
    QCOMPARE(second.allBlockIDs(), expected);
    // The backup is taken while the server holds all ten blocks.
    QVERIFY(setup->backend->backUpZone(zone));

    second.stopSync();
    clock.advance(60);
    // offline exists only on the stopped second device; madeAfterBackup reaches the server and is
    // then wiped by the restore.
    const TimeBlock offline = second.store().addTimeBlock(QStringLiteral("TASK-R"), day(), 900, 30);
    const TimeBlock madeAfterBackup = first.store().addTimeBlock(QStringLiteral("TASK-Q"), day(), 960, 30);
    syncRound(first);
    // The zone goes back to its ten-block state, which removes madeAfterBackup from the server
    // while the first device still has it.
    QVERIFY(setup->backend->restoreZone(zone));
    clock.advance(60);
    second.startSync();
    syncRound(first);
    syncRound(second);
    syncRound(first);
    // Twelve are expected now: the ten, the offline block and the one made after the backup.
    expected << offline.id << madeAfterBackup.id;
    expected.sort();
    for (int round = 0; round < 4 && (first.allBlockIDs() != expected || second.allBlockIDs() != expected); ++round) {
        QTest::qWait(1100);
        syncRound(second);
        syncRound(first);
    }
    QCOMPARE(first.allBlockIDs(), expected);
    QCOMPARE(second.allBlockIDs(), expected);
    // And the server has them all: a device that starts afresh receives every one.
    SyncTestDevice third(QStringLiteral("third"), setup->backend->makeContainer(QStringLiteral("third")));
    third.loadDay(day());
    third.startSync();
    syncRound(third);
    QCOMPARE(third.allBlockIDs(), expected);
}

void SyncScenarios::blockMadeAfterClockFixStaysWithoutStateFiles(bool newestDeleted)
{
    ScopedClock clock(day());
    auto setup = makeSetup();
    if (!setup)
        QFAIL("The backend could not be set up.");
    SyncTestDevice& first = *setup->first;
    SyncTestDevice& second = *setup->second;
    const TimeBlock shared = first.store().addTimeBlock(QStringLiteral("TASK-1"), day(), 480, 30);
    first.sync();
    second.sync();
    // Only in the newestDeleted rows: a block made and sent by the second device after the shared
    // one.
    std::optional<TimeBlock> newest;
    if (newestDeleted) {
        newest = second.store().addTimeBlock(QStringLiteral("TASK-N"), day(), 540, 30);
        second.sync();
    }

    // The fetch below happens at +600.
    clock.advance(600);
    second.fetch();
    // The newest row goes after the fetch; its deletion waits with the offline block.
    if (newest)
        second.store().deleteTimeBlock(newest->id);
    second.stopSync();
    // The clock steps back to +60, earlier than the fetch at +600, so offline gets a change time
    // before the last fetch.
    clock.advance(-540);
    const TimeBlock offline = second.store().addTimeBlock(QStringLiteral("TASK-W"), day(), 600, 30);
    // The clock then goes to +1260 before the restart, and both state files are removed, so the
    // device keeps no record of its last fetch.
    clock.advance(1200);
    QVERIFY(QFile::remove(second.statePath()));
    QVERIFY(QFile::remove(second.recordCachePath()));
    second.startSync();
    second.sync();
    first.sync();

    // The block made at the earlier clock time must still be uploaded and kept on both devices.
    QVERIFY(second.store().fetchTimeBlock(offline.id).has_value());
    QVERIFY(first.store().fetchTimeBlock(offline.id).has_value());
    QCOMPARE(first.allBlockIDs(), second.allBlockIDs());
    // A deletion that was waiting in the store must still reach the first device.
    if (newest)
        QVERIFY(!first.store().fetchTimeBlock(newest->id).has_value());
}

} // namespace hourlet::test
