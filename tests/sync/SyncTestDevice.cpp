/*
 * Gives each test device its own schedule store by pointing XDG_DATA_HOME at a private temporary
 * folder while the store opens, then restoring the variable. startSync builds a ScheduleSyncEngine
 * with automatic scheduling off, so nothing is sent or fetched until send, fetch or sync is
 * called, and each of those blocks through waitFor until the engine's operation ends. Every place
 * that drops the engine then runs settle, so events left by the old engine are handled before the
 * test goes on. statePath asks the running engine, or derives the path from the store's folder
 * when sync is stopped.
 */
#include "SyncTestDevice.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>

namespace hourlet::test {

namespace {

// Opens a store whose data folder lies in dataHome: the store finds its folder through
// XDG_DATA_HOME, read once when it opens.
std::shared_ptr<store::ScheduleStore> openStoreIn(const QString& dataHome)
{
    // Both the value and whether it was set are kept, because a variable set to an empty value is
    // not the same as an unset one; the restore puts back exactly the earlier state.
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    const bool hadPrevious = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    std::shared_ptr<store::ScheduleStore> opened;
    try {
        opened = std::make_shared<store::ScheduleStore>(false);
    } catch (...) {
        hadPrevious ? qputenv("XDG_DATA_HOME", previous) : qunsetenv("XDG_DATA_HOME");
        throw;
    }
    hadPrevious ? qputenv("XDG_DATA_HOME", previous) : qunsetenv("XDG_DATA_HOME");
    return opened;
}

} // namespace

// m_dataHome is declared before m_store, so the temporary folder already exists when the store
// opens in it; members are destroyed in reverse order, so engine and store are gone before the
// folder is removed.
SyncTestDevice::SyncTestDevice(QString name, std::shared_ptr<platform::cloud::CloudContainer> container)
    : m_name(std::move(name)), m_container(std::move(container)), m_store(openStoreIn(m_dataHome.path()))
{
}

SyncTestDevice::~SyncTestDevice()
{
    // The engine is dropped before the store and its folder, and settle then handles whatever its
    // teardown posted to the event loop.
    m_engine.reset();
    settle();
}

QString SyncTestDevice::folder() const
{
    return QFileInfo(m_store->dbPool().path()).absolutePath();
}

QString SyncTestDevice::statePath() const
{
    // A running engine reports its own state path; without one, the path is derived from the
    // store's folder.
    return m_engine ? m_engine->files().statePath() : sync::SyncStateFiles(folder()).statePath();
}

QString SyncTestDevice::recordCachePath() const
{
    return sync::SyncStateFiles(folder()).recordCachePath();
}

void SyncTestDevice::startSync()
{
    sync::ScheduleSyncEngine::Environment environment;
    // The lambda holds its own shared pointer to the container, so the engine reaches it without
    // going through this device.
    environment.container = [container = m_container] { return container; };
    environment.scheduling.automatic = false;
    m_engine = std::make_unique<sync::ScheduleSyncEngine>(m_store, std::move(environment));
    // The zone must exist before the full reconciliation is queued.
    hourlet::test::waitFor(m_engine->ensureZone());
    // As the application does: the callback drops the engine.
    m_engine->setOnAccountChanged([this] {
        // The count lets a scenario check how many sign-outs or switches reached this device after
        // the engine is gone.
        ++m_accountChangedCount;
        m_engine.reset();
    });
    m_engine->queueFullReconciliation();
    // Queued work on zero-delay timers runs here, so the device is ready once startSync returns.
    settle();
}

void SyncTestDevice::stopSync()
{
    m_engine.reset();
    settle();
}

void SyncTestDevice::send()
{
    // With sync stopped, send and fetch do nothing rather than fail.
    if (m_engine)
        hourlet::test::waitFor(m_engine->syncEngine().sendChanges());
}

void SyncTestDevice::fetch()
{
    if (m_engine)
        hourlet::test::waitFor(m_engine->syncEngine().fetchChanges());
}

void SyncTestDevice::sync()
{
    send();
    fetch();
}

void SyncTestDevice::settle()
{
    // A fixed 20 rounds: work that needs more rounds, or a real delay, is left for waitUntil.
    for (int round = 0; round < 20; ++round)
        QCoreApplication::processEvents();
}

bool SyncTestDevice::waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        // The timeout is checked before each round, so a round of up to 10 ms can run past
        // timeoutMs.
        if (elapsed.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void SyncTestDevice::loadDay(const QDateTime& day)
{
    hourlet::test::waitFor(m_store->loadBlocks(day));
}

QStringList SyncTestDevice::allBlockIDs() const
{
    QStringList result;
    // Both kinds of block go into one list, and sorting makes two devices' lists comparable
    // whatever order the store returns them in.
    for (const store::TimeBlock& block : m_store->fetchAllTimeBlocks())
        result.append(block.id);
    for (const store::StandaloneBlock& block : m_store->fetchAllStandaloneBlocks())
        result.append(block.id);
    std::sort(result.begin(), result.end());
    return result;
}

QStringList SyncTestDevice::tombstoneIDs() const
{
    QStringList result;
    for (const store::SyncTombstone& tombstone : m_store->fetchAllTombstones())
        result.append(tombstone.id);
    std::sort(result.begin(), result.end());
    return result;
}

std::optional<platform::cloud::CloudError> failureOf(const std::function<void()>& operation)
{
    // Only CloudError is caught; any other exception goes on to the caller, and an operation that
    // returns normally gives nullopt.
    try {
        operation();
    } catch (const platform::cloud::CloudError& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace hourlet::test
