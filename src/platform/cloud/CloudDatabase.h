#pragma once

#include "platform/cloud/CloudError.h"
#include "platform/cloud/Record.h"
#include "platform/cloud/RecordID.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>

namespace hourlet::platform::cloud {

// A zone of records in a database.
struct RecordZone {
    ZoneID zoneID;

    friend bool operator==(const RecordZone&, const RecordZone&) = default;
};

// A save the server refused, with the record as it was sent.
struct FailedRecordSave {
    Record record;
    CloudError error;
};

// The outcome of one modifyRecords request, record by record. Every record sent to be saved
// ends in exactly one of savedRecords (as the server now holds it, with its new change tag)
// and failedRecordSaves; every identifier sent to be deleted in exactly one of
// deletedRecordIDs and failedRecordDeletes.
struct ModifyRecordsResult {
    QList<Record> savedRecords;
    QList<FailedRecordSave> failedRecordSaves;
    QList<RecordID> deletedRecordIDs;
    QHash<RecordID, CloudError> failedRecordDeletes;
};

// A record that was deleted on the server, with the type it had.
struct RecordDeletion {
    RecordID recordID;
    QString recordType;
};

// What changed in a zone since a fetch token. The token is opaque: each backend decides what
// it holds (a change counter, a listing of tags, ...); the sync engine only stores it and
// hands it back.
struct ZoneChanges {
    QList<Record> modifications;    // each with the server's change tag
    QList<RecordDeletion> deletions;
    QByteArray changeToken;         // pass to the next fetch
    bool moreComing = false;        // fetch again at once with changeToken for the rest
};

// A database of zones and records on a server: what the sync engine and the zone set-up
// need. Every call runs asynchronously and resumes on the caller's (main) thread. A failure
// of the whole request throws CloudError; retryable codes mean the same request may be made
// again later.
//
// Backends: the in-process simulated server (tests) and WebDAV (records as resources with
// strong ETags as change tags; per-record PUT/DELETE, PROPFIND listings).
class CloudDatabase {
public:
    virtual ~CloudDatabase() = default;

    // Checks once that the server offers what sync relies on; throws serverNotSupported naming
    // what it lacks. The engine calls it before its first fetch. Servers of known behaviour
    // need no check.
    virtual QCoro::Task<> checkServer() { co_return; }

    // Creates the zone and returns it. Throws serverRejectedRequest (15) when the zone
    // exists already.
    virtual QCoro::Task<RecordZone> saveZone(RecordZone zone) = 0;

    // The zones of the database.
    virtual QCoro::Task<QList<ZoneID>> fetchAllZoneIDs() = 0;

    // Saves and deletes records, reporting each record's outcome. A saved record whose change
    // tag is not the server's current one (an empty tag while the server has the record
    // included) fails with serverRecordChanged (14) carrying the server's record when it can
    // be read; a tag given for a record the server does not have fails with unknownItem (11);
    // deleting a record the server does not have fails with unknownItem (11); a missing zone
    // fails each record with zoneNotFound (26) or userDeletedZone (28). A record failing with
    // a retryable error may be sent again later.
    virtual QCoro::Task<ModifyRecordsResult> modifyRecords(QList<Record> recordsToSave,
                                                          QList<RecordID> recordIDsToDelete) = 0;

    // The fetch token of the zone as it stands after this client's own saves and deletions
    // went through, so the next fetch does not bring them back as changes. The default keeps
    // the token.
    virtual QByteArray tokenAfterOwnChanges(const ZoneID& zoneID, const QByteArray& token,
                                            const QList<Record>& savedRecords,
                                            const QList<RecordID>& deletedRecordIDs)
    {
        Q_UNUSED(zoneID);
        Q_UNUSED(savedRecords);
        Q_UNUSED(deletedRecordIDs);
        return token;
    }

    // The changes of the zone since the token (an empty token: every record of the zone).
    // Throws zoneNotFound (26) or userDeletedZone (28) when the zone is gone, and
    // changeTokenExpired (21) when the token no longer applies.
    virtual QCoro::Task<ZoneChanges> fetchZoneChanges(ZoneID zoneID, QByteArray sinceToken) = 0;
};

} // namespace hourlet::platform::cloud
