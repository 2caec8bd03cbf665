/*
 * Holds the sync engine's state between runs and converts it to and from one JSON object tagged
 * with a format name and a version. The constructor and fromJson both reject a wrong format or
 * version, so such a document gives a fresh, empty state. In memory the pending changes live in a
 * list that keeps their order and a set that keeps them unique, and the two are always changed
 * together. Every mutator that really changes something calls the change handler; only add passes
 * true.
 */
#include "platform/cloud/SyncEngineState.h"

#include "platform/cloud/RecordCoding.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace hourlet::platform::cloud {

namespace {

// The format and version are written by serialization and checked by both fromJson and the
// restoring constructor.
const QString formatKey = QStringLiteral("format");
const QString formatName = QStringLiteral("hourlet-sync-engine-state");
const QString versionKey = QStringLiteral("version");
// 2: records created here and not yet confirmed by the server are kept. A state of version 1
// reads as a fresh one, so the records are worked out anew at the sign-in that follows.
constexpr int currentVersion = 2;
const QString newRecordsKey = QStringLiteral("newRecords");
const QString lastFetchKey = QStringLiteral("lastFetch");
const QString accountKey = QStringLiteral("account");
const QString pendingKey = QStringLiteral("pendingRecordZoneChanges");
const QString tokensKey = QStringLiteral("changeTokens");
const QString deletionTokensKey = QStringLiteral("deletionTokens");
const QString kindKey = QStringLiteral("kind");
const QString saveKind = QStringLiteral("save");
const QString deleteKind = QStringLiteral("delete");
const QString zoneKey = QStringLiteral("zone");
const QString tokenKey = QStringLiteral("token");

QJsonObject pendingToJson(const PendingRecordZoneChange& change)
{
    QJsonObject object = recordIDToJson(change.recordID);
    // Any kind other than saveRecord is written as a delete.
    object.insert(kindKey, change.kind == PendingRecordZoneChange::Kind::saveRecord ? saveKind : deleteKind);
    return object;
}

std::optional<PendingRecordZoneChange> pendingFromJson(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    const auto id = recordIDFromJson(object);
    const QString kind = object.value(kindKey).toString();
    // An entry with an unreadable record ID or an unknown kind gives none, and the constructor
    // skips it.
    if (!id || (kind != saveKind && kind != deleteKind))
        return std::nullopt;
    return kind == saveKind ? PendingRecordZoneChange::saveRecord(*id)
                            : PendingRecordZoneChange::deleteRecord(*id);
}

QHash<ZoneID, QByteArray> tokensFromJson(const QJsonArray& array)
{
    QHash<ZoneID, QByteArray> tokens;
    for (const QJsonValue& value : array) {
        const QJsonObject entry = value.toObject();
        const auto zone = zoneIDFromJson(entry.value(zoneKey).toObject());
        const QJsonValue token = entry.value(tokenKey);
        // Entries without a readable zone or a string token are skipped. Tokens are stored as
        // Base64 text, because JSON holds no raw bytes.
        if (zone && token.isString())
            tokens.insert(*zone, QByteArray::fromBase64(token.toString().toLatin1()));
    }
    return tokens;
}

QJsonArray tokensToJson(const QHash<ZoneID, QByteArray>& tokens)
{
    QJsonArray array;
    for (auto it = tokens.cbegin(); it != tokens.cend(); ++it) {
        array.append(QJsonObject{{zoneKey, zoneIDToJson(it.key())},
                                 {tokenKey, QString::fromLatin1(it.value().toBase64())}});
    }
    return array;
}

} // namespace

QByteArray SyncEngineStateSerialization::toJson() const
{
    return QJsonDocument(m_json).toJson(QJsonDocument::Compact);
}

std::optional<SyncEngineStateSerialization> SyncEngineStateSerialization::fromJson(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // A document that is not an object, or has another format or version, gives none, so the
    // engine starts fresh.
    if (object.value(formatKey).toString() != formatName || object.value(versionKey).toInt() != currentVersion)
        return std::nullopt;
    return SyncEngineStateSerialization(object);
}

