#pragma once

#include "SyncTestBackend.h"
#include "SyncTestDevice.h"

#include <QDateTime>

#include <memory>

namespace hourlet::test {

// The two-device sync scenarios, written once and run against every backend: each makes a
// fresh backend from the factory, two devices (two stores in two temporary folders) on it, and
// checks what the user would see. Failures are reported through QTest; a backend that cannot
// be set up fails.
class SyncScenarios {
public:
    explicit SyncScenarios(SyncTestBackendFactory backendFactory);

    // A block made on one device appears on the other's loaded day; moves (in the day and to
    // another day) and deletions travel; no tombstone stays once the server has the deletion.
    void blocksTravelBetweenDevices();
    // Both devices change one block: the later change wins on both, whichever is sent first.
    void laterChangeWinsConflict();
    // Both devices change one block at the same moment: the version that reached the server
    // first is kept by both.
    void equalChangeTimesKeepServerVersion();
    // The zone vanished from the server: the next send recreates it and sends every block
    // again, and the other device receives them.
    void lostZoneIsRecreated();
    // The server goes away in the middle of the work and comes back: nothing is lost.
    void unreachableServerLosesNothing();

    // How the second device comes back after it was stopped in step with the first.
    enum class Comeback {
        firstFetchFails,
        stateFileLost,
        stateFileCorrupt,
        recordCacheLost,
        bothFilesLost,
        bothFilesCorrupt,
        bothFilesKept
    };
    // Blocks deleted on one device while the other was stopped stay deleted everywhere when
    // it comes back, however it comes back; a block it made meanwhile still travels.
    void deletedBlocksStayDeleted(Comeback comeback);
    // A block uploaded after the device's last fetch and then deleted on the other device stays
    // deleted when the device comes back without its record cache.
    void uploadSinceLastFetchStaysDeletedWithoutRecordCache();
    // The server lost the zone while the second device was stopped; the device makes it anew
    // at its start, before its first fetch, and every block goes up again rather than passing
    // for deleted elsewhere, whether its state file is kept or lost.
    void zoneLostWhileStoppedIsMadeAgain(bool stateFileLost);
    // The zone is deleted on the server while the second device is stopped; it comes back,
    // finds none and makes it anew with its blocks. The first device, which made a block since,
    // keeps that block and sends it again: the zone it knew is gone, not the block.
    void zoneMadeAgainElsewhereLosesNothing();
    // The zone's folder is copied as a backup; the first device makes a block and sends it,
    // the second makes one while stopped; the copy is put back in place of the folder. Neither
    // block is lost on any device, nor any of the ten blocks from before the backup.
    void zoneRestoredFromBackupLosesNothing();
    // The second device fetched with its clock ten minutes ahead; the clock was put right, a
    // block was made offline and both state files were lost. The block still travels, also
    // when the newest block there before it was deleted (the new row may not take its number).
    void blockMadeAfterClockFixStaysWithoutStateFiles(bool newestDeleted);
    // Adds the rows of the comebacks to a _data function.
    static void addComebackRows();
    // The rows of zoneLostWhileStoppedIsMadeAgain: the state file kept, or lost.
    static void addZoneLossRows();
    // The rows of blockMadeAfterClockFixStaysWithoutStateFiles: the newest block kept, or deleted.
    static void addNewestDeletedRows();

    // The day every scenario works on, and the day after it.
    static QDateTime day();
    static QString dayKey();
    static QString nextDayKey();

private:
    struct Setup {
        std::unique_ptr<SyncTestBackend> backend;
        std::unique_ptr<SyncTestDevice> first;
        std::unique_ptr<SyncTestDevice> second;
    };
    // Both devices with sync started and the scenario's day loaded; none when the backend
    // cannot be set up.
    std::optional<Setup> makeSetup();

    SyncTestBackendFactory m_backendFactory;
};

} // namespace hourlet::test

Q_DECLARE_METATYPE(hourlet::test::SyncScenarios::Comeback)
