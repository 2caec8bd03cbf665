/*
 * Parses WebDAV multistatus XML with QXmlStreamReader into DavResource lists, and builds the
 * PROPFIND and sync-collection REPORT bodies that ask for the properties the parser reads.
 * readMultistatus requires a DAV: multistatus root, takes a top-level sync-token, and hands each
 * response element to readResponse. readResponse merges that response's propstat blocks through
 * readPropStat. parseMultistatus and parseSyncCollection share that reader and differ only in
 * whether a sync token is required. Href paths are split and percent-decoded by davPathSegments.
 */
#include "WebDavMultistatus.h"

#include <QUrl>
#include <QXmlStreamReader>

namespace hourlet::platform::cloud {

namespace {

const QString davNamespace = QStringLiteral("DAV:");
const QString calendarServerNamespace = QStringLiteral("http://calendarserver.org/ns/");

// The namespace URI is compared as well as the local name, so whatever prefix the server chose,
// only DAV:'s elements match.
bool isDav(const QXmlStreamReader& xml, QStringView name)
{
    return xml.namespaceUri() == davNamespace && xml.name() == name;
}

struct PropStat {
    QByteArray etag;
    QByteArray ctag;
    QByteArray syncToken;
    bool isCollection = false;
    bool ok = false;
};

// "HTTP/1.1 200 OK" -> 200
int statusCode(const QString& statusLine)
{
    // simplified() collapses runs of whitespace, so "HTTP/1.1  200 OK" splits into ["HTTP/1.1",
    // "200", "OK"]; a line with fewer than two parts or a non-numeric code gives 0.
    const QStringList parts = statusLine.simplified().split(u' ');
    return parts.size() >= 2 ? parts.at(1).toInt() : 0;
}

void readPropStat(QXmlStreamReader& xml, PropStat& propStat)
{
    // readNextStartElement returns false at the current element's end tag, so each loop consumes
    // exactly the element it was entered on; unknown elements are skipped whole so that their
    // nested content is not misread.
    while (xml.readNextStartElement()) {
        if (isDav(xml, u"prop")) {
            while (xml.readNextStartElement()) {
                if (isDav(xml, u"getetag")) {
                    propStat.etag = xml.readElementText().trimmed().toUtf8();
                } else if (isDav(xml, u"sync-token")) {
                    propStat.syncToken = xml.readElementText().trimmed().toUtf8();
                } else if (xml.namespaceUri() == calendarServerNamespace && xml.name() == u"getctag") {
                    propStat.ctag = xml.readElementText().trimmed().toUtf8();
                } else if (isDav(xml, u"resourcetype")) {
                    // Only a DAV:collection child matters; every child is skipped after the test,
                    // and other markers are ignored.
                    while (xml.readNextStartElement()) {
                        if (isDav(xml, u"collection"))
                            propStat.isCollection = true;
                        xml.skipCurrentElement();
                    }
                } else {
                    xml.skipCurrentElement();
                }
            }
        } else if (isDav(xml, u"status")) {
            // Properties count only when their propstat says 200; a block with any other status,
            // such as 404 for unknown properties, is read and then discarded by readResponse.
            propStat.ok = statusCode(xml.readElementText()) == 200;
        } else {
            xml.skipCurrentElement();
        }
    }
}

std::optional<DavResource> readResponse(QXmlStreamReader& xml)
{
    QString href;
    DavResource resource;
    while (xml.readNextStartElement()) {
        if (isDav(xml, u"href")) {
            href = xml.readElementText().trimmed();
        } else if (isDav(xml, u"propstat")) {
            PropStat propStat;
            readPropStat(xml, propStat);
            // A response can carry several propstat blocks; each ok block fills only the fields it
            // carries, so a later block cannot erase earlier values, and isCollection stays true
            // once set.
            if (propStat.ok) {
                if (!propStat.etag.isEmpty())
                    resource.etag = propStat.etag;
                if (!propStat.ctag.isEmpty())
                    resource.ctag = propStat.ctag;
                if (!propStat.syncToken.isEmpty())
                    resource.syncToken = propStat.syncToken;
                resource.isCollection = resource.isCollection || propStat.isCollection;
            }
        } else if (isDav(xml, u"status")) {
            // A status for the response as a whole, outside any propstat, for example 404 for a
            // removed member in a sync answer.
            resource.status = statusCode(xml.readElementText());
        } else {
            xml.skipCurrentElement();
        }
    }
    // A response without an href cannot be placed, so it is dropped rather than failing the whole
    // answer.
    if (href.isEmpty())
        return std::nullopt;
    // StrictMode rejects hrefs holding characters that should have been percent-encoded, and such
    // a response is dropped too; only the path is kept, so an absolute href and a relative one
    // with the same path give the same segments.
    const QUrl url(href, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    resource.pathSegments = davPathSegments(url.path(QUrl::FullyEncoded));
    return resource;
}

} // namespace

QStringList davPathSegments(const QString& encodedPath)
{
    QStringList segments;
    // For example, "/dav/a%20b/" gives ["dav", "a b"]; the empty parts from leading, trailing or
    // doubled slashes are skipped.
    for (const QString& segment : encodedPath.split(u'/', Qt::SkipEmptyParts))
        segments << QUrl::fromPercentEncoding(segment.toUtf8());
    return segments;
}

namespace {

std::optional<DavSyncAnswer> readMultistatus(const QByteArray& body, qsizetype maxResources)
{
    QXmlStreamReader xml(body);
    DavSyncAnswer answer;
    QList<DavResource>& resources = answer.resources;
    bool sawMultistatus = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        // Any document type declaration makes the answer unusable, so entity declarations are
        // never expanded.
        if (token == QXmlStreamReader::DTD)
            return std::nullopt;
        if (token != QXmlStreamReader::StartElement)
            continue;
        // The first start element must be DAV:multistatus; anything else fails the whole body.
        if (!sawMultistatus) {
            if (!isDav(xml, u"multistatus"))
                return std::nullopt;
            sawMultistatus = true;
            continue;
        }
        if (isDav(xml, u"sync-token")) {
            answer.syncToken = xml.readElementText().trimmed().toUtf8();
            continue;
        }
        // Other children of multistatus are skipped whole, so their content is never taken for
        // responses.
        if (!isDav(xml, u"response")) {
            xml.skipCurrentElement();
            continue;
        }
        // The limit counts the resources kept so far; the answer fails at the first response
        // beyond it instead of coming back truncated.
        if (resources.size() >= maxResources)
            return std::nullopt;
        if (auto resource = readResponse(xml))
            resources << std::move(*resource);
    }
    // A body cut off mid-document leaves hasError set, so a partial answer is never returned.
    if (xml.hasError() || !sawMultistatus)
        return std::nullopt;
    return answer;
}

} // namespace

std::optional<QList<DavResource>> parseMultistatus(const QByteArray& body, qsizetype maxResources)
{
    std::optional<DavSyncAnswer> answer = readMultistatus(body, maxResources);
    if (!answer)
        return std::nullopt;
    return std::move(answer->resources);
}

std::optional<DavSyncAnswer> parseSyncCollection(const QByteArray& body, qsizetype maxResources)
{
    std::optional<DavSyncAnswer> answer = readMultistatus(body, maxResources);
    // An answer without a top-level sync-token is unusable even when it lists members.
    if (!answer || answer->syncToken.isEmpty())
        return std::nullopt;
    return answer;
}

QByteArray propfindEtagsBody()
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                             "<d:propfind xmlns:d=\"DAV:\"><d:prop>"
                             "<d:getetag/><d:resourcetype/>"
                             "</d:prop></d:propfind>");
}

QByteArray propfindCollectionTagsBody()
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                             "<d:propfind xmlns:d=\"DAV:\" xmlns:cs=\"http://calendarserver.org/ns/\"><d:prop>"
                             "<d:getetag/><d:resourcetype/><cs:getctag/><d:sync-token/>"
                             "</d:prop></d:propfind>");
}

QByteArray syncCollectionBody(const QByteArray& syncToken)
{
    QByteArray escaped = syncToken;
    // The token is server-supplied text; escaping &, < and > keeps it from breaking the XML or
    // adding elements, so a&b is sent as a&amp;b.
    escaped.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
    // A sync-level of 1 asks for the collection's direct members only.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<d:sync-collection xmlns:d=\"DAV:\"><d:sync-token>" + escaped + "</d:sync-token>"
           "<d:sync-level>1</d:sync-level><d:prop><d:getetag/><d:resourcetype/></d:prop>"
           "</d:sync-collection>";
}

} // namespace hourlet::platform::cloud
