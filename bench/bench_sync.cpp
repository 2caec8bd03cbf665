// Full reconciliation and first sync of 10,000 blocks through the simulated server: one device
// uploads its whole schedule, a fresh second device downloads it. Prints the time of each step
// and the peak resident memory of the process. Run by hand: build-*/bench/bench_sync [blocks]
#include "TestSupport.h"

#include "platform/cloud/SimulatedCloudServer.h"
#include "store/ScheduleStore.h"
#include "sync/ScheduleSyncEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <memory>

using namespace hourlet;
using platform::cloud::SimulatedCloudServer;

namespace {

// Both devices are added under this one account, so the second device fetches what the first one
// uploaded.
const QString account = QStringLiteral("bench@example.org");

std::shared_ptr<store::ScheduleStore> openStoreIn(const QString& dataHome)
{
    // The variable must be set before the store is built. Each device gets its own directory, so
    // the two stores hold separate files.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    return std::make_shared<store::ScheduleStore>(false);
}

std::unique_ptr<sync::ScheduleSyncEngine> startEngine(const std::shared_ptr<store::ScheduleStore>& store,
                                                      const std::shared_ptr<SimulatedCloudServer>& server,
                                                      const QString& device)
{
    sync::ScheduleSyncEngine::Environment environment;
    // The device is added to the server once. The lambda hands back that same container on every
    // call.
    environment.container = [container = server->addDevice(device, account, sync::ScheduleSyncEngine::containerIdentifier)] {
        return container;
    };
    // With automatic scheduling off, sends and fetches happen only when this program calls them,
    // so each timed step holds only its own work.
    environment.scheduling.automatic = false;
    auto engine = std::make_unique<sync::ScheduleSyncEngine>(store, std::move(environment));
    test::waitFor(engine->ensureZone());
    // Events queued while the zone was set up are handled here, before the caller starts timing.
    QCoreApplication::processEvents();
    return engine;
}

rusage resourceUsage()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage;
}

double cpuMilliseconds(const rusage& usage)
{
    // A timeval becomes milliseconds: 1 s and 500,000 us give 1500 ms.
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

template<class Body>
void timed(const char* step, Body&& body)
{
    const double cpuBefore = cpuMilliseconds(resourceUsage());
    QElapsedTimer timer;
    timer.start();
    body();
    // Nanoseconds are divided by 1e6 to give milliseconds.
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    const rusage after = resourceUsage();
    // The time not spent on the processor is mostly waiting for the disk (each store write and
    // each state file is synced to disk).
    std::printf("%-40s %9.1f ms (processor %8.1f ms)   peak RSS %6.1f MB\n", step, elapsed,
                cpuMilliseconds(after) - cpuBefore, double(after.ru_maxrss) / 1024.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("com.dayslab.DayslabForThings3.sync=false"));
    // Without an argument, 10,000 blocks are written.
    const int blocks = argc > 1 ? std::atoi(argv[1]) : 10000;
    QTemporaryDir firstHome;
    QTemporaryDir secondHome;
    auto server = SimulatedCloudServer::create();

    auto first = openStoreIn(firstHome.path());
    const QDateTime day(QDate(2026, 3, 10), QTime(8, 0));
    timed("schedule of blocks written (setup)", [&] {
        for (int i = 0; i < blocks; ++i) {
            // The blocks are spread over 200 days, and every fourth one is standalone. The start
            // (i * 7) % 1380 is at most 1379, so with 30 minutes each block ends by minute 1409,
            // within the day.
            const QDateTime blockDay = day.addDays(i % 200);
            if (i % 4 == 0)
                first->addStandaloneBlock(QStringLiteral("Block %1").arg(i), blockDay, (i * 7) % 1380, 30, i % 12);
            else
                first->addTimeBlock(QStringLiteral("TASK-%1").arg(i), blockDay, (i * 7) % 1380, 30);
        }
    });

    std::unique_ptr<sync::ScheduleSyncEngine> firstEngine = startEngine(first, server, QStringLiteral("first"));
    // This step only queues the changes. The pending count printed next shows how many it queued.
    timed("full reconciliation queued", [&] { firstEngine->queueFullReconciliation(); });
    std::printf("  pending changes: %lld\n", qlonglong(firstEngine->syncEngine().state().pendingRecordZoneChanges().size()));
    // Each wait allows up to 600,000 ms, so large block counts can finish.
    timed("first sync, upload (all batches sent)", [&] { test::waitFor(firstEngine->syncEngine().sendChanges(), 600000); });
    std::printf("  records on the server: %lld\n",
                qlonglong(server->records(account, sync::ScheduleSyncEngine::scheduleZoneID()).size()));

    auto second = openStoreIn(secondHome.path());
    std::unique_ptr<sync::ScheduleSyncEngine> secondEngine = startEngine(second, server, QStringLiteral("second"));
    timed("first sync, download to a fresh device", [&] { test::waitFor(secondEngine->syncEngine().fetchChanges(), 600000); });
    std::printf("  blocks on the second device: %lld\n",
                qlonglong(second->fetchAllTimeBlocks().size() + second->fetchAllStandaloneBlocks().size()));
    // The server already holds every record, so this shows what a reconciliation costs when
    // nothing has changed.
    timed("full reconciliation again (nothing new)", [&] {
        firstEngine->queueFullReconciliation();
        test::waitFor(firstEngine->syncEngine().sendChanges(), 600000);
    });
    return 0;
}
