/*
 * Records sync engine events for tests and builds send batches from the engine's own pending list.
 * handleEvent sets deliveredBadly when an event arrives off the application's main thread or while
 * another is still being handled, then stores the event and calls the optional onEvent hook.
 * nextRecordZoneChangeBatch counts every call, keeps only the pending changes inside the send
 * scope and turns each record ID into a Note through noteRecord.
 */
#include "RecordingDelegate.h"

#include <QCoreApplication>
#include <QThread>

namespace hourlet::test {

using namespace platform::cloud;

RecordID noteID(const QString& name)
{
    return RecordID{name, ZoneID{QStringLiteral("Notes"), currentUserDefaultName}};
}

Record noteRecord(const QString& name, const QString& text)
{
    Record record(QStringLiteral("Note"), noteID(name));
    record.setText(QStringLiteral("text"), text);
    return record;
}

void RecordingDelegate::handleEvent(const SyncEngineEvent& event, SyncEngine&)
{
    // m_handling stays true while onEvent runs, so an event delivered from inside the hook also
    // counts as a nested delivery.
    if (m_handling || QThread::currentThread() != QCoreApplication::instance()->thread())
        deliveredBadly = true;
    m_handling = true;
    events.append(event);
    if (onEvent)
        onEvent(event);
    m_handling = false;
}

QCoro::Task<std::optional<RecordZoneChangeBatch>> RecordingDelegate::nextRecordZoneChangeBatch(SendChangesContext context,
                                                                                              SyncEngine& engine)
{
    ++batchRequests;
    QList<PendingRecordZoneChange> changes;
    for (const PendingRecordZoneChange& change : engine.state().pendingRecordZoneChanges()) {
        if (context.options.scope.contains(change))
            changes.append(change);
    }
    if (changes.isEmpty())
        co_return std::nullopt;
    co_return RecordZoneChangeBatch(changes, [](const RecordID& id) { return noteRecord(id.recordName); });
}

} // namespace hourlet::test
