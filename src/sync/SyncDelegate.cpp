#include "sync/SyncDelegate.h"

#include "platform/Logging.h"
#include "store/ScheduleStore.h"
#include "sync/ErrorText.h"
#include "sync/RecordFieldReading.h"
#include "sync/ScheduleRecordKeys.h"
#include "sync/ScheduleSyncEngine.h"
#include "sync/StandaloneBlockMapping.h"
#include "sync/TimeBlockMapping.h"

#include <QTimer>

namespace hourlet::sync {

using namespace platform::cloud;
using store::ScheduleStore;
using store::StandaloneBlock;
using store::TimeBlock;

namespace {

// The store operations for one kind of block.
template<class Block>
struct BlockStore;

template<>
struct BlockStore<TimeBlock> {
    static std::optional<TimeBlock> fetch(ScheduleStore& store, const QString& id) { return store.fetchTimeBlock(id); }
    static void apply(ScheduleStore& store, const TimeBlock& block) { store.applyRemoteTimeBlock(block); }
};

template<>
struct BlockStore<StandaloneBlock> {
    static std::optional<StandaloneBlock> fetch(ScheduleStore& store, const QString& id)
    {
        return store.fetchStandaloneBlock(id);
    }
    static void apply(ScheduleStore& store, const StandaloneBlock& block) { store.applyRemoteStandaloneBlock(block); }
};

// The local block, or none when there is none or the read failed.
template<class Block>
std::optional<Block> fetchLocal(ScheduleStore& store, const QString& id)
{
    try {
        return BlockStore<Block>::fetch(store, id);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void logError(const char* format, const std::exception& error)
{
    qCCritical(lcSync).noquote() << QString::fromUtf8(format).arg(errorText(error));
}

bool isZoneGone(const CloudError& error)
{
    return error.code() == CloudError::Code::zoneNotFound || error.code() == CloudError::Code::userDeletedZone;
}

} // namespace

SyncDelegate::SyncDelegate(std::shared_ptr<ScheduleStore> store, SyncStateFiles files, RecordCache cachedServerRecords,
                           QObject* parent)
    : QObject(parent), m_store(std::move(store)), m_files(std::move(files)),
      m_cachedServerRecords(std::move(cachedServerRecords))
{
}

SyncDelegate::~SyncDelegate() = default;

void SyncDelegate::handleEvent(const SyncEngineEvent& event, SyncEngine&)
{
    if (const auto* update = std::get_if<StateUpdateEvent>(&event))
        m_files.saveState(update->stateSerialization);
    else if (const auto* accountChange = std::get_if<AccountChangeEvent>(&event))
        handleAccountChange(*accountChange);
    else if (const auto* fetched = std::get_if<FetchedRecordZoneChangesEvent>(&event))
        handleFetchedRecordZoneChanges(*fetched);
    else if (const auto* sent = std::get_if<SentRecordZoneChangesEvent>(&event))
        handleSentRecordZoneChanges(*sent);
}

QCoro::Task<std::optional<RecordZoneChangeBatch>> SyncDelegate::nextRecordZoneChangeBatch(SendChangesContext context,
                                                                                         SyncEngine& syncEngine)
{
    QList<PendingRecordZoneChange> batchChanges;
    QList<PendingRecordZoneChange> vanished;
    QHash<RecordID, Record> records;
    for (const PendingRecordZoneChange& change : syncEngine.state().pendingRecordZoneChanges()) {
        if (!context.options.scope.contains(change))
            continue;
        if (change.kind == PendingRecordZoneChange::Kind::deleteRecord) {
            batchChanges.append(change);
            continue;
        }
        std::optional<Record> record = buildRecord<TimeBlockMapping>(change.recordID);
        if (!record)
            record = buildRecord<StandaloneBlockMapping>(change.recordID);
        if (!record) {
            vanished.append(change);
            continue;
        }
        records.insert(change.recordID, std::move(*record));
        batchChanges.append(change);
    }
    // A block deleted before its save went out: the deletion is pending on its own.
    syncEngine.state().remove(vanished);
    if (batchChanges.isEmpty())
        co_return std::nullopt;
    co_return RecordZoneChangeBatch(batchChanges, [&records](const RecordID& id) -> std::optional<Record> {
        const auto it = records.constFind(id);
        return it == records.cend() ? std::nullopt : std::optional<Record>(*it);
    });
}

template<class Mapping>
std::optional<Record> SyncDelegate::buildRecord(const RecordID& id)
{
    const auto block = fetchLocal<typename Mapping::Block>(*m_store, id.recordName);
    if (!block)
        return std::nullopt;
    const auto cached = m_cachedServerRecords.constFind(id);
    if (cached != m_cachedServerRecords.cend())
        return Mapping::applyToRecord(*block, *cached);
    return Mapping::makeRecord(*block);
}

void SyncDelegate::handleFetchedRecordZoneChanges(const FetchedRecordZoneChangesEvent& event)
{
    for (const Record& record : event.modifications) {
        const RecordID& id = record.recordID();
        m_cachedServerRecords.insert(id, record);
        bool tombstoned = false;
        try {
            tombstoned = m_store->hasTombstone(id.recordName);
        } catch (const std::exception&) {
        }
        if (tombstoned) {
            addPendingChange(PendingRecordZoneChange::deleteRecord(id));
            continue;
        }
        if (record.recordType() == store::timeBlockRecordType)
            applyFetchedRecord<TimeBlockMapping>(record);
        else if (record.recordType() == store::standaloneBlockRecordType)
            applyFetchedRecord<StandaloneBlockMapping>(record);
    }
    for (const RecordDeletion& deletion : event.deletions)
        applyFetchedDeletion(deletion);
    m_files.saveRecordCache(m_cachedServerRecords);
}

template<class Mapping>
void SyncDelegate::applyFetchedRecord(const Record& record)
{
    using Block = typename Mapping::Block;
    const std::optional<Block> received = Mapping::fromRecord(record);
    if (!received)
        return;
    const std::optional<Block> local = fetchLocal<Block>(*m_store, received->id);
    if (local && local->updatedAt > received->updatedAt) {
        // The local version goes out instead, written onto the record just cached.
        addPendingChange(PendingRecordZoneChange::saveRecord(record.recordID()));
        return;
    }
    try {
        BlockStore<Block>::apply(*m_store, *received);
    } catch (const std::exception& error) {
        logError("Failed to apply remote change: %1", error);
    }
}

void SyncDelegate::applyFetchedDeletion(const RecordDeletion& deletion)
{
    const QString& name = deletion.recordID.recordName;
    m_cachedServerRecords.remove(deletion.recordID);
    try {
        if (deletion.recordType == store::timeBlockRecordType)
            m_store->applyRemoteTimeBlockDeletion(name);
        else if (deletion.recordType == store::standaloneBlockRecordType)
            m_store->applyRemoteStandaloneBlockDeletion(name);
    } catch (const std::exception&) {
    }
    removeTombstone(name);
}

void SyncDelegate::removeTombstone(const QString& id)
{
    try {
        m_store->deleteTombstone(id);
    } catch (const std::exception&) {
    }
}

void SyncDelegate::handleSentRecordZoneChanges(const SentRecordZoneChangesEvent& event)
{
    for (const Record& record : event.savedRecords)
        m_cachedServerRecords.insert(record.recordID(), record);
    for (const RecordID& id : event.deletedRecordIDs) {
        m_cachedServerRecords.remove(id);
        removeTombstone(id.recordName);
    }

    bool zoneMissing = false;
    for (const FailedRecordSave& failure : event.failedRecordSaves) {
        const CloudError& error = failure.error;
        if (error.code() == CloudError::Code::unknownItem) {
            // Sent again as a new record, without the vanished version's change tag.
            m_cachedServerRecords.remove(failure.record.recordID());
            addPendingChange(PendingRecordZoneChange::saveRecord(failure.record.recordID()));
        } else if (error.code() == CloudError::Code::serverRecordChanged) {
            const std::optional<Record>& serverRecord = error.serverRecord();
            if (!serverRecord)
                continue;
            m_cachedServerRecords.insert(serverRecord->recordID(), *serverRecord);
            if (shouldKeepLocal(*serverRecord))
                addPendingChange(PendingRecordZoneChange::saveRecord(serverRecord->recordID()));
            else
                applyServerRecord(*serverRecord);
        } else if (isZoneGone(error)) {
            zoneMissing = true;
        } else {
            logError("Sync save failed: %1", error);
        }
    }

    for (auto it = event.failedRecordDeletes.cbegin(); it != event.failedRecordDeletes.cend(); ++it) {
        const CloudError& error = it.value();
        if (error.code() == CloudError::Code::unknownItem || isZoneGone(error))
            removeTombstone(it.key().recordName);
        else
            logError("Sync delete failed: %1", error);
    }

    if (zoneMissing) {
        qCCritical(lcSync).noquote() << QStringLiteral("Record zone missing — recreating and reconciling");
        m_cachedServerRecords.clear();
        recreateZone();
    }
    m_files.saveRecordCache(m_cachedServerRecords);
}

void SyncDelegate::recreateZone()
{
    // A task of its own: the event handling does not wait for the zone.
    QTimer::singleShot(0, [self = QPointer<SyncDelegate>(this)] {
        [](QPointer<SyncDelegate> delegate) -> QCoro::Task<> {
            if (!delegate || !delegate->m_owner)
                co_return;
            const QPointer<ScheduleSyncEngine> owner = delegate->m_owner;
            QCoro::Task<> ensuring = owner->ensureZone();
            co_await std::move(ensuring);
            if (delegate && owner)
                owner->queueFullReconciliation();
        }(self);
    });
}

bool SyncDelegate::shouldKeepLocal(const Record& serverRecord)
{
    const double serverTime = readDouble(serverRecord, recordKeys::updatedAt).value_or(0);
    const QString& name = serverRecord.recordID().recordName;
    if (const auto local = fetchLocal<TimeBlock>(*m_store, name))
        return local->updatedAt > serverTime;
    if (const auto local = fetchLocal<StandaloneBlock>(*m_store, name))
        return local->updatedAt > serverTime;
    return false;
}

void SyncDelegate::applyServerRecord(const Record& serverRecord)
{
    try {
        if (const auto block = TimeBlockMapping::fromRecord(serverRecord))
            m_store->applyRemoteTimeBlock(*block);
        else if (const auto standalone = StandaloneBlockMapping::fromRecord(serverRecord))
            m_store->applyRemoteStandaloneBlock(*standalone);
    } catch (const std::exception& error) {
        logError("Failed to apply conflicting server record: %1", error);
    }
}

void SyncDelegate::handleAccountChange(const AccountChangeEvent& event)
{
    switch (event.changeType) {
    case AccountChangeType::signIn:
        if (m_owner)
            m_owner->queueFullReconciliation();
        return;
    case AccountChangeType::signOut:
    case AccountChangeType::switchAccounts: {
        qCCritical(lcSync).noquote() << QStringLiteral("iCloud account changed — clearing sync state");
        m_files.clearPersistedState();
        m_cachedServerRecords.clear();
        if (!m_owner || !m_owner->onAccountChanged())
            return;
        // The callback usually drops the owner, and this delegate with it: keep a copy of the
        // callback and touch nothing afterwards.
        const std::function<void()> callback = m_owner->onAccountChanged();
        callback();
        return;
    }
    }
}

void SyncDelegate::addPendingChange(const PendingRecordZoneChange& change)
{
    if (m_engine)
        m_engine->state().add({change});
}

} // namespace hourlet::sync
