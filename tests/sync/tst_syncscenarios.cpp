/*
 * Runs the shared two-device scenarios of SyncScenarios on the in-process simulated server. Each
 * test slot forwards to the scenario method of the same name. Each data slot takes its rows from a
 * static helper of SyncScenarios, and the matching test slot reads that column and passes it on.
 */
#include "SimulatedSyncBackend.h"
#include "SyncScenarios.h"

#include <QTest>

using namespace hourlet::test;

// The two-device scenarios on the in-process simulated server.
class TestSyncScenarios : public QObject {
    Q_OBJECT

private:
    // The scenarios object receives a factory, and each call to it makes a new simulated backend.
    SyncScenarios scenarios{[] { return std::make_unique<SimulatedSyncBackend>(); }};

private slots:
    void blocksTravelBetweenDevices() { scenarios.blocksTravelBetweenDevices(); }
    void laterChangeWinsConflict() { scenarios.laterChangeWinsConflict(); }
    void equalChangeTimesKeepServerVersion() { scenarios.equalChangeTimesKeepServerVersion(); }
    void lostZoneIsRecreated() { scenarios.lostZoneIsRecreated(); }
    void unreachableServerLosesNothing() { scenarios.unreachableServerLosesNothing(); }
    void uploadSinceLastFetchStaysDeletedWithoutRecordCache() { scenarios.uploadSinceLastFetchStaysDeletedWithoutRecordCache(); }
    void zoneMadeAgainElsewhereLosesNothing() { scenarios.zoneMadeAgainElsewhereLosesNothing(); }
    // The rows give the newestDeleted column read by the slot below.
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
    void deletedBlocksStayDeleted_data() { SyncScenarios::addComebackRows(); }
    void deletedBlocksStayDeleted()
    {
        QFETCH(SyncScenarios::Comeback, comeback);
        scenarios.deletedBlocksStayDeleted(comeback);
    }
};

QTEST_GUILESS_MAIN(TestSyncScenarios)
#include "tst_syncscenarios.moc"
