#pragma once

#include "platform/cloud/SyncEngine.h"
#include "platform/cloud/SyncEngineDelegate.h"
#include "sync/SyncFetchMark.h"
#include "sync/SyncStateFiles.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <memory>

namespace hourlet::store {
class ScheduleStore;
struct SyncChange;
}

namespace hourlet::sync {

class ScheduleSyncEngine;

// The sync engine's delegate for the schedule: builds the records to send from the rows as
// stored at that moment, applies fetched records under the conflict rule (the local block wins
// only when its updatedAt is strictly later; a local deletion wins over every fetched change),
// removes blocks deleted elsewhere, handles the outcome of sent changes, keeps the cache of
// server records and reacts to account changes. Lives on the main thread.
class SyncDelegate : public QObject, public platform::cloud::SyncEngineDelegate {
    Q_OBJECT
public:
    using RecordCache = QHash<platform::cloud::RecordID, platform::cloud::Record>;

    SyncDelegate(std::shared_ptr<store::ScheduleStore> store, SyncStateFiles files, RecordCache cachedServerRecords,
                 QObject* parent = nullptr);
    ~SyncDelegate() override;

    // Both held weakly; set by the owner once it has made the engine.
    void setEngine(platform::cloud::SyncEngine* engine) { m_engine = engine; }
    void setOwner(ScheduleSyncEngine* owner) { m_owner = owner; }
    platform::cloud::SyncEngine* engine() const { return m_engine; }
    ScheduleSyncEngine* owner() const { return m_owner; }

    const RecordCache& cachedServerRecords() const { return m_cachedServerRecords; }

    // Turns a local change of the store into a pending change of the engine. A save of a block
    // the server has never shown is marked as a new record: only such records are created on
    // the server. A block the last marking held for deleted elsewhere stays so when edited.
    void queueLocalChange(const store::SyncChange& change);
    // Marks the local blocks the cache does not know as new (made while sync was off, a first
    // sync, a recreated zone); with a fetch mark, only those made after that fetch: the others
    // may have been deleted elsewhere.
    void markLocalBlocksNotOnServerAsNew(const std::optional<SyncFetchMark>& madeSince = std::nullopt);
    // Whether the record cache was lost (missing or unreadable) when the engine started: the
    // local blocks it does not know are then either new here or deleted elsewhere meanwhile.
    void setRecordCacheLost(bool lost) { m_recordCacheLost = lost; }
    // Marks the local blocks the cache does not know as new, for an engine that starts or an
    // account that signs in. With the cache lost, only those created since the last fetch
    // known for that account are new; the others the server lacks were deleted elsewhere.
    void markUnknownLocalBlocksAsNew(const std::optional<QString>& account);
    // Drops what the schedule database keeps of the last fetch: the server's schedule is not
    // the one that fetch saw (a zone made anew, another account).
    void forgetFetchMark();
    // The schedule zone was just made, empty: what the cache, the fetch tokens and the last
    // fetch knew of the server's records is void, and every local block is new there.
    void startWithEmptyZone();

    void handleEvent(const platform::cloud::SyncEngineEvent& event, platform::cloud::SyncEngine& syncEngine) override;
    QCoro::Task<std::optional<platform::cloud::RecordZoneChangeBatch>> nextRecordZoneChangeBatch(
        platform::cloud::SendChangesContext context, platform::cloud::SyncEngine& syncEngine) override;

private:
    void handleFetchedRecordZoneChanges(const platform::cloud::FetchedRecordZoneChangesEvent& event);
    void handleSentRecordZoneChanges(const platform::cloud::SentRecordZoneChangesEvent& event);
    void handleAccountChange(const platform::cloud::AccountChangeEvent& event);
    void handleFetchedWholeZone(const platform::cloud::FetchedWholeZoneEvent& event);
    void handleFetchedDatabaseChanges(const platform::cloud::FetchedDatabaseChangesEvent& event);
    void rememberSuccessfulFetch();
    // Writes the time before which every local block the server lacks was deleted elsewhere.
    void rememberKnownBlocks(double knownUntil, const SyncFetchMark::Rows& rowsThen);
    std::optional<SyncFetchMark> lastKnownFetch(const std::optional<QString>& account);
    std::optional<SyncFetchMark::Rows> latestRows();
    bool shouldKeepLocal(const platform::cloud::Record& serverRecord);
    void applyServerRecord(const platform::cloud::Record& serverRecord);

    template<class Mapping>
    void applyFetchedRecord(const platform::cloud::Record& record);
    template<class Mapping>
    std::optional<platform::cloud::Record> buildChangedRecord(const platform::cloud::RecordID& id, bool& found);
    void applyFetchedDeletion(const platform::cloud::RecordDeletion& deletion);
    void removeBlockDeletedOnServer(const QString& name, const QString& recordType);
    void confirmRecord(const platform::cloud::RecordID& id);
    void removeTombstone(const QString& id);
    void addPendingChange(const platform::cloud::PendingRecordZoneChange& change);
    void recreateZone();

    std::shared_ptr<store::ScheduleStore> m_store;
    QPointer<platform::cloud::SyncEngine> m_engine;
    QPointer<ScheduleSyncEngine> m_owner;
    SyncStateFiles m_files;
    RecordCache m_cachedServerRecords;
    bool m_recordCacheLost = false;
    // Blocks that were there at the last marking, unknown to the cache and made before the
    // last fetch: the server lacks them because they were deleted elsewhere, or has them and
    // a fetch will say so. Never new, whatever is done to them here.
    QSet<platform::cloud::RecordID> m_mayBeDeletedElsewhere;
    // The token last written with the fetch mark; none when unknown.
    std::optional<QByteArray> m_storedMarkToken;
    // The zone went missing during a send: no block is known on the server until a fetch.
    bool m_zoneLostSinceFetch = false;
};

} // namespace hourlet::sync
