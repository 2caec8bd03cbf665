// Several devices on the simulated server doing random adds, moves, deletions, going offline
// and coming back, losing a state file, with requests failing and answers lost on the way; in
// some runs the zone is deleted on the server once, and the next device to start makes it
// again. After everything has settled, every device holds the same blocks, no block deleted
// anywhere has come back (after a zone loss, blocks deleted before it may: each device sends
// what it has again), and every block holds its latest edit. Every tenth seed runs over the WebDAV backend
// against the scripted server instead, which tells changes by a sync-collection REPORT, a
// getctag, a folder ETag or not at all, in turn. Each seed replays exactly; a failing seed prints
// itself. HOURLET_SYNC_SEEDS sets how many seeds run (default 300, stopping early after 25 s on a
// busy machine), HOURLET_SYNC_FIRST_SEED the first of them (default 1), so that the seeds can be
// shared among several runs side by side; HOURLET_SYNC_SEED=<n> runs just one.

#include "QuirkDavSyncBackend.h"
#include "SimulatedSyncBackend.h"
#include "SyncScenarios.h"
#include "SyncTestDevice.h"

#include "platform/Clock.h"
#include "platform/cloud/SimulatedCloudServer.h"
#include "sync/ScheduleSyncEngine.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

using namespace hourlet;
using namespace hourlet::test;
using namespace hourlet::platform::cloud;
using platform::ScopedClock;
using store::TimeBlock;

namespace {

constexpr int deviceCount = 3;
constexpr int stepCount = 60;

QList<TimeBlock> sortedBlocks(const SyncTestDevice& device)
{
    QList<TimeBlock> blocks = device.store().fetchAllTimeBlocks();
    std::sort(blocks.begin(), blocks.end(), [](const TimeBlock& a, const TimeBlock& b) { return a.id < b.id; });
    return blocks;
}

// The server of one run, with faults injected from a random source of their own: about one
// request in ten fails before it is carried out, one in ten is carried out and its answer lost.
class SimulationServer {
public:
    explicit SimulationServer(quint32 seed)
    {
        if (seed % 10 != 0) {
            m_simulated = std::make_unique<SimulatedSyncBackend>();
            return;
        }
        m_dav = std::make_unique<QuirkDavSyncBackend>();
        using Quirks = QuirkDavServer::Quirks;
        Quirks& quirks = m_dav->server().quirks;
        switch (seed / 10 % 4) {
        case 0: break;
        case 1: quirks.syncCollection = true; break;
        case 2: quirks.ctag = true; break;
        case 3: quirks.folderEtag = Quirks::FolderEtag::followsMembers; break;
        }
    }

    SyncTestBackend& backend() { return m_simulated ? static_cast<SyncTestBackend&>(*m_simulated) : *m_dav; }

    void injectFaults(quint32 faultSeed)
    {
        auto faults = std::make_shared<QRandomGenerator>(faultSeed);
        if (m_simulated) {
            m_simulated->server()->setFailureInjector([faults](SimulatedCloudServer::Request, const QString&)
                                                          -> std::optional<SimulatedCloudServer::InjectedFailure> {
                const int roll = faults->bounded(10);
                if (roll >= 3)
                    return std::nullopt;
                return SimulatedCloudServer::InjectedFailure{
                    CloudError(CloudError::Code::networkFailure, QStringLiteral("lost")), roll == 0};
            });
            return;
        }
        m_dav->server().faults = [faults](const QByteArray&, const QString&) {
            switch (faults->bounded(20)) {
            case 0: return QuirkDavServer::Fault::answerLost;
            case 1: return QuirkDavServer::Fault::dropped;
            case 2: return QuirkDavServer::Fault::unavailable;
            default: return QuirkDavServer::Fault::none;
            }
        };
    }

