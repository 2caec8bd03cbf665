#include "sync/SyncDelegate.h"

#include "platform/Clock.h"
#include "platform/Logging.h"
#include "store/ScheduleStore.h"
#include "store/SyncChange.h"
#include "sync/ErrorText.h"
#include "sync/RecordFieldReading.h"
#include "sync/ScheduleRecordKeys.h"
#include "sync/ScheduleSyncEngine.h"
#include "sync/StandaloneBlockMapping.h"
#include "sync/SyncFetchMark.h"
#include "sync/TimeBlockMapping.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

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
    static inline const QString& recordType = store::timeBlockRecordType;
    static std::optional<TimeBlock> fetch(ScheduleStore& store, const QString& id) { return store.fetchTimeBlock(id); }
    static void apply(ScheduleStore& store, const TimeBlock& block) { store.applyRemoteTimeBlock(block); }
};

template<>
struct BlockStore<StandaloneBlock> {
    static inline const QString& recordType = store::standaloneBlockRecordType;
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

// When the earliest of the given blocks was made; none when none of them exists. Throws the
// store's read error.
std::optional<double> earliestCreation(ScheduleStore& store, const QSet<RecordID>& ids)
{
    std::optional<double> earliest;
    auto consider = [&earliest](double createdAt) {
        if (!earliest || createdAt < *earliest)
            earliest = createdAt;
    };
    if (ids.isEmpty())
        return earliest;
    // A few are looked up one by one; many (a first upload) in one pass over the schedule,
    // which for 10,000 blocks takes a fraction of the time of as many lookups.
    constexpr qsizetype lookupLimit = 64;
    if (ids.size() <= lookupLimit) {
        for (const RecordID& id : ids) {
            if (const auto block = store.fetchTimeBlock(id.recordName))
                consider(block->createdAt);
            else if (const auto standalone = store.fetchStandaloneBlock(id.recordName))
                consider(standalone->createdAt);
        }
        return earliest;
    }
    for (const TimeBlock& block : store.fetchAllTimeBlocks()) {
        if (ids.contains(store::SyncChange::scheduleRecordID(block.id)))
            consider(block.createdAt);
    }
    for (const StandaloneBlock& block : store.fetchAllStandaloneBlocks()) {
        if (ids.contains(store::SyncChange::scheduleRecordID(block.id)))
            consider(block.createdAt);
    }
    return earliest;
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
    else if (const auto* wholeZone = std::get_if<FetchedWholeZoneEvent>(&event))
        handleFetchedWholeZone(*wholeZone);
    else if (const auto* zones = std::get_if<FetchedDatabaseChangesEvent>(&event))
        handleFetchedDatabaseChanges(*zones);
    else if (std::holds_alternative<DidFetchChangesEvent>(event))
        rememberSuccessfulFetch();
    else if (std::holds_alternative<DidSendChangesEvent>(event) && !m_zoneLostSinceFetch && m_engine
             && m_engine->state().lastFetchTime()) {
        // Every block the server lacks is marked new during a run: the blocks this send
        // confirmed were uploaded, and must not pass for new if both state files go.
        if (const auto rows = latestRows())
            rememberKnownBlocks(platform::Clock::secondsSince1970(), *rows);
    }
}

std::optional<SyncFetchMark::Rows> SyncDelegate::latestRows()
{
    try {
        const auto [timeBlocks, standaloneBlocks] = m_store->latestBlockRows();
        return SyncFetchMark::Rows{timeBlocks, standaloneBlocks};
    } catch (const std::exception& error) {
        logError("Failed to read the schedule: %1", error);
        return std::nullopt;
    }
}

QCoro::Task<std::optional<RecordZoneChangeBatch>> SyncDelegate::nextRecordZoneChangeBatch(SendChangesContext context,
                                                                                         SyncEngine& syncEngine)
{
    QList<PendingRecordZoneChange> batchChanges;
    QList<PendingRecordZoneChange> dropped;
    QHash<RecordID, Record> records;
    for (const PendingRecordZoneChange& change : syncEngine.state().pendingRecordZoneChanges()) {
        if (!context.options.scope.contains(change))
            continue;
        if (change.kind == PendingRecordZoneChange::Kind::deleteRecord) {
            batchChanges.append(change);
            continue;
        }
        bool found = false;
        std::optional<Record> record = buildChangedRecord<TimeBlockMapping>(change.recordID, found);
        if (!found)
            record = buildChangedRecord<StandaloneBlockMapping>(change.recordID, found);
        if (!record) {
            // Deleted before its save went out (the deletion is pending on its own), the same
            // as the server's copy already, or deleted on the server.
            dropped.append(change);
            continue;
        }
        records.insert(change.recordID, std::move(*record));
        batchChanges.append(change);
    }
    syncEngine.state().remove(dropped);
    if (batchChanges.isEmpty())
        co_return std::nullopt;
    co_return RecordZoneChangeBatch(batchChanges, [&records](const RecordID& id) -> std::optional<Record> {
        const auto it = records.constFind(id);
        return it == records.cend() ? std::nullopt : std::optional<Record>(*it);
    });
}

// The record to send for the local block, or none when there is nothing to send: no such
// block (found stays false), a block equal to the server's copy, or a block the server no
// longer has and that was not made here (deleted on another device: removed here too).
template<class Mapping>
std::optional<Record> SyncDelegate::buildChangedRecord(const RecordID& id, bool& found)
{
    using Block = typename Mapping::Block;
    const auto block = fetchLocal<Block>(*m_store, id.recordName);
    found = block.has_value();
    if (!block)
        return std::nullopt;
    const auto cached = m_cachedServerRecords.constFind(id);
    if (cached != m_cachedServerRecords.cend()) {
        Record record = Mapping::applyToRecord(*block, *cached);
        if (record.fields() == cached->fields())
            return std::nullopt;
        return record;
    }
    if (m_engine && !m_engine->state().isNewRecord(id)) {
        // Sends go out only after a fetch of this run, so the cache holds what the server
        // has: a block it does not know and that was not made here was deleted elsewhere.
        removeBlockDeletedOnServer(id.recordName, BlockStore<Block>::recordType);
        return std::nullopt;
    }
    return Mapping::makeRecord(*block);
}

void SyncDelegate::queueLocalChange(const store::SyncChange& change)
{
    if (!m_engine)
        return;
    if (change.kind == store::SyncChange::Kind::saved && !m_cachedServerRecords.contains(change.recordID)
        && !m_mayBeDeletedElsewhere.contains(change.recordID))
        m_engine->state().markNewRecords({change.recordID});
    const auto pending = change.kind == store::SyncChange::Kind::deleted
        ? PendingRecordZoneChange::deleteRecord(change.recordID)
        : PendingRecordZoneChange::saveRecord(change.recordID);
    m_engine->state().add({pending});
}

void SyncDelegate::markLocalBlocksNotOnServerAsNew(const std::optional<SyncFetchMark>& madeSince)
{
    if (!m_engine)
        return;
    QList<RecordID> unknown;
    QSet<RecordID> older;
    auto consider = [&](const QString& id, double createdAt, qint64 row, bool isTimeBlock) {
        const RecordID recordID = store::SyncChange::scheduleRecordID(id);
        if (m_cachedServerRecords.contains(recordID))
            return;
        if (!madeSince || !madeSince->madeBefore(createdAt, row, isTimeBlock))
            unknown.append(recordID);
        else
            older.insert(recordID);
    };
    try {
        const ScheduleStore::BlockRows rows = madeSince ? m_store->blockRowNumbers() : ScheduleStore::BlockRows{};
        for (const TimeBlock& block : m_store->fetchAllTimeBlocks())
            consider(block.id, block.createdAt, rows.timeBlocks.value(block.id), true);
        for (const StandaloneBlock& block : m_store->fetchAllStandaloneBlocks())
            consider(block.id, block.createdAt, rows.standaloneBlocks.value(block.id), false);
    } catch (const std::exception& error) {
        logError("Failed to read the schedule: %1", error);
        return;
    }
    m_mayBeDeletedElsewhere = std::move(older);
    m_engine->state().markNewRecords(unknown);
}

void SyncDelegate::markUnknownLocalBlocksAsNew(const std::optional<QString>& account)
{
    if (!m_recordCacheLost) {
        markLocalBlocksNotOnServerAsNew();
        return;
    }
    const std::optional<SyncFetchMark> since = lastKnownFetch(account);
    if (since) {
        qCInfo(lcSync).noquote() << QStringLiteral("Record cache lost — local blocks made before %1 that the server "
                                                   "no longer has were deleted elsewhere")
                                        .arg(QDateTime::fromMSecsSinceEpoch(qint64(since->time * 1000.0), Qt::UTC)
                                                 .toString(Qt::ISODateWithMs));
    }
    markLocalBlocksNotOnServerAsNew(since);
}

// The last successful fetch for the account: when it began, from the engine's state or, when
// that was lost too, from the schedule database, with the block rows the database kept then.
// None when neither knows (a first sync for the account: every local block is new) or the time
// cannot be trusted.
std::optional<SyncFetchMark> SyncDelegate::lastKnownFetch(const std::optional<QString>& account)
{
    std::optional<SyncFetchMark> mark = account ? SyncFetchMark::read(*m_store) : std::nullopt;
    if (mark && mark->account != *account)
        mark.reset();
    std::optional<SyncFetchMark> since;
    if (const std::optional<double> time = m_engine ? m_engine->state().lastFetchTime() : std::nullopt) {
        // The rows the database kept are of the last fetch, which is no earlier than that.
        since = SyncFetchMark{*time, account.value_or(QString()), {}, mark ? mark->rows : std::nullopt};
    } else {
        since = std::move(mark);
    }
    if (since && since->time > platform::Clock::secondsSince1970()) {
        // The clock went back since that fetch: blocks made meanwhile carry earlier times, and
        // nothing tells them from blocks deleted elsewhere. Uploading a deleted block again is
        // the lesser harm than deleting one the user just made.
        qCWarning(lcSync) << "The clock is behind the last fetch time - every local block the server lacks is uploaded";
        return std::nullopt;
    }
    return since;
}

void SyncDelegate::rememberSuccessfulFetch()
{
    m_zoneLostSinceFetch = false;
    if (!m_engine || !m_engine->state().lastFetchTime())
        return;
    // A fetch that went through without the schedule zone found none on the server: nothing
    // there tells a block deleted elsewhere, whatever this device knew of a former zone (its
    // state file lost, it did not know that zone any more to report it lost). Until the zone is
    // made again, every block is new there and none is removed for missing.
    if (!m_engine->state().knownZoneIDs().contains(ScheduleSyncEngine::scheduleZoneID())) {
        if (!m_mayBeDeletedElsewhere.isEmpty() || !m_cachedServerRecords.isEmpty()) {
            qCCritical(lcSync).noquote() << QStringLiteral("Record zone lost on the server — sending every block again");
            startWithEmptyZone();
            if (m_owner)
                m_owner->queueFullReconciliation();
        }
        return;
    }
    // The rows as the fetch leaves them: a block it brought was on the server, whatever row it
    // took here. One made here while it ran waits for its upload, and the time alone tells it.
    if (const std::optional<SyncFetchMark::Rows> rows = latestRows())
        rememberKnownBlocks(*m_engine->state().lastFetchTime(), *rows);
}

void SyncDelegate::rememberKnownBlocks(double knownUntil, const SyncFetchMark::Rows& rowsThen)
{
    if (!m_engine)
        return;
    const SyncEngineState& state = m_engine->state();
    // Only a fetch that went through the schedule zone tells which blocks the server has.
    if (!state.lastFetchTime() || !state.accountIdentity()
        || !state.knownZoneIDs().contains(ScheduleSyncEngine::scheduleZoneID()))
        return;
    // A block made before the fetch whose upload has not gone through yet is no more on the
    // server than one made after it: the time moves back to just before the earliest of them
    // (only blocks made after the time count as new). The rows stay: a block counts as made
    // before only when its time says so too, and a lower row would make new the blocks
    // received since the waiting one was made, which other devices may delete meanwhile.
    double time = knownUntil;
    const SyncFetchMark::Rows rows = rowsThen;
    try {
        if (const auto earliest = earliestCreation(*m_store, state.newRecordIDs()))
            time = std::min(time, std::nextafter(*earliest, -std::numeric_limits<double>::infinity()));
    } catch (const std::exception& error) {
        // The time stored earlier stays: it is no later than any block not uploaded then.
        logError("Failed to read the schedule: %1", error);
        return;
    }
    const QByteArray token = state.changeToken(ScheduleSyncEngine::scheduleZoneID());
    const bool withToken = m_storedMarkToken != token;
    if (SyncFetchMark{time, *state.accountIdentity(), token, rows}.write(*m_store, withToken))
        m_storedMarkToken = token;
    else
        m_storedMarkToken.reset();
}

void SyncDelegate::forgetFetchMark()
{
    SyncFetchMark::clear(*m_store);
    m_storedMarkToken.reset();
}

void SyncDelegate::startWithEmptyZone()
{
    forgetFetchMark();
    // A cached record missing from the new zone's listing would otherwise pass for one deleted
    // elsewhere, and a token of the old zone would report every record in it as deleted.
    if (!m_cachedServerRecords.isEmpty()) {
        m_cachedServerRecords.clear();
        m_files.saveRecordCache(m_cachedServerRecords);
    }
    if (m_engine)
        m_engine->state().forgetZone(ScheduleSyncEngine::scheduleZoneID());
    markLocalBlocksNotOnServerAsNew();
}

void SyncDelegate::handleFetchedDatabaseChanges(const FetchedDatabaseChangesEvent& event)
{
    if (!event.deletions.contains(ScheduleSyncEngine::scheduleZoneID()))
        return;
    // The zone this device knew is gone, whether or not another of that name took its place:
    // nothing it knew of the server's records stands, so a record the server lacks now was
    // not deleted elsewhere. Every local block goes up again and nothing is dropped here.
    qCCritical(lcSync).noquote() << QStringLiteral("Record zone lost on the server — sending every block again");
    startWithEmptyZone();
    if (m_owner)
        m_owner->queueFullReconciliation();
}

void SyncDelegate::removeBlockDeletedOnServer(const QString& name, const QString& recordType)
{
    qCInfo(lcSync).noquote() << QStringLiteral("Record %1 was deleted on the server — removing it here").arg(name);
    const RecordID id = store::SyncChange::scheduleRecordID(name);
    m_cachedServerRecords.remove(id);
    confirmRecord(id);
    try {
        if (recordType == store::timeBlockRecordType)
            m_store->applyRemoteTimeBlockDeletion(name);
        else if (recordType == store::standaloneBlockRecordType)
            m_store->applyRemoteStandaloneBlockDeletion(name);
    } catch (const std::exception& error) {
        logError("Failed to apply remote change: %1", error);
    }
}

void SyncDelegate::confirmRecord(const RecordID& id)
{
    if (m_engine && m_engine->state().isNewRecord(id))
        m_engine->state().confirmRecords({id});
}

void SyncDelegate::handleFetchedRecordZoneChanges(const FetchedRecordZoneChangesEvent& event)
{
    for (const Record& record : event.modifications) {
        const RecordID& id = record.recordID();
        m_cachedServerRecords.insert(id, record);
        confirmRecord(id);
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

void SyncDelegate::handleFetchedWholeZone(const FetchedWholeZoneEvent& event)
{
    // Records this device had seen that the server no longer lists were deleted elsewhere
    // while this device's fetch state was lost.
    QList<RecordDeletion> vanished;
    for (auto it = m_cachedServerRecords.cbegin(); it != m_cachedServerRecords.cend(); ++it) {
        if (it.key().zoneID == event.zoneID && !event.recordNames.contains(it.key().recordName))
            vanished.append(RecordDeletion{it.key(), it->recordType()});
    }
    if (vanished.isEmpty())
        return;
    for (const RecordDeletion& deletion : std::as_const(vanished))
        applyFetchedDeletion(deletion);
    m_files.saveRecordCache(m_cachedServerRecords);
}

void SyncDelegate::applyFetchedDeletion(const RecordDeletion& deletion)
{
    const QString& name = deletion.recordID.recordName;
    m_cachedServerRecords.remove(deletion.recordID);
    confirmRecord(deletion.recordID);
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
    for (const Record& record : event.savedRecords) {
        m_cachedServerRecords.insert(record.recordID(), record);
        confirmRecord(record.recordID());
    }
    for (const RecordID& id : event.deletedRecordIDs) {
        m_cachedServerRecords.remove(id);
        removeTombstone(id.recordName);
    }

    bool zoneMissing = false;
    for (const FailedRecordSave& failure : event.failedRecordSaves) {
        const CloudError& error = failure.error;
        if (error.code() == CloudError::Code::unknownItem) {
            if (!failure.record.changeTag().isEmpty()) {
                // This device had seen the record on the server, which no longer has it: it was
                // deleted elsewhere, or the zone this device knew was deleted and made again
                // under its name. Writing it back would undo a deletion, and removing it here
                // would lose a block the new zone never had: the next fetch tells which, as a
                // deletion or as a zone loss. Until then the block stays and is not sent.
                qCInfo(lcSync).noquote() << QStringLiteral("Record %1 is no longer on the server — the next fetch "
                                                           "tells whether it was deleted")
                                                .arg(failure.record.recordID().recordName);
            } else {
                // Sent again as a new record.
                m_cachedServerRecords.remove(failure.record.recordID());
                addPendingChange(PendingRecordZoneChange::saveRecord(failure.record.recordID()));
            }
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
        forgetFetchMark();
        m_zoneLostSinceFetch = true;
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
            if (delegate && owner) {
                // The zone starts empty: every block is made anew.
                delegate->markLocalBlocksNotOnServerAsNew();
                owner->queueFullReconciliation();
            }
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
        // A fresh state: what the cache does not know was never shown by this account's
        // server, so it is uploaded as new. With the cache lost too, the last fetch time kept
        // in the schedule database tells a block deleted elsewhere from one never uploaded.
        markUnknownLocalBlocksAsNew(event.currentAccount);
        if (m_owner)
            m_owner->queueFullReconciliation();
        return;
    case AccountChangeType::signOut:
    case AccountChangeType::switchAccounts: {
        qCCritical(lcSync).noquote() << QStringLiteral("iCloud account changed — clearing sync state");
        m_files.clearPersistedState();
        forgetFetchMark();
        m_cachedServerRecords.clear();
        // The other account's server has seen none of the blocks. The owner usually drops this
        // engine now, but one that goes on (no callback set yet, as while sync starts) must
        // upload every block there, not take them for blocks deleted elsewhere.
        m_recordCacheLost = false;
        markLocalBlocksNotOnServerAsNew();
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
