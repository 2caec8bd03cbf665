#include "platform/cloud/WebDavDatabase.h"

#include "platform/Logging.h"
#include "platform/cloud/WebDavErrors.h"
#include "platform/cloud/WebDavListing.h"
#include "platform/cloud/WebDavMultistatus.h"
#include "platform/cloud/WebDavRecordFile.h"

#include <QCryptographicHash>
#include <QUuid>

#include <algorithm>
#include <variant>
#include <vector>

namespace hourlet::platform::cloud {

namespace {

using Code = CloudError::Code;

constexpr qint64 maxRecordBytes = 1024 * 1024;
constexpr qint64 maxListingBytes = 64 * 1024 * 1024;
const QString recordSuffix = QStringLiteral(".json");

// A request without body; headers and body are added where needed.
WebDavRequest davRequest(QByteArray method, QUrl url, qint64 maxResponseBytes = maxRecordBytes)
{
    WebDavRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.maxResponseBytes = maxResponseBytes;
    return request;
}

QUrl zoneUrl(const WebDavEndpoint& endpoint, const ZoneID& zone)
{
    return davChildUrl(endpoint.containerUrl, zone.zoneName, true);
}

QUrl recordUrl(const WebDavEndpoint& endpoint, const RecordID& id)
{
    return davChildUrl(zoneUrl(endpoint, id.zoneID), id.recordName + recordSuffix, false);
}

QUrl zoneIdentityUrl(const WebDavEndpoint& endpoint, const ZoneID& zone)
{
    return davChildUrl(zoneUrl(endpoint, zone), WebDavDatabase::zoneIdentityFileName, false);
}

// The tag a server that tags files with a digest of their content (Apache's FileETag Digest)
// gives these bytes.
QByteArray contentDigestTag(const QByteArray& content)
{
    return '"' + QCryptographicHash::hash(content, QCryptographicHash::Sha1).toBase64() + '"';
}

CloudError zoneWentBack(const ZoneID& zone)
{
    return CloudError(Code::zoneNotFound,
                      QStringLiteral("The zone %1 on the WebDAV server lacks what this device saw there before: it "
                                     "was put back from a backup.").arg(zone.zoneName));
}

CloudError zoneReplaced(const ZoneID& zone)
{
    return CloudError(Code::zoneNotFound,
                      QStringLiteral("The zone %1 on the WebDAV server is not the one this device knew: it was "
                                     "deleted and made again.").arg(zone.zoneName));
}

// The id an identity file holds; empty when it holds none that could be one of ours.
QByteArray zoneIdentityIn(const QByteArray& content)
{
    const QByteArray id = content.trimmed();
    constexpr qsizetype maxIdBytes = 128;
    return id.size() > maxIdBytes ? QByteArray() : id;
}

QCoro::Task<WebDavResponse> propfind(const WebDavEndpoint& endpoint, const QUrl& url,
                                     const QByteArray& depth)
{
    WebDavRequest request = davRequest("PROPFIND", url, maxListingBytes);
    request.headers = {{"Depth", depth}, {"Content-Type", "application/xml; charset=utf-8"}};
    request.body = propfindEtagsBody();
    QCoro::Task<WebDavResponse> sending = endpoint.client->send(std::move(request));
    co_return co_await std::move(sending);
}

// The members of a listing of the collection at requestPath: its own entry is the shallowest
// one, whatever path prefix a proxy in front of the server puts before it, and a member is an
// entry one segment below it. None when the listing does not match the collection asked for.
std::optional<QList<DavResource>> membersOfListing(QList<DavResource> resources, const QStringList& requestPath)
{
    if (resources.isEmpty())
        return std::nullopt;
    const auto self = std::min_element(resources.cbegin(), resources.cend(), [](const auto& a, const auto& b) {
        return a.pathSegments.size() < b.pathSegments.size();
    });
    const QStringList base = self->pathSegments;
    const bool sameName = base.isEmpty() ? requestPath.isEmpty()
                                         : !requestPath.isEmpty() && base.constLast() == requestPath.constLast();
    if (!sameName)
        return std::nullopt;
    QList<DavResource> members;
    for (DavResource& resource : resources) {
        if (resource.pathSegments.size() == base.size() + 1
            && std::equal(base.cbegin(), base.cend(), resource.pathSegments.cbegin())) {
            members << std::move(resource);
        } else if (resource.pathSegments != base) {
            return std::nullopt;
        }
    }
    return members;
}

// The members of a collection (its own entry left out), or none when it does not exist.
QCoro::Task<std::optional<QList<DavResource>>> listCollection(const WebDavEndpoint& endpoint,
                                                              const QUrl& url,
                                                              const QString& action)
{
    const QByteArray depth = "1";
    QCoro::Task<WebDavResponse> listing = propfind(endpoint, url, depth);
    const WebDavResponse response = co_await std::move(listing);
    if (response.status == 404)
        co_return std::nullopt;
    if (response.status != 207)
        throw webDavError(response, action);
    auto resources = parseMultistatus(response.body);
    if (!resources) {
        throw CloudError(Code::internalError,
                         QStringLiteral("Could not %1: the WebDAV server's listing is unreadable.")
                             .arg(action));
    }
    auto members = membersOfListing(std::move(*resources), davPathSegments(url.path(QUrl::FullyEncoded)));
    if (!members) {
        // Taken as empty, it would hide every record and look like a zone emptied elsewhere.
        throw CloudError(Code::serverNotSupported,
                         QStringLiteral("Could not %1: the WebDAV server's listing names other paths "
                                        "than %2.").arg(action, url.path()));
    }
    co_return std::move(*members);
}

QCoro::Task<bool> collectionExists(const WebDavEndpoint& endpoint, const QUrl& url)
{
    const QByteArray depth = "0";
    QCoro::Task<WebDavResponse> looking = propfind(endpoint, url, depth);
    const WebDavResponse response = co_await std::move(looking);
    if (response.status == 404)
        co_return false;
    if (response.status != 207)
        throw webDavError(response, QStringLiteral("look up %1").arg(url.path()));
    co_return true;
}

// Runs body(0) ... body(count - 1), at most `width` of them at a time. body must not throw.
template<class Body>
QCoro::Task<> forEachConcurrently(qsizetype count, int width, Body body)
{
    qsizetype next = 0;
    auto worker = [&]() -> QCoro::Task<> {
        while (next < count) {
            QCoro::Task<> step = body(next++);
            co_await std::move(step);
        }
    };
    std::vector<QCoro::Task<>> workers;
    for (int i = 0; i < width; ++i)
        workers.push_back(worker());
    for (auto& running : workers)
        co_await running;
}

CloudError asCloudError(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CloudError& error) {
        return error;
    } catch (const std::exception& error) {
        return CloudError(Code::internalError, QString::fromUtf8(error.what()));
    }
}

// Some servers tag a file changed within the last second weakly (Apache without
// "FileETag Digest"); such a tag cannot guard a save, so the save is tried again later.
CloudError noStrongEtag(const RecordID& id)
{
    return CloudError(Code::serviceUnavailable,
                      QStringLiteral("The WebDAV server gives no strong ETag for the record %1.")
                          .arg(id.recordName));
}

using SaveOutcome = std::variant<Record, CloudError>;
using DeleteOutcome = std::optional<CloudError>;

// Whether the zone exists; none when the server could not say.
QCoro::Task<std::optional<bool>> zoneExists(const WebDavEndpoint& endpoint, const ZoneID& zone)
{
    try {
        // Named: the lookup keeps a reference to it until it is done.
        const QUrl url = zoneUrl(endpoint, zone);
        QCoro::Task<bool> lookingUp = collectionExists(endpoint, url);
        co_return co_await std::move(lookingUp);
    } catch (const CloudError&) {
        co_return std::nullopt;
    }
}

// The record's zone is gone (26), or the server refused this one record.
QCoro::Task<CloudError> missingTargetError(const WebDavEndpoint& endpoint, const RecordID& id)
{
    const QUrl zone = zoneUrl(endpoint, id.zoneID);
    QCoro::Task<bool> lookingUp = collectionExists(endpoint, zone);
    if (!co_await std::move(lookingUp)) {
        co_return CloudError(Code::zoneNotFound,
                             QStringLiteral("The zone %1 does not exist on the WebDAV server.")
                                 .arg(id.zoneID.zoneName));
    }
    co_return CloudError(Code::serverRejectedRequest,
                         QStringLiteral("The WebDAV server refused to store the record %1.")
                             .arg(id.recordName));
}

// What a GET of the record says when it does not hold the version sent: the server's version
// as a conflict (14), unknownItem (11) when it is gone, or zoneNotFound (26) with its zone.
QCoro::Task<CloudError> serverVersionError(const WebDavEndpoint& endpoint, const Record& sent,
                                           const WebDavResponse& get)
{
    const RecordID& id = sent.recordID();
    if (get.status == 404) {
        QCoro::Task<CloudError> checking = missingTargetError(endpoint, id);
        const CloudError missing = co_await std::move(checking);
        if (missing.code() == Code::zoneNotFound)
            co_return missing;
        co_return CloudError(Code::unknownItem,
                             QStringLiteral("The record %1 is no longer on the WebDAV server.")
                                 .arg(id.recordName));
    }
    if (get.status != 200)
        co_return webDavError(get, QStringLiteral("read the record %1").arg(id.recordName));
    if (!isStrongEtag(get.etag))
        co_return noStrongEtag(id);
    // An unreadable server version still carries the tag, so the next save can replace it.
    Record server = recordFromFile(get.body, id, get.etag).value_or([&] {
        Record stub(sent.recordType(), id);
        stub.setChangeTag(QString::fromUtf8(get.etag));
        return stub;
    }());
    co_return CloudError(Code::serverRecordChanged,
                         QStringLiteral("The record %1 was changed on the WebDAV server.")
                             .arg(id.recordName),
                         std::move(server));
}

// The tag of a version known to be on the server but not read: no server gives it, so the
// next fetch takes the listed version and the next save of the record is conditional on it.
QByteArray unreadTag()
{
    return QByteArrayLiteral("\"hourlet-unread\"");
}

// A new record's creation was refused because the server has the record already: most
// likely this device's own earlier save, whose answer was lost. When that version cannot be
// read, the record is reported as changed on the server with a stand-in under a tag no server
// gives, so that it no longer counts as never uploaded: the fetches compare it with the listing
// (a deletion elsewhere then shows) and the next save of it is conditional.
CloudError unreadCreatedRecord(const Record& sent)
{
    Record standIn = sent;
    standIn.setChangeTag(QString::fromLatin1(unreadTag()));
    return CloudError(Code::serverRecordChanged,
                      QStringLiteral("The record %1 is on the WebDAV server already, but could not be read.")
                          .arg(sent.recordID().recordName),
                      std::move(standIn));
}

QCoro::Task<WebDavResponse> readRecord(const WebDavEndpoint& endpoint, const RecordID& id)
{
    WebDavRequest get = davRequest("GET", recordUrl(endpoint, id));
    QCoro::Task<WebDavResponse> sending = endpoint.client->send(std::move(get));
    co_return co_await std::move(sending);
}

// The strong tag of the version just stored. Many servers (Apache among them) send none with
// the PUT's answer; the version is then read back, and only when it is still the one sent is
// its tag ours: another client may have replaced it in between.
QCoro::Task<std::variant<QByteArray, CloudError>> storedTag(const WebDavEndpoint& endpoint,
                                                            const Record& sent,
                                                            const QByteArray& sentContent,
                                                            const WebDavResponse& put, bool digestTags)
{
    if (isStrongEtag(put.etag))
        co_return put.etag;
    // The tag names the content: should another client have replaced the version meanwhile,
    // the server's tag differs from this one, so the next save is refused and the next fetch
    // reads the other version. Nothing is taken for this device's that is not.
    if (digestTags)
        co_return contentDigestTag(sentContent);
    QCoro::Task<WebDavResponse> reading = readRecord(endpoint, sent.recordID());
    const WebDavResponse get = co_await std::move(reading);
    if (get.status == 200 && isStrongEtag(get.etag) && get.body == sentContent)
        co_return get.etag;
    // The server took the version; that it cannot be read back now does not undo that, and
    // reporting the save as failed would leave the record counted as never uploaded.
    if (get.failure || get.status >= 500)
        co_return unreadTag();
    QCoro::Task<CloudError> explaining = serverVersionError(endpoint, sent, get);
    co_return co_await std::move(explaining);
}

QCoro::Task<SaveOutcome> saveRecord(const WebDavEndpoint& endpoint, const Record& record, bool digestTags)
{
    const RecordID& id = record.recordID();
    WebDavRequest put = davRequest("PUT", recordUrl(endpoint, id));
    put.headers = {{"Content-Type", "application/json"}};
    const QByteArray content = recordFileContent(record);
    put.body = content;
    if (record.changeTag().isEmpty())
        put.headers.append(std::pair<QByteArray, QByteArray>("If-None-Match", "*"));
    else
        put.headers.append(std::pair<QByteArray, QByteArray>("If-Match", record.changeTag().toUtf8()));
    QCoro::Task<WebDavResponse> sending = endpoint.client->send(std::move(put));
    const WebDavResponse response = co_await std::move(sending);
    if (response.isSuccess()) {
        QCoro::Task<std::variant<QByteArray, CloudError>> tagging = storedTag(endpoint, record, content, response, digestTags);
        auto tag = co_await std::move(tagging);
        if (auto* error = std::get_if<CloudError>(&tag))
            co_return std::move(*error);
        Record saved = record;
        saved.setChangeTag(QString::fromUtf8(std::get<QByteArray>(tag)));
        co_return saved;
    }
    if (response.status == 412) {
        QCoro::Task<WebDavResponse> reading = readRecord(endpoint, id);
        const WebDavResponse current = co_await std::move(reading);
        if (record.changeTag().isEmpty() && current.status != 200 && current.status != 404)
            co_return unreadCreatedRecord(record);
        QCoro::Task<CloudError> explaining = serverVersionError(endpoint, record, current);
        co_return co_await std::move(explaining);
    }
    if (response.status == 404 || response.status == 409) {
        QCoro::Task<CloudError> checking = missingTargetError(endpoint, id);
        co_return co_await std::move(checking);
    }
    // Some servers answer a PUT into a missing folder with another failure (nginx: 500), so
    // the zone is looked for after any failure it could explain.
    const bool zoneCouldExplain = !response.failure && response.status != 401 && response.status != 403
        && response.status != 507;
    if (zoneCouldExplain) {
        QCoro::Task<std::optional<bool>> lookingUp = zoneExists(endpoint, id.zoneID);
        const std::optional<bool> exists = co_await std::move(lookingUp);
        if (exists == std::optional<bool>(false)) {
            co_return CloudError(Code::zoneNotFound,
                                 QStringLiteral("The zone %1 does not exist on the WebDAV server.")
                                     .arg(id.zoneID.zoneName));
        }
    }
    co_return webDavError(response, QStringLiteral("save the record %1").arg(id.recordName));
}

QCoro::Task<DeleteOutcome> deleteRecord(const WebDavEndpoint& endpoint, const RecordID& id)
{
    WebDavRequest request = davRequest("DELETE", recordUrl(endpoint, id));
    QCoro::Task<WebDavResponse> sending = endpoint.client->send(std::move(request));
    const WebDavResponse response = co_await std::move(sending);
    if (response.isSuccess())
        co_return std::nullopt;
    if (response.status == 404 || response.status == 409) {
        co_return CloudError(Code::unknownItem,
                             QStringLiteral("The record %1 is not on the WebDAV server.")
                                 .arg(id.recordName));
    }
    co_return webDavError(response, QStringLiteral("delete the record %1").arg(id.recordName));
}

// The records of a zone listing: name -> tag.
QHash<QString, QByteArray> recordTags(const QList<DavResource>& members)
{
    QHash<QString, QByteArray> tags;
    for (const DavResource& member : members) {
        const QString& file = member.pathSegments.constLast();
        if (member.isCollection || !file.endsWith(recordSuffix) || file.size() == recordSuffix.size())
            continue;
        tags.insert(file.chopped(recordSuffix.size()), member.etag);
    }
    return tags;
}

// The device id and count that a creation mark's file name carries; none for any other file.
std::optional<std::pair<QByteArray, qint64>> creationMarkIn(const QString& file)
{
    if (!file.startsWith(WebDavDatabase::creationMarkPrefix))
        return std::nullopt;
    const QString rest = file.mid(WebDavDatabase::creationMarkPrefix.size());
    const qsizetype dot = rest.lastIndexOf(u'.');
    constexpr qsizetype maxIdChars = 128;
    if (dot <= 0 || dot > maxIdChars)
        return std::nullopt;
    bool valid = false;
    const qint64 count = rest.mid(dot + 1).toLongLong(&valid);
    if (!valid || count < 0)
        return std::nullopt;
    return std::pair<QByteArray, qint64>(rest.left(dot).toUtf8(), count);
}

void noteCreationMark(QHash<QByteArray, qint64>& marks, const std::pair<QByteArray, qint64>& mark)
{
    const auto known = marks.constFind(mark.first);
    if (known == marks.cend() || *known < mark.second)
        marks.insert(mark.first, mark.second);
}

// The highest count of each device's creation marks in a zone listing.
QHash<QByteArray, qint64> creationMarks(const QList<DavResource>& members)
{
    QHash<QByteArray, qint64> marks;
    for (const DavResource& member : members) {
        if (member.isCollection)
            continue;
        if (const auto mark = creationMarkIn(member.pathSegments.constLast()))
            noteCreationMark(marks, *mark);
    }
    return marks;
}

QUrl creationMarkUrl(const WebDavEndpoint& endpoint, const ZoneID& zone, const QByteArray& self, qint64 count)
{
    return davChildUrl(zoneUrl(endpoint, zone),
                       WebDavDatabase::creationMarkPrefix + QString::fromUtf8(self) + u'.' + QString::number(count),
                       false);
}

bool keepsRecordsPending(const CloudError& error)
{
    return error.isRetryable() || error.needsUserAction();
}

// A request whose outcome changes nothing: a mark superseded by a later one.
QCoro::Task<> deleteQuietly(WebDavEndpoint endpoint, QUrl url)
{
    try {
        QCoro::Task<WebDavResponse> sending = endpoint.client->send(davRequest("DELETE", std::move(url)));
        co_await std::move(sending);
    } catch (const std::exception&) {
    }
}

// The listed tag of the zone's identity file; none when the listing has no such file.
std::optional<QByteArray> identityTag(const QList<DavResource>& members)
{
    for (const DavResource& member : members) {
        if (!member.isCollection && member.pathSegments.constLast() == WebDavDatabase::zoneIdentityFileName)
            return member.etag;
    }
    return std::nullopt;
}

// A tag longer than this is not kept in the sync state: it comes from the server.
constexpr qsizetype maxCollectionTagBytes = 4096;
// Sync-collection answers cut short (507) are followed this many times before listing instead.
constexpr int maxSyncRounds = 50;

// The collection's own entry (Depth 0) with its tags; none when the collection does not
// exist, an entry without tags when the answer names something else.
QCoro::Task<std::optional<DavResource>> collectionTags(const WebDavEndpoint& endpoint, const QUrl& url,
                                                       const QString& action)
{
    WebDavRequest request = davRequest("PROPFIND", url);
    request.headers = {{"Depth", "0"}, {"Content-Type", "application/xml; charset=utf-8"}};
    request.body = propfindCollectionTagsBody();
    QCoro::Task<WebDavResponse> sending = endpoint.client->send(std::move(request));
    const WebDavResponse response = co_await std::move(sending);
    if (response.status == 404)
        co_return std::nullopt;
    if (response.status != 207)
        throw webDavError(response, action);
    const auto resources = parseMultistatus(response.body);
    if (!resources) {
        throw CloudError(Code::internalError,
                         QStringLiteral("Could not %1: the WebDAV server's answer is unreadable.").arg(action));
    }
    const QStringList requested = davPathSegments(url.path(QUrl::FullyEncoded));
    if (resources->size() != 1 || resources->constFirst().pathSegments.isEmpty() || requested.isEmpty()
        || resources->constFirst().pathSegments.constLast() != requested.constLast()) {
        co_return DavResource{};
    }
    co_return resources->constFirst();
}

// Whether a collection's ETag can tell anything apart: "W/\"\"" (Apache with FileETag
// Digest) cannot.
bool isUsableCollectionEtag(const QByteArray& etag)
{
    const QByteArray value = etag.startsWith("W/") ? etag.mid(2) : etag;
    return isStrongEtag(value) && value.size() > 2;
}

bool sameCollectionEtag(const QByteArray& a, const QByteArray& b)
{
    return (a.startsWith("W/") ? a.mid(2) : a) == (b.startsWith("W/") ? b.mid(2) : b);
}

// Applies the members of a sync-collection answer to the tags: a removed member (404) goes, a
// changed one takes its new tag. False when the answer names members of another collection or
// gives a status it does not explain. Sets truncated when the server cut the answer short.
bool applySyncAnswer(const QList<DavResource>& resources, const QStringList& requested,
                     QHash<QString, QByteArray>& tags, QHash<QByteArray, qint64>& marks, bool& truncated,
                     bool& identityTouched)
{
    std::optional<QStringList> parent;
    for (const DavResource& resource : resources) {
        if (resource.pathSegments.isEmpty())
            return false;
        if (resource.status == 507) {
            truncated = true;
            continue;
        }
        // Some servers name the collection itself among the changes.
        if (resource.isCollection && resource.status != 404)
            continue;
        const QStringList memberOf = resource.pathSegments.mid(0, resource.pathSegments.size() - 1);
        if (memberOf.isEmpty() || requested.isEmpty() || memberOf.constLast() != requested.constLast())
            return false;
        if (parent && *parent != memberOf)
            return false;
        parent = memberOf;
        if (resource.status != 0 && resource.status != 200 && resource.status != 404)
            return false;
        const QString& file = resource.pathSegments.constLast();
        if (file == WebDavDatabase::zoneIdentityFileName)
            identityTouched = true;
        // A mark's removal says nothing: its device removes one once it has left a higher one.
        if (const auto mark = creationMarkIn(file)) {
            if (resource.status != 404)
                noteCreationMark(marks, *mark);
            continue;
        }
        if (!file.endsWith(recordSuffix) || file.size() == recordSuffix.size())
            continue;
        const QString name = file.chopped(recordSuffix.size());
        if (resource.status == 404)
            tags.remove(name);
        else
            tags.insert(name, resource.etag);
    }
    return true;
}

QHash<QString, QByteArray> knownTags(const WebDavListing& listing)
{
    QHash<QString, QByteArray> tags;
    for (auto it = listing.entries.cbegin(); it != listing.entries.cend(); ++it)
        tags.insert(it.key(), it->etag);
    return tags;
}

} // namespace