SyncEngineState::SyncEngineState(const std::optional<SyncEngineStateSerialization>& serialization)
{
    if (!serialization)
        return;
    const QJsonObject& json = serialization->json();
    // This repeats fromJson's check, because a serialization can also be built straight from a
    // JSON object.
    if (json.value(formatKey).toString() != formatName || json.value(versionKey).toInt() != currentVersion)
        return;
    const QJsonValue account = json.value(accountKey);
    // An account saved as null fails isString and stays none, which matches what serialization
    // writes for none.
    if (account.isString())
        m_accountIdentity = account.toString();
    for (const QJsonValue& value : json.value(pendingKey).toArray()) {
        // A change listed twice in the saved document is kept only once, at its first place.
        if (const auto change = pendingFromJson(value); change && !m_pendingSet.contains(*change)) {
            m_pending.append(*change);
            m_pendingSet.insert(*change);
        }
    }
    if (const QJsonValue lastFetch = json.value(lastFetchKey); lastFetch.isDouble())
        m_lastFetchTime = lastFetch.toDouble();
    for (const QJsonValue& value : json.value(newRecordsKey).toArray()) {
        if (const auto id = recordIDFromJson(value.toObject()))
            m_newRecordIDs.insert(*id);
    }
    m_changeTokens = tokensFromJson(json.value(tokensKey).toArray());
    m_deletionTokens = tokensFromJson(json.value(deletionTokensKey).toArray());
}

void SyncEngineState::add(const QList<PendingRecordZoneChange>& pendingRecordZoneChanges)
{
    bool added = false;
    for (const PendingRecordZoneChange& change : pendingRecordZoneChanges) {
        // The change is recorded even when it is pending already. Example: a save of record A is
        // being sent, and A changes again. The save is then marked here and skipped below as a
        // duplicate, so finishSending leaves it pending for another send.
        if (m_sending.contains(change))
            m_addedWhileSending.insert(change);
        if (m_pendingSet.contains(change))
            continue;
        m_pendingSet.insert(change);
        m_pending.append(change);
        added = true;
    }
    // Only a real addition reports true; adding changes that are all pending already calls no
    // handler.
    if (added)
        changed(true);
}

void SyncEngineState::remove(const QList<PendingRecordZoneChange>& pendingRecordZoneChanges)
{
    QSet<PendingRecordZoneChange> removed;
    for (const PendingRecordZoneChange& change : pendingRecordZoneChanges) {
        if (m_pendingSet.remove(change))
            removed.insert(change);
    }
    if (removed.isEmpty())
        return;
    // The removed changes are collected first, so the list is filtered in one pass whatever the
    // number of changes.
    m_pending.removeIf([&removed](const PendingRecordZoneChange& change) { return removed.contains(change); });
    changed(false);
}

void SyncEngineState::beginSending(const QList<PendingRecordZoneChange>& changes)
{
    // Each call replaces the set of changes in flight and forgets the earlier marks, so one batch
    // is tracked at a time.
    m_sending = QSet<PendingRecordZoneChange>(changes.cbegin(), changes.cend());
    m_addedWhileSending.clear();
}

void SyncEngineState::finishSending(const QList<PendingRecordZoneChange>& completed)
{
    QList<PendingRecordZoneChange> done;
    done.reserve(completed.size());
    for (const PendingRecordZoneChange& change : completed) {
        // Completed changes that were added again during the send stay pending; the rest are
        // removed through remove, which calls the handler.
        if (!m_addedWhileSending.contains(change))
            done.append(change);
    }
    m_sending.clear();
    m_addedWhileSending.clear();
    remove(done);
}

void SyncEngineState::setAccountIdentity(std::optional<QString> accountIdentity)
{
    m_accountIdentity = std::move(accountIdentity);
    changed(false);
}

