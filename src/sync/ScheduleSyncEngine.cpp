#include "sync/ScheduleSyncEngine.h"

#include "platform/Logging.h"
#include "store/ScheduleStore.h"
#include "sync/ErrorText.h"
#include "sync/SyncDelegate.h"
#include "sync/SyncFailure.h"
#include "sync/SyncFetchMark.h"

#include <QFileInfo>
#include <QPointer>

namespace hourlet::sync {

using namespace platform::cloud;

namespace {

ScheduleSyncEngine::ContainerLookup containerLookupOrDefault(ScheduleSyncEngine::ContainerLookup lookup)
{
    if (lookup)
        return lookup;
    return [] { return CloudContainerFactory::container(ScheduleSyncEngine::containerIdentifier); };
}

QString databaseFolder(const store::ScheduleStore& store)
{
    return QFileInfo(store.dbPool().path()).absolutePath();
}

RecordID recordIDNamed(const QString& name)
{
    return RecordID{name, ScheduleSyncEngine::scheduleZoneID()};
}

// One pending change on the delegate's engine; dropped once the delegate or its engine is gone.
void queueChange(const QPointer<SyncDelegate>& delegate, const store::SyncChange& change)
{
    if (!delegate || !delegate->engine())
        return;
    delegate->queueLocalChange(change);
}

} // namespace

ZoneID ScheduleSyncEngine::scheduleZoneID()
{
    return ZoneID{store::scheduleZoneName, currentUserDefaultName};
}

ScheduleSyncEngine::ScheduleSyncEngine(std::shared_ptr<store::ScheduleStore> store, Environment environment,
                                       QObject* parent)
    : QObject(parent), m_containerLookup(containerLookupOrDefault(std::move(environment.container))),
      m_store(std::move(store)), m_files(databaseFolder(*m_store))
{
    std::optional<SyncDelegate::RecordCache> cache = m_files.readRecordCache();
    const bool cacheLost = !cache.has_value();
    m_delegate = std::make_unique<SyncDelegate>(m_store, m_files, std::move(cache).value_or(SyncDelegate::RecordCache{}));

    const std::shared_ptr<CloudContainer> container = m_containerLookup();
    SyncEngine::Configuration configuration;
    configuration.database = container->privateCloudDatabase();
    configuration.stateSerialization = m_files.loadState();
    configuration.delegate = m_delegate.get();
    configuration.container = container;
    configuration.scheduling = environment.scheduling;
    m_syncEngine = std::make_unique<SyncEngine>(std::move(configuration));

    m_delegate->setEngine(m_syncEngine.get());
    m_delegate->setOwner(this);
    connect(m_syncEngine.get(), &SyncEngine::syncFailed, this, &ScheduleSyncEngine::reportFailure);
    connect(m_syncEngine.get(), &SyncEngine::syncSucceeded, this, [this] {
        if (!std::exchange(m_reportedFailure, std::nullopt) || !m_onSyncFailure)
            return;
        // A copy: the callback may drop this engine.
        const FailureCallback callback = m_onSyncFailure;
        callback(nullptr);
    });
    // Blocks the cache does not know were never seen on the server: made while sync was off
    // (their changes were not queued then) or never sent. Without the cache, only those made
    // since the last fetch can be told apart from blocks deleted elsewhere meanwhile; a fetch
    // from the saved tokens would bring only what changed since, so everything is listed again.
    m_delegate->setRecordCacheLost(cacheLost);
    m_delegate->markUnknownLocalBlocksAsNew(container->accountIdentity());
    if (cacheLost)
        m_syncEngine->state().forgetChangeTokens();
    useStoredTokenForDeletions(container->accountIdentity());

    m_store->setOnSyncChange([delegate = QPointer<SyncDelegate>(m_delegate.get())](const store::SyncChange& change) {
        queueChange(delegate, change);
    });
}

ScheduleSyncEngine::~ScheduleSyncEngine() = default;

void ScheduleSyncEngine::useStoredTokenForDeletions(const std::optional<QString>& account)
{
    // Without the state file the zone is listed from scratch, which shows no deletions: a block
    // whose upload went through unseen (its answer lost) and that was deleted elsewhere since
    // would pass for one never uploaded. The token kept in the database still finds it.
    SyncEngineState& state = m_syncEngine->state();
    const ZoneID zone = scheduleZoneID();
    if (!account || !state.changeToken(zone).isEmpty() || !state.deletionToken(zone).isEmpty())
        return;
    const std::optional<SyncFetchMark> mark = SyncFetchMark::read(*m_store);
    if (mark && mark->account == *account && !mark->token.isEmpty())
        state.setDeletionToken(zone, mark->token);
}

void ScheduleSyncEngine::reportFailure(const CloudError& error)
{
    auto failure = SyncFailure::from(error);
    if (!failure || m_reportedFailure == failure->code())
        return;
    qCWarning(lcSync).noquote() << QStringLiteral("Sync keeps failing: %1").arg(errorText(error));
    m_reportedFailure = failure->code();
    if (m_onSyncFailure)
        m_onSyncFailure(std::make_shared<const SyncFailure>(std::move(*failure)));
}

void ScheduleSyncEngine::queueLocalChange(const store::SyncChange& change)
{
    // Into this engine, not into whichever engine's callback the store carries now.
    queueChange(m_delegate.get(), change);
}

QCoro::Task<> ScheduleSyncEngine::ensureZone()
{
    const RecordZone zone{scheduleZoneID()};
    const QPointer<ScheduleSyncEngine> self(this);
    try {
        const std::shared_ptr<CloudDatabase> database = m_containerLookup()->privateCloudDatabase();
        // Made outside the co_await: GCC 12 mishandles arguments inside it.
        QCoro::Task<RecordZone> saving = database->saveZone(zone);
        co_await std::move(saving);
        qCInfo(lcSync).noquote() << QStringLiteral("Created zone: %1").arg(zone.zoneID.zoneName);
        // The server had none of the blocks (a first sync, or its data was lost): none of them
        // was deleted elsewhere, and every one goes up, whatever the last fetch saw.
        if (self)
            m_delegate->startWithEmptyZone();
    } catch (const CloudError& error) {
        if (error.code() == CloudError::Code::serverRejectedRequest)
            qCInfo(lcSync).noquote() << QStringLiteral("Zone already exists");
        else
            qCCritical(lcSync).noquote() << QStringLiteral("Failed to create zone: %1").arg(errorText(error));
    } catch (const std::exception& error) {
        qCCritical(lcSync).noquote() << QStringLiteral("Failed to create zone: %1").arg(errorText(error));
    }
}

void ScheduleSyncEngine::queueFullReconciliation()
{
    QList<PendingRecordZoneChange> changes;
    try {
        for (const store::TimeBlock& block : m_store->fetchAllTimeBlocks())
            changes.append(PendingRecordZoneChange::saveRecord(recordIDNamed(block.id)));
        for (const store::StandaloneBlock& block : m_store->fetchAllStandaloneBlocks())
            changes.append(PendingRecordZoneChange::saveRecord(recordIDNamed(block.id)));
        for (const store::SyncTombstone& tombstone : m_store->fetchAllTombstones())
            changes.append(PendingRecordZoneChange::deleteRecord(recordIDNamed(tombstone.id)));
    } catch (const std::exception& error) {
        qCCritical(lcSync).noquote() << QStringLiteral("Failed to queue reconciliation: %1").arg(errorText(error));
        return;
    }
    if (changes.isEmpty())
        return;
    m_syncEngine->state().add(changes);
    qCInfo(lcSync).noquote() << QStringLiteral("Queued %1 changes for reconciliation").arg(changes.size());
}

} // namespace hourlet::sync