    void stopFaults()
    {
        if (m_simulated)
            m_simulated->server()->setFailureInjector({});
        else
            m_dav->server().faults = {};
    }

private:
    std::unique_ptr<SimulatedSyncBackend> m_simulated;
    std::unique_ptr<QuirkDavSyncBackend> m_dav;
};

// One run of the simulation; gives what went wrong, or an empty text.
QString simulate(quint32 seed)
{
    QRandomGenerator random(seed);
    ScopedClock clock(SyncScenarios::day());
    SimulationServer server(seed);
    SyncTestBackend& backend = server.backend();
    std::vector<std::unique_ptr<SyncTestDevice>> devices;
    for (int i = 0; i < deviceCount; ++i) {
        const QString name = QStringLiteral("device-%1").arg(i);
        devices.push_back(std::make_unique<SyncTestDevice>(name, backend.makeContainer(name)));
        devices.back()->startSync();
    }
    QSet<QString> deleted;
    QHash<QString, TimeBlock> latest;  // the last edit saved of each block that is not deleted
    bool faulty = false;
    // One run in eight loses the zone once, at a step of its own; drawn apart from the other
    // choices so that the runs without stay as they were.
    QRandomGenerator zoneLossDraw(seed ^ 0x9e3779b9u);
    const int zoneLossStep = zoneLossDraw.bounded(8) == 0 ? zoneLossDraw.bounded(stepCount) : -1;
    bool zoneLost = false;

    auto pickBlock = [&](SyncTestDevice& device) -> std::optional<TimeBlock> {
        const QList<TimeBlock> blocks = device.store().fetchAllTimeBlocks();
        if (blocks.isEmpty())
            return std::nullopt;
        return blocks.at(random.bounded(int(blocks.size())));
    };
    auto quietly = [](const std::function<void()>& operation) {
        try {
            operation();
        } catch (const std::exception&) {
        }
    };

    // A seed replayed alone tells its steps among the sync's log lines.
    const bool tracing = qEnvironmentVariableIsSet("HOURLET_SYNC_SEED");
    auto trace = [tracing](int step, const SyncTestDevice& device, const QString& what) {
        if (tracing)
            qInfo().noquote() << QStringLiteral("step %1, %2: %3").arg(step).arg(device.name(), what);
    };
    for (int step = 0; step < stepCount; ++step) {
        clock.advance(1);
        if (step == zoneLossStep) {
            backend.deleteZone(sync::ScheduleSyncEngine::scheduleZoneID());
            zoneLost = true;
            if (tracing)
                qInfo("step %d: the zone is deleted on the server", step);
        }
        SyncTestDevice& device = *devices.at(random.bounded(deviceCount));
        switch (random.bounded(10)) {
        case 0:
        case 1: {
            const TimeBlock block = device.store().addTimeBlock(QStringLiteral("TASK-%1").arg(step), SyncScenarios::day(),
                                                                random.bounded(24) * 60, 30);
            latest.insert(block.id, block);
            trace(step, device, QStringLiteral("adds ") + block.id);
            break;
        }
        case 2:
        case 3:
            if (auto block = pickBlock(device)) {
                block->startTime = random.bounded(24) * 60;
                block->duration = 15 * (1 + random.bounded(8));
                device.store().updateTimeBlock(*block);
                trace(step, device, QStringLiteral("moves ") + block->id);
                if (const auto saved = device.store().fetchTimeBlock(block->id); saved && !deleted.contains(block->id))
                    latest.insert(block->id, *saved);
            }
            break;
        case 4:
            if (const auto block = pickBlock(device)) {
                device.store().deleteTimeBlock(block->id);
                trace(step, device, QStringLiteral("deletes ") + block->id);
                deleted.insert(block->id);
                latest.remove(block->id);
            }
            break;
        case 5:
            trace(step, device, QStringLiteral("sends"));
            quietly([&] { device.send(); });
            break;
        case 6:
            trace(step, device, QStringLiteral("fetches"));
            quietly([&] { device.fetch(); });
            break;
        case 7:
            if (device.engine()) {
                device.stopSync();
                // Now and then a state file, or both, is lost while the device is off, changes
                // still pending or not.
                const int loss = random.bounded(6);
                if (loss == 0 || loss == 2)
                    QFile::remove(device.statePath());
                if (loss == 1 || loss == 2)
                    QFile::remove(device.recordCachePath());
                trace(step, device, QStringLiteral("stops%1%2").arg(loss == 0 || loss == 2 ? QStringLiteral(", state file lost") : QString(),
                                                              loss == 1 || loss == 2 ? QStringLiteral(", record cache lost") : QString()));
            } else {
                trace(step, device, QStringLiteral("starts"));
                device.startSync();
            }
            break;
        case 8:
            if (!device.engine()) {
                trace(step, device, QStringLiteral("starts"));
                device.startSync();
            }
            break;
        case 9: {
            faulty = !faulty;
            if (tracing)
                qInfo("step %d: the server %s", step, faulty ? "starts failing" : "works again");
            if (!faulty) {
                server.stopFaults();
                break;
            }
            server.injectFaults(random.generate());
            break;
        }
        }
    }

    // Quiescence: the server works, every device runs and syncs a few times round.
    if (tracing)
        qInfo("Every device syncs");
    server.stopFaults();
    for (auto& device : devices) {
        if (!device->engine())
            device->startSync();
    }
    for (int round = 0; round < 3; ++round) {
        for (auto& device : devices) {
            try {
                device->sync();
            } catch (const std::exception& error) {
                return QStringLiteral("a sync failed after the faults stopped: %1").arg(QString::fromUtf8(error.what()));
            }
        }
    }

    const QList<TimeBlock> reference = sortedBlocks(*devices.front());
    for (auto& device : devices) {
        const QList<TimeBlock> blocks = sortedBlocks(*device);
        if (blocks != reference)
            return QStringLiteral("%1 holds %2 blocks, %3 holds %4").arg(device->name()).arg(blocks.size())
                .arg(devices.front()->name()).arg(reference.size());
        if (!device->tombstoneIDs().isEmpty())
            return QStringLiteral("%1 keeps tombstones").arg(device->name());
    }
    qsizetype returned = 0;
    for (const TimeBlock& block : reference) {
        if (deleted.contains(block.id) && zoneLost) {
            ++returned;
            continue;
        }
        if (deleted.contains(block.id))
            return QStringLiteral("the deleted block %1 came back").arg(block.id);
        if (latest.value(block.id) != block)
            return QStringLiteral("block %1 does not hold its latest edit").arg(block.id);
    }
    if (reference.size() - returned != latest.size())
        return QStringLiteral("%1 blocks survive, %2 expected").arg(reference.size() - returned).arg(latest.size());
    return {};
}

} // namespace