void SyncEngineState::setChangeToken(const ZoneID& zone, QByteArray token)
{
    m_changeTokens.insert(zone, std::move(token));
    changed(false);
}

void SyncEngineState::markNewRecords(const QList<RecordID>& ids)
{
    const qsizetype before = m_newRecordIDs.size();
    for (const RecordID& id : ids)
        m_newRecordIDs.insert(id);
    // The size is compared because inserting an ID that is already present does not grow the set,
    // and then no handler call is made.
    if (m_newRecordIDs.size() != before)
        changed(false);
}

void SyncEngineState::confirmRecords(const QList<RecordID>& ids)
{
    bool removed = false;
    // remove is written first so that the || never skips it once an earlier ID was found.
    for (const RecordID& id : ids)
        removed = m_newRecordIDs.remove(id) || removed;
    if (removed)
        changed(false);
}

void SyncEngineState::setLastFetchTime(double secondsSince1970)
{
    m_lastFetchTime = secondsSince1970;
    changed(false);
}

void SyncEngineState::forgetChangeTokens()
{
    if (m_changeTokens.isEmpty())
        return;
    for (auto it = m_changeTokens.cbegin(); it != m_changeTokens.cend(); ++it) {
        // Empty tokens are not kept, since there is nothing to fetch deletions since. A token here
        // replaces any deletion token the zone had already.
        if (!it.value().isEmpty())
            m_deletionTokens.insert(it.key(), it.value());
    }
    m_changeTokens.clear();
    changed(false);
}

void SyncEngineState::setDeletionToken(const ZoneID& zone, QByteArray token)
{
    m_deletionTokens.insert(zone, std::move(token));
    changed(false);
}

void SyncEngineState::clearDeletionToken(const ZoneID& zone)
{
    if (m_deletionTokens.remove(zone))
        changed(false);
}

void SyncEngineState::forgetZone(const ZoneID& zone)
{
    const bool hadToken = m_changeTokens.remove(zone);
    // Both removals run before the test, so a zone loses its change token and its deletion token
    // together.
    if (m_deletionTokens.remove(zone) || hadToken)
        changed(false);
}

void SyncEngineState::resetForAccount(std::optional<QString> accountIdentity)
{
    // Clears everything, including the changes in flight, and sets the new account without calling
    // the change handler.
    m_pending.clear();
    m_pendingSet.clear();
    m_sending.clear();
    m_addedWhileSending.clear();
    m_changeTokens.clear();
    m_deletionTokens.clear();
    m_newRecordIDs.clear();
    m_lastFetchTime.reset();
    m_accountIdentity = std::move(accountIdentity);
}

SyncEngineStateSerialization SyncEngineState::serialization() const
{
    QJsonObject json;
    json.insert(formatKey, formatName);
    json.insert(versionKey, currentVersion);
    // No account is written as JSON null.
    json.insert(accountKey, m_accountIdentity ? QJsonValue(*m_accountIdentity) : QJsonValue());
    QJsonArray pending;
    for (const PendingRecordZoneChange& change : m_pending)
        pending.append(pendingToJson(change));
    json.insert(pendingKey, pending);
    json.insert(tokensKey, tokensToJson(m_changeTokens));
    // Deletion tokens and the last fetch time are left out when absent, and the constructor reads
    // a missing key as empty or none.
    if (!m_deletionTokens.isEmpty())
        json.insert(deletionTokensKey, tokensToJson(m_deletionTokens));
    QJsonArray newRecords;
    for (const RecordID& id : m_newRecordIDs)
        newRecords.append(recordIDToJson(id));
    json.insert(newRecordsKey, newRecords);
    if (m_lastFetchTime)
        json.insert(lastFetchKey, *m_lastFetchTime);
    return SyncEngineStateSerialization(json);
}

void SyncEngineState::changed(bool added)
{
    // With no handler set, changes are made without any notice.
    if (m_onChange)
        m_onChange(added);
}

} // namespace hourlet::platform::cloud