WebDavDatabase::WebDavDatabase(EndpointProvider endpoint) : m_endpoint(std::move(endpoint)) {}

bool WebDavDatabase::unchangedSince(const WebDavListing::CollectionTags& known, const DavResource& now) const
{
    if (!known.ctag.isEmpty() && known.ctag == now.ctag)
        return true;
    // A weak tag (Apache's for a folder changed within the last second) may stay the same
    // across two changes made within one tick of the clock, so only a strong one is compared.
    return m_collectionEtagTrusted && !known.etag.isEmpty() && isStrongEtag(now.etag) && known.etag == now.etag;
}

bool WebDavDatabase::hasUsefulTags(const DavResource& collection) const
{
    const WebDavListing::CollectionTags kept = tagsToKeep(collection);
    return !kept.syncToken.isEmpty() || !kept.ctag.isEmpty()
        || (m_collectionEtagTrusted && isUsableCollectionEtag(collection.etag));
}

WebDavListing::CollectionTags WebDavDatabase::tagsToKeep(const DavResource& collection) const
{
    WebDavListing::CollectionTags tags;
    if (!m_syncReportUnsupported && collection.syncToken.size() <= maxCollectionTagBytes)
        tags.syncToken = collection.syncToken;
    if (collection.ctag.size() <= maxCollectionTagBytes)
        tags.ctag = collection.ctag;
    if (isStrongEtag(collection.etag) && isUsableCollectionEtag(collection.etag)
        && collection.etag.size() <= maxCollectionTagBytes) {
        tags.etag = collection.etag;
    }
    return tags;
}

