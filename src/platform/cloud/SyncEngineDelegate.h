#pragma once

#include "platform/cloud/RecordZoneChangeBatch.h"
#include "platform/cloud/SyncEngineEvent.h"

#include <QCoroTask>

#include <optional>

namespace hourlet::platform::cloud {

class SyncEngine;

// What the sync engine asks of the program. Called on the main thread, one call at a time:
// an event is handed over only after the previous call returned (or, for a batch request,
// finished).
class SyncEngineDelegate {
public:
    virtual ~SyncEngineDelegate() = default;

    virtual void handleEvent(const SyncEngineEvent& event, SyncEngine& syncEngine) = 0;

    // The next changes to send, or none when nothing in the context's scope is to be sent.
    virtual QCoro::Task<std::optional<RecordZoneChangeBatch>> nextRecordZoneChangeBatch(
        SendChangesContext context, SyncEngine& syncEngine) = 0;
};

} // namespace hourlet::platform::cloud
