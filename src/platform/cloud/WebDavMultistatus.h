#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace hourlet::platform::cloud {

// One resource of a PROPFIND or REPORT answer.
struct DavResource {
    // The path of the href, split into percent-decoded segments; a trailing "/" adds no segment.
    QStringList pathSegments;
    QByteArray etag;
    bool isCollection = false;
    // A collection's change tags, when the server keeps them: the calendarserver.org getctag
    // and the DAV: sync-token (RFC 6578).
    QByteArray ctag;
    QByteArray syncToken;
    // The status the response gives for the resource as a whole instead of properties: 404 for
    // a member removed since a sync token, 507 for a sync-collection answer cut short; 0 when
    // there is none.
    int status = 0;

    friend bool operator==(const DavResource&, const DavResource&) = default;
};

// Reads a WebDAV multistatus answer (RFC 4918) with the DAV: getetag and resourcetype
// properties. The answer is outside input: a document type declaration, broken XML, or more
// than maxResources responses make the whole answer unusable (nullopt); a response without an
// href, or whose properties did not come with status 200, is left out.
std::optional<QList<DavResource>> parseMultistatus(const QByteArray& xml,
                                                   qsizetype maxResources = 200000);

// A sync-collection REPORT answer (RFC 6578): the members changed or removed since the token
// sent, and the token to send next time.
struct DavSyncAnswer {
    QList<DavResource> resources;
    QByteArray syncToken;
};

// Reads a sync-collection answer under the same rules as parseMultistatus; none as well when it
// carries no new sync token.
std::optional<DavSyncAnswer> parseSyncCollection(const QByteArray& xml, qsizetype maxResources = 200000);

// The decoded segments of a URL's path, in the form DavResource::pathSegments uses.
QStringList davPathSegments(const QString& encodedPath);

// The body of a PROPFIND that asks for exactly the properties parseMultistatus reads.
QByteArray propfindEtagsBody();

// The body of a PROPFIND of a collection's own change tags: getetag, getctag and sync-token.
QByteArray propfindCollectionTagsBody();

// The body of a sync-collection REPORT of the members' getetag since the token (empty: from
// the start).
QByteArray syncCollectionBody(const QByteArray& syncToken);

} // namespace hourlet::platform::cloud