QCoro::Task<std::optional<WebDavDatabase::ZoneState>>
WebDavDatabase::syncSinceToken(const WebDavEndpoint& endpoint, const QUrl& zone, const WebDavListing& known)
{
    const QString action = QStringLiteral("ask for the changes of %1").arg(zone.path());
    const QStringList requested = davPathSegments(zone.path(QUrl::FullyEncoded));
    ZoneState state;
    state.tags = knownTags(known);
    state.identity = known.zone;
    state.marks = known.marks.counts;
    QByteArray token = known.collection.syncToken;
    for (int round = 0; round < maxSyncRounds; ++round) {
        WebDavRequest request = davRequest("REPORT", zone, maxListingBytes);
        request.headers = {{"Depth", "0"}, {"Content-Type", "application/xml; charset=utf-8"}};
        request.body = syncCollectionBody(token);
        QCoro::Task<WebDavResponse> sending = endpoint.client->send(std::move(request));
        const WebDavResponse response = co_await std::move(sending);
        if (response.status == 405 || response.status == 501) {
            qCInfo(lcSync, "The WebDAV server does not answer sync-collection reports; listing instead");
            m_syncReportUnsupported = true;
            co_return std::nullopt;
        }
        // 403/409 with DAV:valid-sync-token (RFC 6578) and what some servers give instead: the
        // token is no longer good, so the zone is listed once and a new token taken.
        if (response.status == 400 || response.status == 403 || response.status == 404 || response.status == 409
            || response.status == 412) {
            qCInfo(lcSync, "The WebDAV server refused the sync token (%d); listing the zone", response.status);
            co_return std::nullopt;
        }
        if (response.status != 207)
            throw webDavError(response, action);
        const std::optional<DavSyncAnswer> answer = parseSyncCollection(response.body);
        bool truncated = false;
        bool identityTouched = false;
        if (!answer || answer->syncToken.size() > maxCollectionTagBytes
            || !applySyncAnswer(answer->resources, requested, state.tags, state.marks, truncated, identityTouched)) {
            qCWarning(lcSync, "Unusable sync-collection answer from the WebDAV server; listing the zone");
            co_return std::nullopt;
        }
        // The zone's identity file was written or removed: the listing tells whether this is
        // still the zone the token speaks of.
        if (identityTouched || known.zone.isEmpty())
            co_return std::nullopt;
        token = answer->syncToken;
        if (!truncated) {
            state.collection.syncToken = token;
            co_return state;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<WebDavDatabase::ZoneState> WebDavDatabase::zoneState(const WebDavEndpoint& endpoint,
                                                                 const ZoneID& zoneID,
                                                                 const WebDavListing& known)
{
    const QUrl url = zoneUrl(endpoint, zoneID);
    const bool hadSyncToken = !known.collection.syncToken.isEmpty() && !m_syncReportUnsupported;
    if (hadSyncToken) {
        QCoro::Task<std::optional<ZoneState>> syncing = syncSinceToken(endpoint, url, known);
        std::optional<ZoneState> synced = co_await std::move(syncing);
        if (synced)
            co_return std::move(*synced);
    }
    const QString action = QStringLiteral("list the zone %1").arg(zoneID.zoneName);
    auto zoneGone = [&zoneID] {
        return CloudError(Code::zoneNotFound,
                          QStringLiteral("The zone %1 was deleted on the WebDAV server.").arg(zoneID.zoneName));
    };
    // Asked before the listing: a change made while it runs then shows as a new tag next time.
    DavResource collection;
    if (!m_zonesWithoutTags.contains(zoneID)) {
        QCoro::Task<std::optional<DavResource>> asking = collectionTags(endpoint, url, action);
        const std::optional<DavResource> asked = co_await std::move(asking);
        if (!asked)
            throw zoneGone();
        collection = *asked;
        if (!hadSyncToken && !known.zone.isEmpty() && unchangedSince(known.collection, collection))
            co_return ZoneState{knownTags(known), known.collection, known.zone, known.marks.counts};
        if (!hasUsefulTags(collection))
            m_zonesWithoutTags.insert(zoneID);
    }
    QCoro::Task<std::optional<QList<DavResource>>> listingZone = listCollection(endpoint, url, action);
    const auto members = co_await std::move(listingZone);
    if (!members)
        throw zoneGone();
    bool identityWritten = false;
    QCoro::Task<WebDavListing::ZoneIdentity> identifying =
        checkedIdentity(endpoint, zoneID, known.zone, identityTag(*members), identityWritten);
    WebDavListing::ZoneIdentity identity = co_await std::move(identifying);
    // A device's count lower than seen before, or its mark gone: the folder went back to an
    // earlier state of itself, and what it lacks was not deleted. This device marks its next
    // creations under another id, so that every device that knew its former count sees the
    // same.
    QHash<QByteArray, qint64> marks = creationMarks(*members);
    for (auto it = known.marks.counts.cbegin(); it != known.marks.counts.cend(); ++it) {
        const auto listed = marks.constFind(it.key());
        if (listed == marks.cend() || *listed < it.value()) {
            qCWarning(lcSync, "The zone's creation mark of a device went from %lld to %lld",
                      qlonglong(it.value()), listed == marks.cend() ? -1LL : qlonglong(*listed));
            m_ownMarks.remove(zoneID);
            throw zoneWentBack(zoneID);
        }
    }
    // Writing the identity changed the zone after its tags were read: kept, they would show
    // that change as news; the next fetch lists once more and keeps tags from then on.
    co_return ZoneState{recordTags(*members), identityWritten ? WebDavListing::CollectionTags{} : tagsToKeep(collection),
                        std::move(identity), std::move(marks)};
}

QCoro::Task<WebDavListing::ZoneIdentity> WebDavDatabase::checkedIdentity(const WebDavEndpoint& endpoint,
                                                                         const ZoneID& zoneID,
                                                                         const WebDavListing::ZoneIdentity& known,
                                                                         std::optional<QByteArray> listedTag,
                                                                         bool& written)
{
    if (listedTag && !known.isEmpty() && isStrongEtag(*listedTag) && *listedTag == known.etag)
        co_return known;
    const QUrl url = zoneIdentityUrl(endpoint, zoneID);
    const QString action = QStringLiteral("read the identity of the zone %1").arg(zoneID.zoneName);
    if (listedTag) {
        WebDavRequest get = davRequest("GET", url);
        QCoro::Task<WebDavResponse> reading = endpoint.client->send(std::move(get));
        const WebDavResponse read = co_await std::move(reading);
        if (read.status == 200) {
            const QByteArray id = zoneIdentityIn(read.body);
            if (!known.isEmpty() && id != known.id)
                throw zoneReplaced(zoneID);
            co_return WebDavListing::ZoneIdentity{id, isStrongEtag(read.etag) ? read.etag : QByteArray()};
        }
        if (read.status != 404)
            throw webDavError(read, action);
    }
    // The zone I knew had an identity file; this one has none: it was made anew by a device
    // that does not write one, or the file was removed with the zone's other contents.
    if (!known.isEmpty())
        throw zoneReplaced(zoneID);
    // A zone made before identities were written, or whose maker could not write one: it gets
    // one now, and from then on it is the zone this device knows.
    const QByteArray id = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    WebDavRequest put = davRequest("PUT", url);
    put.headers = {{"Content-Type", "text/plain"}, {"If-None-Match", "*"}};
    put.body = id + '\n';
    QCoro::Task<WebDavResponse> writing = endpoint.client->send(std::move(put));
    const WebDavResponse stored = co_await std::move(writing);
    if (stored.isSuccess())
        written = true;
    if (stored.isSuccess() && (isStrongEtag(stored.etag) || m_tagsAreContentDigests))
        co_return WebDavListing::ZoneIdentity{id, isStrongEtag(stored.etag) ? stored.etag : contentDigestTag(id + '\n')};
    if (stored.isSuccess() || stored.status == 412) {
        // Its tag, which the answer did not give; or another device wrote one first, and that
        // one counts.
        WebDavRequest get = davRequest("GET", url);
        QCoro::Task<WebDavResponse> reading = endpoint.client->send(std::move(get));
        const WebDavResponse read = co_await std::move(reading);
        if (read.status == 200)
            co_return WebDavListing::ZoneIdentity{zoneIdentityIn(read.body), isStrongEtag(read.etag) ? read.etag : QByteArray()};
        if (read.failure && read.failure->retryable)
            throw webDavError(read, action);
    }
    if (stored.isSuccess())
        co_return WebDavListing::ZoneIdentity{id, {}};
    if (stored.failure && stored.failure->retryable)
        throw webDavError(stored, action);
    // A server that refuses the file still syncs; it only cannot tell a zone made again.
    qCWarning(lcSync, "The WebDAV server refused the zone's identity file (%d)", stored.status);
    co_return WebDavListing::ZoneIdentity{};
}

namespace {

CloudError unsupported(const QString& lack)
{
    return CloudError(Code::serverNotSupported,
                      QStringLiteral("The WebDAV server cannot be used for sync: %1.").arg(lack));
}

QCoro::Task<WebDavResponse> putProbe(const WebDavEndpoint& endpoint, const QUrl& url,
                                     std::pair<QByteArray, QByteArray> condition,
                                     QByteArray content = "Hourlet checks that this server can sync. This file is deleted at once.\n")
{
    WebDavRequest put = davRequest("PUT", url);
    put.headers = {{"Content-Type", "text/plain"}};
    if (!condition.first.isEmpty())
        put.headers.append(std::move(condition));
    put.body = std::move(content);
    QCoro::Task<WebDavResponse> sending = endpoint.client->send(std::move(put));
    co_return co_await std::move(sending);
}

QUrl parentCollection(const QUrl& url)
{
    QUrl parent = url;
    parent.setPath(url.path(QUrl::FullyEncoded).section(u'/', 0, -2) + u'/', QUrl::StrictMode);
    return parent;
}

// The folder the account's URL names: the container's parent.
QUrl accountFolder(const QUrl& container)
{
    QUrl parent = container;
    parent.setPath(container.path(QUrl::FullyEncoded).section(u'/', 0, -3) + u'/', QUrl::StrictMode);
    return parent;
}

// What the server lacks, or none; digestTags tells whether its ETags are digests of the
// content. Throws when it cannot be asked.
QCoro::Task<std::optional<CloudError>> probeServer(const WebDavEndpoint& endpoint, const QUrl& probe, bool& digestTags)
{
    QCoro::Task<WebDavResponse> creating = putProbe(endpoint, probe, {"If-None-Match", "*"});
    WebDavResponse created = co_await std::move(creating);
    const bool containerCouldExplain = !created.isSuccess() && !created.failure && created.status != 412
        && created.status != 401 && created.status != 403 && created.status != 507;
    if (containerCouldExplain) {
        // Nothing has made the container yet (the server was away when sync started). Made
        // here, the server is checked now, whatever it answers to a file stored into a missing
        // folder (404, 409; nginx: 500); passed unchecked, it would sync for the whole run.
        WebDavRequest makeContainer = davRequest("MKCOL", endpoint.containerUrl);
        QCoro::Task<WebDavResponse> making = endpoint.client->send(std::move(makeContainer));
        const WebDavResponse made = co_await std::move(making);
        if (made.isSuccess()) {
            QCoro::Task<WebDavResponse> retrying = putProbe(endpoint, probe, {"If-None-Match", "*"});
            created = co_await std::move(retrying);
        } else if (made.status == 404 || made.status == 409) {
            // No folder to make it in: the URL is wrong, which no retry mends.
            const QUrl account = accountFolder(endpoint.containerUrl);
            QCoro::Task<bool> lookingUp = collectionExists(endpoint, account);
            if (!co_await std::move(lookingUp)) {
                throw CloudError(Code::accountFolderNotFound,
                                 QStringLiteral("The address %1 names no folder on the WebDAV server (404 Not Found)")
                                     .arg(account.toDisplayString(QUrl::RemoveUserInfo)));
            }
        }
    }
    if (created.status == 412) {
        // Left by a check that was cut short: start over.
        WebDavRequest remove = davRequest("DELETE", probe);
        QCoro::Task<WebDavResponse> removing = endpoint.client->send(std::move(remove));
        co_await std::move(removing);
        QCoro::Task<WebDavResponse> again = putProbe(endpoint, probe, {"If-None-Match", "*"});
        const WebDavResponse recreated = co_await std::move(again);
        if (!recreated.isSuccess())
            throw webDavError(recreated, QStringLiteral("check the server"));
    } else if (!created.isSuccess()) {
        throw webDavError(created, QStringLiteral("check the server"));
    }
    QCoro::Task<WebDavResponse> overwriting = putProbe(endpoint, probe, {"If-None-Match", "*"});
    const WebDavResponse overwritten = co_await std::move(overwriting);
    if (overwritten.isSuccess())
        co_return unsupported(QStringLiteral("it ignores If-None-Match (it must refuse with 412)"));
    if (overwritten.status != 412)
        throw webDavError(overwritten, QStringLiteral("check the server"));
    QCoro::Task<WebDavResponse> mismatching = putProbe(endpoint, probe, {"If-Match", "\"hourlet-no-such-version\""});
    const WebDavResponse mismatched = co_await std::move(mismatching);
    if (mismatched.isSuccess())
        co_return unsupported(QStringLiteral("it ignores If-Match (it must refuse with 412)"));
    if (mismatched.status != 412)
        throw webDavError(mismatched, QStringLiteral("check the server"));
    const QUrl container = parentCollection(probe);
    const QString action = QStringLiteral("check the server");
    QCoro::Task<std::optional<QList<DavResource>>> listing = listCollection(endpoint, container, action);
    const std::optional<QList<DavResource>> listed = co_await std::move(listing);
    const QList<DavResource> members = listed.value_or(QList<DavResource>{});
    const QString name = WebDavDatabase::probeFileName;
    const auto entry = std::find_if(members.cbegin(), members.cend(), [&name](const DavResource& member) {
        return member.pathSegments.constLast() == name;
    });
    if (entry == members.cend())
        co_return unsupported(QStringLiteral("its listing leaves out a file just stored"));
    if (entry->etag.isEmpty())
        co_return unsupported(QStringLiteral("its listing gives no entity tags (getetag)"));
    // A conflict is settled from the server's version as read: without its tag the save could
    // never be tried again and would wait for ever (lighttpd with no MIME types assigned).
    WebDavRequest get = davRequest("GET", probe);
    QCoro::Task<WebDavResponse> reading = endpoint.client->send(std::move(get));
    const WebDavResponse read = co_await std::move(reading);
    if (!read.isSuccess())
        throw webDavError(read, QStringLiteral("check the server"));
    if (read.etag.isEmpty())
        co_return unsupported(QStringLiteral("it sends files without an ETag"));
    // A tag that changes with every read makes every fetch read every record again.
    WebDavRequest again = davRequest("GET", probe);
    QCoro::Task<WebDavResponse> rereading = endpoint.client->send(std::move(again));
    const WebDavResponse reread = co_await std::move(rereading);
    if (!reread.isSuccess())
        throw webDavError(reread, QStringLiteral("check the server"));
    if (reread.etag != read.etag) {
        co_return unsupported(QStringLiteral("it gives an unchanged file another ETag each time it is read (an "
                                             "ETag must stay the same until the file changes)"));
    }
    digestTags = read.etag == contentDigestTag(read.body);
    co_return std::nullopt;
}

// Whether the ETag of the collection holding the probe changes as the probe is replaced,
// deleted and created again. Nothing promises it (Apache with FileETag Digest gives every
// folder W/""); a server where it does can tell in one small request that a zone is unchanged.
QCoro::Task<bool> collectionEtagFollowsMembers(const WebDavEndpoint& endpoint, const QUrl& probe)
{
    const QUrl container = parentCollection(probe);
    const QString action = QStringLiteral("check the server");
    QCoro::Task<std::optional<DavResource>> before = collectionTags(endpoint, container, action);
    const std::optional<DavResource> first = co_await std::move(before);
    if (!first || !isUsableCollectionEtag(first->etag))
        co_return false;
    QByteArray previous = first->etag;
    auto changedAfter = [&](const WebDavResponse& step) -> QCoro::Task<bool> {
        if (!step.isSuccess())
            co_return false;
        QCoro::Task<std::optional<DavResource>> asking = collectionTags(endpoint, container, action);
        const std::optional<DavResource> now = co_await std::move(asking);
        if (!now || !isUsableCollectionEtag(now->etag) || sameCollectionEtag(now->etag, previous))
            co_return false;
        previous = now->etag;
        co_return true;
    };
    QCoro::Task<WebDavResponse> replacing = putProbe(endpoint, probe, {}, "Replaced while checking the server.\n");
    const WebDavResponse replaced = co_await std::move(replacing);
    QCoro::Task<bool> afterReplace = changedAfter(replaced);
    const bool replaceSeen = co_await std::move(afterReplace);
    if (!replaceSeen)
        co_return false;
    WebDavRequest remove = davRequest("DELETE", probe);
    QCoro::Task<WebDavResponse> removing = endpoint.client->send(std::move(remove));
    const WebDavResponse removed = co_await std::move(removing);
    QCoro::Task<bool> afterDelete = changedAfter(removed);
    const bool deleteSeen = co_await std::move(afterDelete);
    if (!deleteSeen)
        co_return false;
    QCoro::Task<WebDavResponse> creating = putProbe(endpoint, probe, {"If-None-Match", "*"});
    const WebDavResponse created = co_await std::move(creating);
    QCoro::Task<bool> afterCreate = changedAfter(created);
    co_return co_await std::move(afterCreate);
}

} // namespace

// Containers whose server passed the check in this process: it is made once per account,
// not at every start of sync.
QSet<QString>& checkedContainers()
{
    static QSet<QString> checked;
    return checked;
}

// Of those, the containers whose collection ETag follows its members.
QSet<QString>& containersWithFaithfulEtag()
{
    static QSet<QString> faithful;
    return faithful;
}

// And those whose files' ETags are digests of their content.
QSet<QString>& containersWithDigestTags()
{
    static QSet<QString> digests;
    return digests;
}

void WebDavDatabase::forgetCheckedServers()
{
    checkedContainers().clear();
    containersWithFaithfulEtag().clear();
    containersWithDigestTags().clear();
}

QCoro::Task<> WebDavDatabase::checkServer()
{
    if (m_serverChecked)
        co_return;
    QCoro::Task<WebDavEndpoint> connecting = m_endpoint();
    const WebDavEndpoint endpoint = co_await std::move(connecting);
    const QString checkedName = endpoint.containerUrl.toString(QUrl::RemovePassword);
    if (checkedContainers().contains(checkedName)) {
        m_serverChecked = true;
        m_collectionEtagTrusted = containersWithFaithfulEtag().contains(checkedName);
        m_tagsAreContentDigests = containersWithDigestTags().contains(checkedName);
        co_return;
    }
    const QUrl probe = davChildUrl(endpoint.containerUrl, probeFileName, false);
    std::optional<CloudError> lack;
    std::exception_ptr failure;
    bool faithfulEtag = false;
    bool digestTags = false;
    try {
        QCoro::Task<std::optional<CloudError>> probing = probeServer(endpoint, probe, digestTags);
        lack = co_await std::move(probing);
        if (!lack) {
            QCoro::Task<bool> following = collectionEtagFollowsMembers(endpoint, probe);
            faithfulEtag = co_await std::move(following);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    WebDavRequest remove = davRequest("DELETE", probe);
    QCoro::Task<WebDavResponse> removing = endpoint.client->send(std::move(remove));
    co_await std::move(removing);
    if (failure)
        std::rethrow_exception(failure);
    if (lack)
        throw *lack;
    m_serverChecked = true;
    m_collectionEtagTrusted = faithfulEtag;
    m_tagsAreContentDigests = digestTags;
    checkedContainers().insert(checkedName);
    if (faithfulEtag)
        containersWithFaithfulEtag().insert(checkedName);
    if (digestTags)
        containersWithDigestTags().insert(checkedName);
}

QCoro::Task<RecordZone> WebDavDatabase::saveZone(RecordZone zone)
{
    QCoro::Task<WebDavEndpoint> connecting = m_endpoint();
    const WebDavEndpoint endpoint = co_await std::move(connecting);
    WebDavRequest makeContainer = davRequest("MKCOL", endpoint.containerUrl);
    QCoro::Task<WebDavResponse> creatingContainer = endpoint.client->send(std::move(makeContainer));
    const WebDavResponse container = co_await std::move(creatingContainer);
    // 405: the container exists already, as it does after the first zone.
    if (!container.isSuccess() && container.status != 405)
        throw webDavError(container, QStringLiteral("create the container"));
    WebDavRequest makeZone = davRequest("MKCOL", zoneUrl(endpoint, zone.zoneID));
    QCoro::Task<WebDavResponse> creatingZone = endpoint.client->send(std::move(makeZone));
    const WebDavResponse created = co_await std::move(creatingZone);
    if (created.status == 405) {
        throw CloudError(Code::serverRejectedRequest,
                         QStringLiteral("The zone %1 exists already.").arg(zone.zoneID.zoneName));
    }
    if (!created.isSuccess())
        throw webDavError(created, QStringLiteral("create the zone %1").arg(zone.zoneID.zoneName));
    // Written at once, so that a device that knew a former zone of this name tells them apart.
    // Should it fail, the first fetch writes it.
    WebDavRequest identify = davRequest("PUT", zoneIdentityUrl(endpoint, zone.zoneID));
    identify.headers = {{"Content-Type", "text/plain"}, {"If-None-Match", "*"}};
    identify.body = QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + '\n';
    QCoro::Task<WebDavResponse> identifying = endpoint.client->send(std::move(identify));
    const WebDavResponse identified = co_await std::move(identifying);
    if (!identified.isSuccess() && identified.status != 412)
        qCWarning(lcSync, "Could not write the identity of the new zone (%d)", identified.status);
    co_return zone;
}

QCoro::Task<QList<ZoneID>> WebDavDatabase::fetchAllZoneIDs()
{
    QCoro::Task<WebDavEndpoint> connecting = m_endpoint();
    const WebDavEndpoint endpoint = co_await std::move(connecting);
    const QString action = QStringLiteral("list the zones");
    QCoro::Task<std::optional<QList<DavResource>>> listing = listCollection(endpoint, endpoint.containerUrl, action);
    const auto members = co_await std::move(listing);
    QList<ZoneID> zones;
    for (const DavResource& member : members.value_or(QList<DavResource>{})) {
        const QString& name = member.pathSegments.constLast();
        // A name that would address the container or its parent is no zone of ours.
        if (member.isCollection && name != u"." && name != u".." && !name.contains(u'/'))
            zones << ZoneID{name};
    }
    co_return zones;
}

QCoro::Task<ModifyRecordsResult> WebDavDatabase::modifyRecords(QList<Record> recordsToSave,
                                                              QList<RecordID> recordIDsToDelete)
{
    QCoro::Task<WebDavEndpoint> connecting = m_endpoint();
    const WebDavEndpoint endpoint = co_await std::move(connecting);
    std::vector<SaveOutcome> saves(recordsToSave.size());
    std::vector<DeleteOutcome> deletes(recordIDsToDelete.size());
    const qsizetype saveCount = recordsToSave.size();
    // Records are created in a zone only after this device's next mark is there.
    QList<ZoneID> creatingIn;
    for (const Record& record : std::as_const(recordsToSave)) {
        if (record.changeTag().isEmpty() && !creatingIn.contains(record.recordID().zoneID))
            creatingIn << record.recordID().zoneID;
    }
    QHash<ZoneID, CloudError> unmarked;
    std::vector<QCoro::Task<>> cleanups;
    for (const ZoneID& zoneID : std::as_const(creatingIn)) {
        std::optional<QCoro::Task<>> cleanup;
        std::optional<CloudError> failure;
        try {
            QCoro::Task<std::optional<CloudError>> marking = markCreations(endpoint, zoneID, cleanup);
            failure = co_await std::move(marking);
        } catch (...) {
            failure = asCloudError(std::current_exception());
        }
        if (failure)
            unmarked.insert(zoneID, *failure);
        if (cleanup)
            cleanups.push_back(std::move(*cleanup));
    }
    auto modify = [&](qsizetype i) -> QCoro::Task<> {
        try {
            const auto failed = i < saveCount && recordsToSave.at(i).changeTag().isEmpty()
                ? unmarked.constFind(recordsToSave.at(i).recordID().zoneID)
                : unmarked.cend();
            if (failed != unmarked.cend()) {
                saves[i] = *failed;
            } else if (i < saveCount) {
                QCoro::Task<SaveOutcome> saving = saveRecord(endpoint, recordsToSave.at(i), m_tagsAreContentDigests);
                saves[i] = co_await std::move(saving);
            } else {
                QCoro::Task<DeleteOutcome> deleting = deleteRecord(endpoint, recordIDsToDelete.at(i - saveCount));
                deletes[i - saveCount] = co_await std::move(deleting);
            }
        } catch (...) {
            const CloudError error = asCloudError(std::current_exception());
            if (i < saveCount)
                saves[i] = error;
            else
                deletes[i - saveCount] = error;
        }
    };
    QCoro::Task<> modifying = forEachConcurrently(saveCount + recordIDsToDelete.size(), parallelRequests, modify);
    co_await std::move(modifying);
    for (QCoro::Task<>& cleanup : cleanups)
        co_await cleanup;
    ModifyRecordsResult result;
    for (qsizetype i = 0; i < saveCount; ++i) {
        if (auto* saved = std::get_if<Record>(&saves[i]))
            result.savedRecords << std::move(*saved);
        else
            result.failedRecordSaves << FailedRecordSave{recordsToSave.at(i),
                                                         std::get<CloudError>(saves[i])};
    }
    for (qsizetype i = 0; i < recordIDsToDelete.size(); ++i) {
        if (deletes[i])
            result.failedRecordDeletes.insert(recordIDsToDelete.at(i), *deletes[i]);
        else
            result.deletedRecordIDs << recordIDsToDelete.at(i);
    }
    co_return result;
}

QCoro::Task<std::optional<CloudError>> WebDavDatabase::markCreations(const WebDavEndpoint& endpoint,
                                                                     const ZoneID& zoneID,
                                                                     std::optional<QCoro::Task<>>& cleanup)
{
    OwnMark& own = m_ownMarks[zoneID];
    if (own.self.isEmpty())
        own = OwnMark{QUuid::createUuid().toByteArray(QUuid::WithoutBraces), 0};
    const OwnMark before = own;
    WebDavRequest put = davRequest("PUT", creationMarkUrl(endpoint, zoneID, before.self, before.count + 1));
    put.headers = {{"Content-Type", "text/plain"}};
    put.body = QByteArray::number(before.count + 1) + '\n';
    QCoro::Task<WebDavResponse> sending = endpoint.client->send(std::move(put));
    const WebDavResponse response = co_await std::move(sending);
    if (response.isSuccess()) {
        OwnMark& now = m_ownMarks[zoneID];
        if (now.self == before.self)
            now.count = std::max(now.count, before.count + 1);
        if (before.count > 0)
            cleanup.emplace(deleteQuietly(endpoint, creationMarkUrl(endpoint, zoneID, before.self, before.count)));
        co_return std::nullopt;
    }
    // As for a record: some servers answer a PUT into a missing folder with another failure.
    const bool zoneCouldExplain = !response.failure && response.status != 401 && response.status != 403
        && response.status != 507;
    if (zoneCouldExplain) {
        QCoro::Task<std::optional<bool>> lookingUp = zoneExists(endpoint, zoneID);
        const std::optional<bool> exists = co_await std::move(lookingUp);
        if (exists == std::optional<bool>(false)) {
            co_return CloudError(Code::zoneNotFound,
                                 QStringLiteral("The zone %1 does not exist on the WebDAV server.").arg(zoneID.zoneName));
        }
    }
    const CloudError error = webDavError(response, QStringLiteral("mark the new records of the zone %1").arg(zoneID.zoneName));
    if (keepsRecordsPending(error))
        co_return error;
    // The records themselves were not refused: they wait for a later send rather than being
    // given up for a mark (a zone being made again meanwhile answers 409 at first).
    co_return CloudError(Code::serviceUnavailable, error.description());
}

QCoro::Task<ZoneChanges> WebDavDatabase::fetchZoneChanges(ZoneID zoneID, QByteArray sinceToken)
{
    std::optional<WebDavListing> known =
        sinceToken.isEmpty() ? WebDavListing{} : WebDavListing::fromToken(sinceToken);
    if (!known) {
        throw CloudError(Code::changeTokenExpired,
                         QStringLiteral("The fetch token is not one of this WebDAV backend."));
    }
    QCoro::Task<WebDavEndpoint> connecting = m_endpoint();
    const WebDavEndpoint endpoint = co_await std::move(connecting);
    QHash<QString, QByteArray> current;
    WebDavListing::CollectionTags collection;
    WebDavListing::ZoneIdentity identity;
    QHash<QByteArray, qint64> marks;
    std::optional<PagedListing> paged = std::exchange(m_pagedListing, std::nullopt);
    if (paged && paged->zoneID == zoneID && paged->token == sinceToken && !sinceToken.isEmpty()) {
        current = std::move(paged->tags);
        collection = std::move(paged->collection);
        identity = std::move(paged->identity);
        marks = std::move(paged->marks);
    } else {
        QCoro::Task<ZoneState> asking = zoneState(endpoint, zoneID, *known);
        ZoneState state = co_await std::move(asking);
        current = std::move(state.tags);
        collection = std::move(state.collection);
        identity = std::move(state.identity);
        marks = std::move(state.marks);
    }

    ZoneChanges changes;
    WebDavListing listing = std::move(*known);
    auto reportDeletion = [&](const QString& name) {
        changes.deletions << RecordDeletion{RecordID{name, zoneID},
                                            listing.entries.value(name).recordType};
        listing.entries.remove(name);
    };
    QStringList vanished;
    for (auto it = listing.entries.cbegin(); it != listing.entries.cend(); ++it) {
        if (!current.contains(it.key()))
            vanished << it.key();
    }
    std::sort(vanished.begin(), vanished.end());
    for (const QString& name : std::as_const(vanished))
        reportDeletion(name);

    QStringList changed;
    for (auto it = current.cbegin(); it != current.cend(); ++it) {
        const auto knownEntry = listing.entries.constFind(it.key());
        if (knownEntry == listing.entries.cend() || knownEntry->etag != it.value() || it.value().isEmpty())
            changed << it.key();
    }
    std::sort(changed.begin(), changed.end());
    changes.moreComing = changed.size() > m_fetchPageSize;
    changed.resize(std::min(changed.size(), m_fetchPageSize));

    std::vector<std::optional<WebDavResponse>> fetched(changed.size());
    std::exception_ptr failure;
    auto read = [&](qsizetype i) -> QCoro::Task<> {
        try {
            WebDavRequest get = davRequest("GET", recordUrl(endpoint, RecordID{changed.at(i), zoneID}));
            QCoro::Task<WebDavResponse> sending = endpoint.client->send(std::move(get));
            fetched[i] = co_await std::move(sending);
        } catch (...) {
            failure = std::current_exception();
        }
    };
    QCoro::Task<> reading = forEachConcurrently(changed.size(), parallelRequests, read);
    co_await std::move(reading);
    if (failure)
        std::rethrow_exception(failure);

    for (qsizetype i = 0; i < changed.size(); ++i) {
        const QString& name = changed.at(i);
        const WebDavResponse& response = *fetched[i];
        if (response.status == 404) {
            // Deleted between the listing and the read.
            if (listing.entries.contains(name))
                reportDeletion(name);
            continue;
        }
        // A resource that cannot be had (too large) is passed over like an unreadable one;
        // anything that may pass stops the fetch so it is tried again.
        const bool unobtainable = response.failure && !response.failure->retryable;
        if (response.status != 200 && !unobtainable)
            throw webDavError(response, QStringLiteral("read the record %1").arg(name));
        const QByteArray etag = isStrongEtag(response.etag) ? response.etag : current.value(name);
        const auto record = unobtainable
            ? std::nullopt
            : recordFromFile(response.body, RecordID{name, zoneID}, etag);
        if (!record)
            qCWarning(lcSync, "Ignoring the unreadable record resource %s", qUtf8Printable(name));
        listing.entries.insert(name, {etag, record ? record->recordType() : QString()});
        if (record)
            changes.modifications << std::move(*record);
    }
    // The new tags say that everything up to them was fetched: kept only with the last page, so
    // a fetch cut short after an earlier one still finds the rest next time.
    if (!changes.moreComing)
        listing.collection = collection;
    listing.zone = identity;
    // This device's id stays what the token or this run knew; a new one when neither knew any.
    QByteArray self = listing.marks.self;
    if (self.isEmpty())
        self = m_ownMarks.value(zoneID).self;
    if (self.isEmpty())
        self = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    OwnMark& own = m_ownMarks[zoneID];
    if (own.self != self)
        own = OwnMark{self, 0};
    own.count = std::max(own.count, marks.value(self));
    listing.marks = WebDavListing::CreationMarks{self, marks};
    changes.changeToken = listing.toToken();
    if (changes.moreComing)
        m_pagedListing = PagedListing{zoneID, changes.changeToken, current, collection, identity, marks};
    co_return changes;
}

QByteArray WebDavDatabase::tokenAfterOwnChanges(const ZoneID& zoneID, const QByteArray& token,
                                               const QList<Record>& savedRecords,
                                               const QList<RecordID>& deletedRecordIDs)
{
    std::optional<WebDavListing> listing = WebDavListing::fromToken(token);
    if (token.isEmpty() || !listing)
        return token;
    for (const Record& record : savedRecords) {
        if (record.recordID().zoneID == zoneID && isStrongEtag(record.changeTag().toUtf8()))
            listing->entries.insert(record.recordID().recordName, {record.changeTag().toUtf8(), record.recordType()});
    }
    for (const RecordID& id : deletedRecordIDs) {
        if (id.zoneID == zoneID)
            listing->entries.remove(id.recordName);
    }
    // The marks this device left count as seen: should the zone go back behind them, the
    // records made after them are not taken for deleted.
    if (const auto own = m_ownMarks.constFind(zoneID); own != m_ownMarks.cend() && !own->self.isEmpty()) {
        listing->marks.self = own->self;
        if (own->count > 0 && listing->marks.counts.value(own->self, -1) < own->count)
            listing->marks.counts.insert(own->self, own->count);
    }
    return listing->toToken();
}

} // namespace hourlet::platform::cloud
