#pragma once

#include "platform/cloud/CloudDatabase.h"
#include "platform/cloud/WebDavClient.h"
#include "platform/cloud/WebDavListing.h"
#include "platform/cloud/WebDavMultistatus.h"

#include <QSet>
#include <QUrl>

#include <algorithm>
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
//   <zone URL>/.hourlet-zone                 the zone's identity: a random id written when
//                                            the zone is made
//
// A record's change tag is its resource's strong ETag: saves are PUTs with If-Match (a known
// tag) or If-None-Match: * (a new record), so nobody's version is overwritten unseen. The fetch
// token is the zone's listing of names, tags and record types as of the last fetch; a PROPFIND
// compared with it tells what changed and what vanished.
//
// Listing a zone costs about 360 bytes per record, so a fetch first asks whether the zone
// changed at all, in the first way the server offers: a sync-collection REPORT (RFC 6578)
// since the sync token of the last fetch, which also names what changed; the zone's getctag;
// or the zone's own strong ETag, but only on a server whose check showed that a collection's
// ETag changes whenever a member is created, replaced or deleted (WebDAV does not promise
// it). Otherwise, or when the server refuses the sync token, the zone is listed.
//
// A zone deleted and made again under the same name (a restore from an old backup, another
// device that found none) is not the zone a token speaks of: the listing names the identity
// file with its tag, and a fetch whose token knew another identity, or that finds none where
// it knew one, fails with zoneNotFound instead of reporting the records it lacks as deleted.
class WebDavDatabase final : public CloudDatabase {
public:
    // Gives the endpoint for the next request, or throws CloudError (for instance when the
    // account it was made for is gone).
    using EndpointProvider = std::function<QCoro::Task<WebDavEndpoint>()>;

    explicit WebDavDatabase(EndpointProvider endpoint);

    // The most records fetched in one page of a fetch; more come with moreComing.
    static constexpr qsizetype fetchPageSize = 1000;
    // A smaller page for tests of paging, which then need fewer records to fill one.
    void setFetchPageSize(qsizetype size) { m_fetchPageSize = std::max<qsizetype>(1, size); }
    // Requests in flight at once for the records of one modify or fetch: as many as Qt opens
    // connections to one host.
    static constexpr int parallelRequests = 6;

    // Name of the file the server check writes into the container and deletes again.
    static inline const QString probeFileName = QStringLiteral(".hourlet-server-check");
    // Name of the identity file in each zone. Not a record file: devices that do not know it
    // pass over it.
    static inline const QString zoneIdentityFileName = QStringLiteral(".hourlet-zone");
    // Start of the name of a device's creation mark in a zone: followed by the device's id, a
    // dot and its count (WebDavListing::CreationMarks). Not a record file either.
    static inline const QString creationMarkPrefix = QStringLiteral(".hourlet-mark.");

    // PUT of a new file, a second PUT with If-None-Match: * and one with a wrong If-Match
    // (both must be refused with 412), a listing that must give the file's getetag, a GET that
    // must give its ETag twice alike, DELETE. When the container has an ETag of its own, the check also sees
    // whether it changes as the file is replaced, deleted and created again; only then is a
    // zone's ETag trusted.
    QCoro::Task<> checkServer() override;
    // Whether the server check found that a collection's ETag follows its members.
    bool trustsCollectionEtag() const { return m_collectionEtagTrusted; }
    // Whether the server check found the server's ETags to be digests of the content (Apache's
    // FileETag Digest): the tag of a version just stored is then known without reading it back.
    bool tagsAreContentDigests() const { return m_tagsAreContentDigests; }
    // The check is made once per container URL in a process. Tests and benchmarks that start
    // one server after another may get a port back that an earlier one had: they forget.
    static void forgetCheckedServers();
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
        WebDavListing::CollectionTags collection;
        WebDavListing::ZoneIdentity identity;
        QHash<QByteArray, qint64> marks;
    };

    // The zone as the server has it now: name -> tag of each record, and the collection's tags
    // to keep once every change up to them has been fetched.
    struct ZoneState {
        QHash<QString, QByteArray> tags;
        WebDavListing::CollectionTags collection;
        WebDavListing::ZoneIdentity identity;
        QHash<QByteArray, qint64> marks;
    };

    // This device's creation mark in a zone: its id there and the count of its last mark.
    struct OwnMark {
        QByteArray self;
        qint64 count = 0;
    };

    QCoro::Task<ZoneState> zoneState(const WebDavEndpoint& endpoint, const ZoneID& zoneID, const WebDavListing& known);
    // The known listing brought up to date by a sync-collection REPORT; none when the server
    // refused the token or the answer cannot be used, so the zone must be listed.
    QCoro::Task<std::optional<ZoneState>> syncSinceToken(const WebDavEndpoint& endpoint, const QUrl& zone,
                                                         const WebDavListing& known);
    // The zone's identity after a listing that gave its identity file's tag (none when the
    // listing had no such file). Throws zoneNotFound when it is not the one known. Sets
    // written when it wrote the file (a zone that had none).
    QCoro::Task<WebDavListing::ZoneIdentity> checkedIdentity(const WebDavEndpoint& endpoint, const ZoneID& zoneID,
                                                             const WebDavListing::ZoneIdentity& known,
                                                             std::optional<QByteArray> listedTag, bool& written);
    bool unchangedSince(const WebDavListing::CollectionTags& known, const DavResource& now) const;
    WebDavListing::CollectionTags tagsToKeep(const DavResource& collection) const;
    bool hasUsefulTags(const DavResource& collection) const;
    // Leaves the next creation mark of this device in the zone, before records are created
    // there; the error that keeps them from being created when it cannot.
    QCoro::Task<std::optional<CloudError>> markCreations(const WebDavEndpoint& endpoint, const ZoneID& zoneID,
                                                         std::optional<QCoro::Task<>>& cleanup);

    EndpointProvider m_endpoint;
    qsizetype m_fetchPageSize = fetchPageSize;
    bool m_serverChecked = false;
    bool m_collectionEtagTrusted = false;
    bool m_tagsAreContentDigests = false;
    // The server named a sync token but does not answer the REPORT (405, 501).
    bool m_syncReportUnsupported = false;
    // Zones whose collection showed no tag that could spare a listing: they are listed at once
    // for the rest of the process.
    QSet<ZoneID> m_zonesWithoutTags;
    std::optional<PagedListing> m_pagedListing;
    QHash<ZoneID, OwnMark> m_ownMarks;
};

} // namespace hourlet::platform::cloud