class TestSyncSimulation : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Thousands of expected failures would drown the output; a single seed replayed shows
        // its log.
        if (!qEnvironmentVariableIsSet("HOURLET_SYNC_SEED"))
            QLoggingCategory::setFilterRules(QStringLiteral("com.dayslab.DayslabForThings3.sync=false"));
    }

    void randomDevicesConverge()
    {
        const int seeds = qEnvironmentVariableIsSet("HOURLET_SYNC_SEEDS") ? qEnvironmentVariableIntValue("HOURLET_SYNC_SEEDS") : 300;
        // The time bound holds only for the default run, which keeps within the half minute the
        // whole suite takes at four jobs; a count asked for runs in full.
        const qint64 budgetMs = qEnvironmentVariableIsSet("HOURLET_SYNC_SEEDS") ? -1 : 25000;
        const int first = qEnvironmentVariableIsSet("HOURLET_SYNC_FIRST_SEED") ? qEnvironmentVariableIntValue("HOURLET_SYNC_FIRST_SEED") : 1;
        QList<quint32> chosen;
        if (qEnvironmentVariableIsSet("HOURLET_SYNC_SEED"))
            chosen.append(quint32(qEnvironmentVariableIntValue("HOURLET_SYNC_SEED")));
        else
            for (int seed = first; seed < first + seeds; ++seed)
                chosen.append(quint32(seed));
        QElapsedTimer elapsed;
        elapsed.start();
        qsizetype ran = 0;
        // Every seed runs, so that a long run by hand tells all the seeds that fail.
        QStringList failures;
        for (const quint32 seed : std::as_const(chosen)) {
            if (budgetMs > 0 && elapsed.elapsed() > budgetMs)
                break;
            ++ran;
            const QString failure = simulate(seed);
            if (!failure.isEmpty())
                failures.append(QStringLiteral("seed %1 (replay: HOURLET_SYNC_SEED=%1): %2").arg(seed).arg(failure));
        }
        qInfo("%lld seeds from %u in %lld ms", qlonglong(ran), chosen.isEmpty() ? 0u : chosen.first(),
              qlonglong(elapsed.elapsed()));
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    }

    // Seeds that once failed, each for a way of its own to lose a block or bring one back.
    void seedsThatOnceFailed_data()
    {
        QTest::addColumn<quint32>("seed");
        // A fetch mark whose rows left out blocks received from the server (rows taken before
        // the fetch brought them, or lowered below a block still waiting for its upload) made
        // those blocks pass for new once both state files were lost, so a block deleted
        // elsewhere meanwhile was uploaded again.
        QTest::newRow("10763: received block taken for new after both files lost") << quint32(10763);
        QTest::newRow("20203: received block taken for new after both files lost") << quint32(20203);
        // A device that lost its state file did not know the zone any more when it found none
        // on the server, so nothing reported the zone lost: its blocks from before the last
        // fetch its database remembered passed for deleted elsewhere at its next send.
        QTest::newRow("20498: zone gone while the state file was lost") << quint32(20498);
        QTest::newRow("21117: zone gone while the state file was lost") << quint32(21117);
        QTest::newRow("22974: zone gone while the state file was lost") << quint32(22974);
        // A creation mark refused with 409 while the zone was being made again gave up the new
        // records it came before instead of keeping them for a later send (WebDAV backend).
        QTest::newRow("40320: new records kept when their mark is refused") << quint32(40320);
    }
    void seedsThatOnceFailed()
    {
        QFETCH(quint32, seed);
        const QString failure = simulate(seed);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
};

QTEST_GUILESS_MAIN(TestSyncSimulation)
#include "tst_syncsimulation.moc"
