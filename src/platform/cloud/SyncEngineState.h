#pragma once

#include "platform/cloud/PendingRecordZoneChange.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>

#include <functional>
#include <optional>

namespace hourlet::platform::cloud {

// The saved form of a sync engine's state: pending changes, fetch tokens and the account the
// state belongs to, as one JSON document of the engine's own.
class SyncEngineStateSerialization {
public:
    SyncEngineStateSerialization() = default;
    explicit SyncEngineStateSerialization(QJsonObject json) : m_json(std::move(json)) {}

    const QJsonObject& json() const { return m_json; }

    // Compact JSON text.
    QByteArray toJson() const;
    // None when the text is not a state this engine wrote (not JSON, another format, another
    // version): the engine then starts fresh.
    static std::optional<SyncEngineStateSerialization> fromJson(const QByteArray& data);

    friend bool operator==(const SyncEngineStateSerialization&, const SyncEngineStateSerialization&) = default;

private:
    QJsonObject m_json;
};

// What the engine keeps between runs. Pending record zone changes keep the order in which
// they were added; adding a change that is pending already does nothing.
class SyncEngineState {
public:
    SyncEngineState() = default;
    // Restores a saved state; a serialization that does not read back gives a fresh state.
    explicit SyncEngineState(const std::optional<SyncEngineStateSerialization>& serialization);

    const QList<PendingRecordZoneChange>& pendingRecordZoneChanges() const { return m_pending; }
    bool hasPendingRecordZoneChanges() const { return !m_pending.isEmpty(); }
    void add(const QList<PendingRecordZoneChange>& pendingRecordZoneChanges);
    void remove(const QList<PendingRecordZoneChange>& pendingRecordZoneChanges);

    // The engine's bookkeeping. Changes being sent stay pending until the server answered;
    // one added again meanwhile (the block changed once more) stays pending afterwards.
    void beginSending(const QList<PendingRecordZoneChange>& changes);
    void finishSending(const QList<PendingRecordZoneChange>& completed);
    QByteArray changeToken(const ZoneID& zone) const { return m_changeTokens.value(zone); }
    void setChangeToken(const ZoneID& zone, QByteArray token);
    void forgetZone(const ZoneID& zone);
    QList<ZoneID> knownZoneIDs() const { return m_changeTokens.keys(); }
    // Records created here that no server answer has shown yet. Only these may be created on
    // the server; any other record the server does not have was deleted there.
    bool isNewRecord(const RecordID& id) const { return m_newRecordIDs.contains(id); }
    void markNewRecords(const QList<RecordID>& ids);
    void confirmRecords(const QList<RecordID>& ids);
    const QSet<RecordID>& newRecordIDs() const { return m_newRecordIDs; }
    // When the last successful fetch began (seconds since 1970); none before the first.
    std::optional<double> lastFetchTime() const { return m_lastFetchTime; }
    void setLastFetchTime(double secondsSince1970);
    // Drops every fetch token, so the next fetch lists every zone from scratch. A listing from
    // scratch shows no deletions, so each token is kept for fetching just the deletions since
    // it, once, before that listing.
    void forgetChangeTokens();
    QByteArray deletionToken(const ZoneID& zone) const { return m_deletionTokens.value(zone); }
    // A token kept elsewhere, for a zone this state has no token of.
    void setDeletionToken(const ZoneID& zone, QByteArray token);
    void clearDeletionToken(const ZoneID& zone);
    // The account this state was made for; none in a fresh state.
    const std::optional<QString>& accountIdentity() const { return m_accountIdentity; }
    void setAccountIdentity(std::optional<QString> accountIdentity);
    // Starts over for another account: no pending changes, no tokens.
    void resetForAccount(std::optional<QString> accountIdentity);

    SyncEngineStateSerialization serialization() const;

    // Called after every change, with whether changes were added.
    void setChangeHandler(std::function<void(bool added)> handler) { m_onChange = std::move(handler); }

private:
    void changed(bool added);

    QList<PendingRecordZoneChange> m_pending;
    QSet<PendingRecordZoneChange> m_pendingSet;
    QSet<PendingRecordZoneChange> m_sending;
    QSet<PendingRecordZoneChange> m_addedWhileSending;
    QHash<ZoneID, QByteArray> m_changeTokens;
    QHash<ZoneID, QByteArray> m_deletionTokens;
    QSet<RecordID> m_newRecordIDs;
    std::optional<double> m_lastFetchTime;
    std::optional<QString> m_accountIdentity;
    std::function<void(bool)> m_onChange;
};

} // namespace hourlet::platform::cloud
