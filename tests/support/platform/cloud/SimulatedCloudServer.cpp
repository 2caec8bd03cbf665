/*
 * Keeps each account's zones, records and change logs in the server, reachable directly by tests
 * and through per-device database objects that behave like the asynchronous service. Each database
 * request awaits beginRequest, which waits the latency, counts the request and consults the
 * failure injector, then reads the container's current account and runs the matching server method
 * synchronously. Every saved version gets a fresh change tag and a new place in its zone's ordered
 * change log. Tokens pair the zone's incarnation with a log position, so fetchZoneChanges resumes
 * from a token and rejects one from an earlier zone of the same name.
 */
#include "platform/cloud/SimulatedCloudServer.h"

#include <QCoroTimer>
#include <QPointer>

namespace hourlet::platform::cloud {

namespace {

using Code = CloudError::Code;
using Request = SimulatedCloudServer::Request;

CloudError notSignedIn()
{
    return CloudError(Code::notAuthenticated, QStringLiteral("No account is signed in on this device."));
}

QByteArray makeToken(qint64 incarnation, qint64 sequence)
{
    // Tokens read "incarnation:sequence"; for example, zone incarnation 3 at change 17 gives
    // "3:17".
    return QByteArray::number(incarnation) + ':' + QByteArray::number(sequence);
}

// The incarnation and sequence of a token; none for a token this server did not make.
std::optional<std::pair<qint64, qint64>> parseToken(const QByteArray& token)
{
    // Anything but exactly two colon-separated integers, such as "3" or "3:x", is rejected, and
    // fetchZoneChanges treats that as an expired token.
    const QList<QByteArray> parts = token.split(':');
    if (parts.size() != 2)
        return std::nullopt;
    bool incarnationOK = false;
    bool sequenceOK = false;
    const qint64 incarnation = parts[0].toLongLong(&incarnationOK);
    const qint64 sequence = parts[1].toLongLong(&sequenceOK);
    if (!incarnationOK || !sequenceOK)
        return std::nullopt;
    return std::pair{incarnation, sequence};
}

// A device's private database: the requests of its container's current account.
class SimulatedCloudDatabase : public CloudDatabase {
public:
    SimulatedCloudDatabase(std::shared_ptr<SimulatedCloudServer> server, std::shared_ptr<SimulatedCloudContainer> container)
        : m_server(std::move(server)), m_container(std::move(container))
    {
    }

    QCoro::Task<RecordZone> saveZone(RecordZone zone) override
    {
        QCoro::Task<Started> starting = begin(Request::saveZone);
        const Started started = co_await std::move(starting);
        // The body captures by reference, which holds because finish calls it at once, inside this
        // coroutine's frame.
        co_return finish(started, [&] { return m_server->saveZone(started.account, zone); });
    }

    QCoro::Task<QList<ZoneID>> fetchAllZoneIDs() override
    {
        QCoro::Task<Started> starting = begin(Request::fetchAllZoneIDs);
        const Started started = co_await std::move(starting);
        co_return finish(started, [&] { return m_server->zoneIDs(started.account); });
    }

    QCoro::Task<ModifyRecordsResult> modifyRecords(QList<Record> recordsToSave, QList<RecordID> recordIDsToDelete) override
    {
        QCoro::Task<Started> starting = begin(Request::modifyRecords);
        const Started started = co_await std::move(starting);
        co_return finish(started, [&] { return m_server->modifyRecords(started.account, recordsToSave, recordIDsToDelete); });
    }

    QCoro::Task<ZoneChanges> fetchZoneChanges(ZoneID zoneID, QByteArray sinceToken) override
    {
        QCoro::Task<Started> starting = begin(Request::fetchZoneChanges);
        const Started started = co_await std::move(starting);
        co_return finish(started, [&] { return m_server->fetchZoneChanges(started.account, zoneID, sinceToken); });
    }

private:
    struct Started {
        QString account;
        std::optional<SimulatedCloudServer::InjectedFailure> lostResponse;
    };

    // Waits for the request's turn; gives the account it is made for.
    QCoro::Task<Started> begin(Request request)
    {
        // The device name is read before the wait and the account after it, so an account switched
        // during the latency is the one the request runs against.
        const QString device = m_container->deviceName();
        // Made outside the co_await: GCC 12 mishandles arguments inside it.
        QCoro::Task<std::optional<SimulatedCloudServer::InjectedFailure>> starting =
            m_server->beginRequest(request, device);
        auto failure = co_await std::move(starting);
        // A plain failure ends the request before the server is touched; a lost-response failure
        // is carried on in Started so the request still runs.
        if (failure && !failure->responseLost)
            throw failure->error;
        // A signed-out device fails with notAuthenticated only after the latency and any injected
        // failure have been passed.
        const std::optional<QString> account = m_container->accountIdentity();
        if (!account)
            throw notSignedIn();
        co_return Started{*account, std::move(failure)};
    }

