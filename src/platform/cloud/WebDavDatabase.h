#pragma once

#include "platform/cloud/CloudDatabase.h"
#include "platform/cloud/WebDavClient.h"

#include <QUrl>

#include <functional>
#include <memory>

namespace hourlet::platform::cloud {

// Where a database's requests go: the container's collection and the client that carries the
// account's credentials.
struct WebDavEndpoint {
    QUrl containerUrl;  // ends with "/"
    std::shared_ptr<WebDavClient> client;
};

// A cloud database on a WebDAV server (class 1 with strong ETags and conditional requests):
//
//   <container URL>                          the container, a collection
//   <container URL>/<zone name>/             a zone, a collection
//   <zone URL>/<percent-encoded name>.json   a record: its type and typed fields as JSON
//
// A record's change tag is its resource's strong ETag: saves are PUTs with If-Match (a known
// tag) or If-None-Match: * (a new record), so nobody's version is overwritten unseen. The fetch
// token is the zone's listing of names, tags and record types as of the last fetch; a PROPFIND
// compared with it tells what changed and what vanished.
class WebDavDatabase final : public CloudDatabase {
public:
    // Gives the endpoint for the next request, or throws CloudError (for instance when the
    // account it was made for is gone).
    using EndpointProvider = std::function<QCoro::Task<WebDavEndpoint>()>;

    explicit WebDavDatabase(EndpointProvider endpoint);

    // The most records fetched in one page of a fetch; more come with moreComing.
    static constexpr qsizetype fetchPageSize = 1000;
    // Requests in flight at once for the records of one modify or fetch.
    static constexpr int parallelRequests = 4;

    // Name of the file the server check writes into the container and deletes again.
    static inline const QString probeFileName = QStringLiteral(".hourlet-server-check");

    // PUT of a new file, a second PUT with If-None-Match: * and one with a wrong If-Match
    // (both must be refused with 412), a listing that must give the file's getetag, a GET that
    // must give its ETag, DELETE.
    QCoro::Task<> checkServer() override;
    QCoro::Task<RecordZone> saveZone(RecordZone zone) override;
    QCoro::Task<QList<ZoneID>> fetchAllZoneIDs() override;
    QCoro::Task<ModifyRecordsResult> modifyRecords(QList<Record> recordsToSave,
                                                  QList<RecordID> recordIDsToDelete) override;
    QCoro::Task<ZoneChanges> fetchZoneChanges(ZoneID zoneID, QByteArray sinceToken) override;
    // The listing with the tags of the saved records and without the deleted ones.
    QByteArray tokenAfterOwnChanges(const ZoneID& zoneID, const QByteArray& token, const QList<Record>& savedRecords,
                                    const QList<RecordID>& deletedRecordIDs) override;

private:
    // The listing a paged fetch goes on from, so that one fetch lists the zone once.
    struct PagedListing {
        ZoneID zoneID;
        QByteArray token;
        QHash<QString, QByteArray> tags;
    };

    EndpointProvider m_endpoint;
    bool m_serverChecked = false;
    std::optional<PagedListing> m_pagedListing;
};

} // namespace hourlet::platform::cloud
