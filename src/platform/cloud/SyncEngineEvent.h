#pragma once

#include "platform/cloud/AccountStatus.h"
#include "platform/cloud/CloudDatabase.h"
#include "platform/cloud/SyncEngineState.h"

#include <QSet>

#include <variant>

namespace hourlet::platform::cloud {

// The engine's state changed; save the serialization to start from it next time.
struct StateUpdateEvent {
    SyncEngineStateSerialization stateSerialization;
};

// The signed-in account differs from the one the state was made for. After signOut and
// switchAccounts the engine has dropped its pending changes and tokens.
struct AccountChangeEvent {
    AccountChangeType changeType;
    std::optional<QString> previousAccount;
    std::optional<QString> currentAccount;
};

// Zones that appeared or vanished on the server.
struct FetchedDatabaseChangesEvent {
    QList<ZoneID> modifications;
    QList<ZoneID> deletions;
};

// Records changed on the server, one page of a fetch.
struct FetchedRecordZoneChangesEvent {
    QList<Record> modifications;
    QList<RecordDeletion> deletions;
};

// A fetch listed the whole zone (it had no token to start from, or its token had expired):
// these are all the records the server holds there. A record known from an earlier fetch and
// missing here was deleted on the server; no deletion event says so.
struct FetchedWholeZoneEvent {
    ZoneID zoneID;
    QSet<QString> recordNames;
};

// The outcome of one sent batch. Changes that failed with a retryable error are not listed
// here: they stay pending and are sent again later.
struct SentRecordZoneChangesEvent : ModifyRecordsResult {
};

struct WillFetchChangesEvent {};
struct DidFetchChangesEvent {};
struct WillSendChangesEvent {};
struct DidSendChangesEvent {};

using SyncEngineEvent = std::variant<StateUpdateEvent, AccountChangeEvent, FetchedDatabaseChangesEvent,
                                     FetchedRecordZoneChangesEvent, FetchedWholeZoneEvent,
                                     SentRecordZoneChangesEvent,
                                     WillFetchChangesEvent, DidFetchChangesEvent,
                                     WillSendChangesEvent, DidSendChangesEvent>;

} // namespace hourlet::platform::cloud
