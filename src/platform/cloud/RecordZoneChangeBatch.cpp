/*
 * Builds scopes that decide which pending changes a send covers, and fills a batch by walking
 * pending changes in order. Deletes become IDs; saves become records taken from the provider.
 */
#include "platform/cloud/RecordZoneChangeBatch.h"

namespace hourlet::platform::cloud {

SendChangesScope SendChangesScope::zoneIDs(QSet<ZoneID> zones)
{
    SendChangesScope scope;
    scope.m_kind = Kind::zoneIDs;
    scope.m_zoneIDs = std::move(zones);
    return scope;
}

SendChangesScope SendChangesScope::recordIDs(QSet<RecordID> records)
{
    SendChangesScope scope;
    scope.m_kind = Kind::recordIDs;
    scope.m_recordIDs = std::move(records);
    return scope;
}

bool SendChangesScope::contains(const RecordID& recordID) const
{
    switch (m_kind) {
    case Kind::all:
        return true;
    case Kind::zoneIDs:
        // A zones scope matches by zone ID alone, so any record in a listed zone counts.
        return m_zoneIDs.contains(recordID.zoneID);
    case Kind::recordIDs:
        return m_recordIDs.contains(recordID);
    }
    return false;
}

RecordZoneChangeBatch::RecordZoneChangeBatch(const QList<PendingRecordZoneChange>& pendingChanges,
                                             const RecordProvider& recordProvider)
{
    for (const PendingRecordZoneChange& change : pendingChanges) {
        // Only changes actually taken count toward the cap; skipped saves don't. With an empty
        // provider every save is skipped and only deletes are taken.
        if (m_recordsToSave.size() + m_recordIDsToDelete.size() >= maximumSize)
            break;
        if (change.kind == PendingRecordZoneChange::Kind::deleteRecord) {
            m_recordIDsToDelete.append(change.recordID);
        } else if (auto record = recordProvider ? recordProvider(change.recordID) : std::nullopt) {
            m_recordsToSave.append(std::move(*record));
        }
    }
}

} // namespace hourlet::platform::cloud
