#pragma once

#include "platform/cloud/PendingRecordZoneChange.h"
#include "platform/cloud/Record.h"

#include <QList>
#include <QSet>

#include <functional>
#include <optional>

namespace hourlet::platform::cloud {

// Which pending changes a send covers.
class SendChangesScope {
public:
    // Every change.
    SendChangesScope() = default;
    static SendChangesScope zoneIDs(QSet<ZoneID> zones);
    static SendChangesScope recordIDs(QSet<RecordID> records);

    bool contains(const RecordID& recordID) const;
    bool coversEverything() const { return m_kind == Kind::all; }
    bool contains(const PendingRecordZoneChange& change) const { return contains(change.recordID); }

private:
    enum class Kind { all, zoneIDs, recordIDs };
    Kind m_kind = Kind::all;
    QSet<ZoneID> m_zoneIDs;
    QSet<RecordID> m_recordIDs;
};

struct SendChangesOptions {
    SendChangesScope scope;
};

// What the engine tells the delegate when it asks for the next batch.
struct SendChangesContext {
    enum class Reason { scheduled, explicitRequest };
    Reason reason = Reason::scheduled;
    SendChangesOptions options;
};

// The changes of one send, taken in order from the pending changes given: every delete, and
// every save whose record the provider gives (a save it gives nothing for is left out). A batch
// holds at most maximumSize changes; the rest stay pending for the next one.
class RecordZoneChangeBatch {
public:
    using RecordProvider = std::function<std::optional<Record>(const RecordID&)>;

    static constexpr qsizetype maximumSize = 1000;

    RecordZoneChangeBatch(const QList<PendingRecordZoneChange>& pendingChanges,
                          const RecordProvider& recordProvider);

    const QList<Record>& recordsToSave() const { return m_recordsToSave; }
    const QList<RecordID>& recordIDsToDelete() const { return m_recordIDsToDelete; }
    bool isEmpty() const { return m_recordsToSave.isEmpty() && m_recordIDsToDelete.isEmpty(); }

private:
    QList<Record> m_recordsToSave;
    QList<RecordID> m_recordIDsToDelete;
};

} // namespace hourlet::platform::cloud