    // Carries the request out; the answer is lost when the failure says so.
    template<class Body>
    static auto finish(const Started& started, Body&& body) -> std::invoke_result_t<Body>
    {
        // The body runs first, so with a lost response the server keeps the change while the
        // caller sees the error.
        auto result = body();
        if (started.lostResponse)
            throw started.lostResponse->error;
        return result;
    }

    std::shared_ptr<SimulatedCloudServer> m_server;
    std::shared_ptr<SimulatedCloudContainer> m_container;
};

} // namespace

std::shared_ptr<SimulatedCloudServer> SimulatedCloudServer::create()
{
    // The constructor is private, so make_shared cannot reach it; every server lives in a
    // shared_ptr, which shared_from_this in addDevice and beginRequest needs.
    return std::shared_ptr<SimulatedCloudServer>(new SimulatedCloudServer());
}

std::shared_ptr<SimulatedCloudContainer> SimulatedCloudServer::addDevice(const QString& deviceName,
                                                                         std::optional<QString> account,
                                                                         const QString& containerIdentifier)
{
    return std::make_shared<SimulatedCloudContainer>(shared_from_this(), deviceName, std::move(account),
                                                     containerIdentifier);
}

SimulatedCloudServer::FailureInjector SimulatedCloudServer::failEveryOtherRequest(int failures, bool responseLost)
{
    // The counters are shared by every copy of the injector. With failures = 2, requests 0 and 2
    // fail, 1 and 3 pass, and from 4 on all pass since no failures are left.
    auto state = std::make_shared<std::pair<int, int>>(0, failures); // requests seen, failures left
    return [state, responseLost](Request, const QString&) -> std::optional<InjectedFailure> {
        const bool fail = state->first++ % 2 == 0 && state->second > 0;
        if (!fail)
            return std::nullopt;
        --state->second;
        return InjectedFailure{CloudError(Code::networkFailure, QStringLiteral("The network connection was lost.")),
                               responseLost};
    };
}

QCoro::Task<std::optional<SimulatedCloudServer::InjectedFailure>> SimulatedCloudServer::beginRequest(Request request,
                                                                                                     QString device)
{
    // Holds the server across the suspension so its members stay valid even if the test drops its
    // last pointer meanwhile.
    const std::shared_ptr<SimulatedCloudServer> keepAlive = shared_from_this();
    // Even a zero latency suspends the request, so its answer comes only after the event loop has
    // run.
    QCoro::Task<> waiting = QCoro::sleepFor(m_latency);
    co_await std::move(waiting);
    // Counted after the wait and before the injector, so failed requests count too.
    ++m_requestCount;
    if (!m_failureInjector)
        co_return std::nullopt;
    co_return m_failureInjector(request, device);
}

SimulatedCloudServer::Zone* SimulatedCloudServer::findZone(const QString& account, const ZoneID& zone)
{
    const auto accountIt = m_accounts.find(account);
    if (accountIt == m_accounts.end())
        return nullptr;
    const auto zoneIt = accountIt->zones.find(zone);
    return zoneIt == accountIt->zones.end() ? nullptr : &*zoneIt;
}

const SimulatedCloudServer::Zone* SimulatedCloudServer::findZone(const QString& account, const ZoneID& zone) const
{
    return const_cast<SimulatedCloudServer*>(this)->findZone(account, zone);
}

CloudError SimulatedCloudServer::missingZoneError(const QString& account, const ZoneID& zone) const
{
    // value() on a missing account or zone yields false, so anything not deleted by the user reads
    // as zoneNotFound.
    if (m_accounts.value(account).deletedZonesByUser.value(zone))
        return CloudError(Code::userDeletedZone, QStringLiteral("The user deleted the zone “%1”.").arg(zone.zoneName));
    return CloudError(Code::zoneNotFound, QStringLiteral("The zone “%1” does not exist.").arg(zone.zoneName));
}

SimulatedCloudServer::Zone& SimulatedCloudServer::createZone(const QString& account, const ZoneID& zone)
{
    AccountDatabase& database = m_accounts[account];
    database.deletedZonesByUser.remove(zone);
    Zone& created = database.zones[zone];
    // Incarnations come from one server-wide counter, so a zone made again after deletion never
    // matches tokens of the zone before it, and its sequences restart at zero.
    created.incarnation = ++m_nextIncarnation;
    return created;
}

bool SimulatedCloudServer::hasZone(const QString& account, const ZoneID& zone) const
{
    return findZone(account, zone) != nullptr;
}

QList<Record> SimulatedCloudServer::records(const QString& account, const ZoneID& zone) const
{
    QList<Record> result;
    if (const Zone* found = findZone(account, zone)) {
        for (const StoredRecord& stored : found->records)
            result.append(stored.record);
    }
    return result;
}

std::optional<Record> SimulatedCloudServer::record(const QString& account, const RecordID& id) const
{
    const Zone* zone = findZone(account, id.zoneID);
    if (!zone)
        return std::nullopt;
    const auto it = zone->records.constFind(id.recordName);
    if (it == zone->records.cend())
        return std::nullopt;
    return it->record;
}

Record SimulatedCloudServer::putRecord(const QString& account, Record record)
{
    // Unlike modifyRecords, this skips the change-tag check and creates a missing zone.
    Zone* zone = findZone(account, record.recordID().zoneID);
    if (!zone)
        zone = &createZone(account, record.recordID().zoneID);
    return store(*zone, std::move(record));
}

void SimulatedCloudServer::removeRecord(const QString& account, const RecordID& id)
{
    if (Zone* zone = findZone(account, id.zoneID); zone && zone->records.contains(id.recordName))
        recordDeletion(*zone, id.recordName);
}

void SimulatedCloudServer::deleteZone(const QString& account, const ZoneID& zone, bool byUser)
{
    AccountDatabase& database = m_accounts[account];
    // Removing a zone that does not exist still records the flag, which later decides between
    // userDeletedZone and zoneNotFound.
    database.zones.remove(zone);
    database.deletedZonesByUser.insert(zone, byUser);
}

Record SimulatedCloudServer::store(Zone& zone, Record record)
{
    const QString name = record.recordID().recordName;
    // Tags come from one server-wide counter, so every saved version, in any zone, gets a tag no
    // other version had.
    record.setChangeTag(QStringLiteral("tag-%1").arg(++m_nextTag));
    if (const auto deletion = zone.deletionSequences.constFind(name); deletion != zone.deletionSequences.cend()) {
        // A record made again loses its deletion entry, so a fetch since before the deletion sees
        // only the new version.
        zone.changes.erase(*deletion);
        zone.deletionSequences.erase(deletion);
    }
    StoredRecord& stored = zone.records[name];
    // The record's previous change entry is dropped, keeping at most one entry per record; a new
    // record has sequence 0, which no entry uses since sequences start at 1.
    zone.changes.erase(stored.sequence);
    stored.record = record;
    stored.sequence = ++zone.lastSequence;
    zone.changes[stored.sequence] = Change{name, record.recordType(), false};
    return record;
}

void SimulatedCloudServer::recordDeletion(Zone& zone, const QString& recordName)
{
    const StoredRecord stored = zone.records.take(recordName);
    zone.changes.erase(stored.sequence);
    // The deletion takes the next sequence, so fetches with a token from before it report it;
    // deletionSequences lets store() drop it if the name is saved again.
    zone.changes[++zone.lastSequence] = Change{recordName, stored.record.recordType(), true};
    zone.deletionSequences.insert(recordName, zone.lastSequence);
}

RecordZone SimulatedCloudServer::saveZone(const QString& account, const RecordZone& zone)
{
    if (findZone(account, zone.zoneID))
        throw CloudError(Code::serverRejectedRequest, QStringLiteral("The zone “%1” exists already.").arg(zone.zoneID.zoneName));
    createZone(account, zone.zoneID);
    return zone;
}

QList<ZoneID> SimulatedCloudServer::zoneIDs(const QString& account) const
{
    return m_accounts.value(account).zones.keys();
}

std::optional<CloudError> SimulatedCloudServer::checkSave(const QString& account, const Record& record) const
{
    const Zone* zone = findZone(account, record.recordID().zoneID);
    if (!zone)
        return missingZoneError(account, record.recordID().zoneID);
    const auto existing = zone->records.constFind(record.recordID().recordName);
    // An absent record is accepted only without a change tag, as a creation; a record sent with a
    // tag names a version the server does not hold.
    if (existing == zone->records.cend()) {
        if (record.changeTag().isEmpty())
            return std::nullopt;
        return CloudError(Code::unknownItem, QStringLiteral("The record “%1” does not exist.").arg(record.recordID().recordName));
    }
    // Any mismatch, an empty tag included, is a conflict, and the server's current version is
    // passed along with the error.
    if (existing->record.changeTag() != record.changeTag()) {
        return CloudError(Code::serverRecordChanged,
                          QStringLiteral("The record “%1” was changed on the server.").arg(record.recordID().recordName),
                          existing->record);
    }
    return std::nullopt;
}

ModifyRecordsResult SimulatedCloudServer::modifyRecords(const QString& account, const QList<Record>& recordsToSave,
                                                        const QList<RecordID>& recordIDsToDelete)
{
    ModifyRecordsResult result;
    // Saves run in list order against the state left by earlier ones: two saves of one record with
    // the same tag leave the second failing with serverRecordChanged, because the first gave it a
    // new tag. A failure does not stop the rest.
    for (const Record& record : recordsToSave) {
        if (auto error = checkSave(account, record)) {
            result.failedRecordSaves.append(FailedRecordSave{record, std::move(*error)});
            continue;
        }
        result.savedRecords.append(store(*findZone(account, record.recordID().zoneID), record));
    }
    for (const RecordID& id : recordIDsToDelete) {
        Zone* zone = findZone(account, id.zoneID);
        if (!zone) {
            result.failedRecordDeletes.insert(id, missingZoneError(account, id.zoneID));
        } else if (!zone->records.contains(id.recordName)) {
            result.failedRecordDeletes.insert(
                id, CloudError(Code::unknownItem, QStringLiteral("The record “%1” does not exist.").arg(id.recordName)));
        } else {
            recordDeletion(*zone, id.recordName);
            result.deletedRecordIDs.append(id);
        }
    }
    return result;
}

ZoneChanges SimulatedCloudServer::fetchZoneChanges(const QString& account, const ZoneID& zoneID,
                                                   const QByteArray& sinceToken) const
{
    const Zone* zone = findZone(account, zoneID);
    if (!zone)
        throw missingZoneError(account, zoneID);
    qint64 since = 0;
    if (!sinceToken.isEmpty()) {
        const auto parsed = parseToken(sinceToken);
        // A token of a zone since deleted and made again speaks of another zone.
        if (parsed && parsed->first != zone->incarnation)
            throw CloudError(Code::zoneNotFound, QStringLiteral("The zone “%1” the change token belongs to was deleted.")
                                                     .arg(zoneID.zoneName));
        if (!parsed || parsed->second > zone->lastSequence)
            throw CloudError(Code::changeTokenExpired, QStringLiteral("The change token is no longer valid."));
        since = parsed->second;
    }
    ZoneChanges changes;
    qint64 last = since;
    int count = 0;
    // Example with page size 2 and modification entries at 3, 5 and 7: a fetch from scratch
    // returns 3 and 5, sets moreComing on reaching 7 and ends its token at 5; the next fetch
    // starts past 5 and returns 7.
    for (auto it = zone->changes.upper_bound(since); it != zone->changes.end(); ++it) {
        if (count == m_fetchPageSize) {
            changes.moreComing = true;
            break;
        }
        const Change& change = it->second;
        // Who has seen nothing has nothing to forget.
        if (change.deleted && sinceToken.isEmpty())
            continue;
        const RecordID id{change.recordName, zoneID};
        if (change.deleted)
            changes.deletions.append(RecordDeletion{id, change.recordType});
        else
            changes.modifications.append(zone->records.value(change.recordName).record);
        last = it->first;
        ++count;
    }
    // A complete answer moves the token to the zone's last sequence, past skipped deletions and
    // erased entries, so the next fetch does not rescan them.
    if (!changes.moreComing)
        last = std::max(last, zone->lastSequence);
    changes.changeToken = makeToken(zone->incarnation, last);
    return changes;
}

SimulatedCloudContainer::SimulatedCloudContainer(std::shared_ptr<SimulatedCloudServer> server, QString deviceName,
                                                 std::optional<QString> account, QString containerIdentifier)
    : CloudContainer(std::move(containerIdentifier)), m_server(std::move(server)),
      m_deviceName(std::move(deviceName)), m_account(std::move(account))
{
}

QCoro::Task<AccountStatus> SimulatedCloudContainer::accountStatus()
{
    // The container may be destroyed during the wait; QPointer notices that, and the local copy of
    // the server keeps it alive meanwhile.
    const QPointer<SimulatedCloudContainer> self(this);
    const std::shared_ptr<SimulatedCloudServer> server = m_server;
    QCoro::Task<std::optional<SimulatedCloudServer::InjectedFailure>> starting =
        server->beginRequest(SimulatedCloudServer::Request::accountStatus, m_deviceName);
    const auto failure = co_await std::move(starting);
    // Here any injected failure is thrown, whether its response is marked lost or not.
    if (failure)
        throw failure->error;
    if (!self)
        co_return AccountStatus::couldNotDetermine;
    if (m_statusOverride)
        co_return *m_statusOverride;
    co_return m_account ? AccountStatus::available : AccountStatus::noAccount;
}

std::shared_ptr<CloudDatabase> SimulatedCloudContainer::privateCloudDatabase()
{
    // shared_from_this requires the container to be held by a shared_ptr, as addDevice makes it;
    // each call makes a new database object.
    return std::make_shared<SimulatedCloudDatabase>(m_server, shared_from_this());
}

void SimulatedCloudContainer::setAccount(std::optional<QString> account)
{
    // accountChanged is emitted only when the account actually changes.
    if (m_account == account)
        return;
    m_account = std::move(account);
    emit accountChanged();
}

} // namespace hourlet::platform::cloud
