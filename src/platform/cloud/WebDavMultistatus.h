#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace hourlet::platform::cloud {

// One resource of a PROPFIND answer.
struct DavResource {
    // The path of the href, split into percent-decoded segments; a trailing "/" adds no segment.
    QStringList pathSegments;
    QByteArray etag;
    bool isCollection = false;

    friend bool operator==(const DavResource&, const DavResource&) = default;
};

// Reads a WebDAV multistatus answer (RFC 4918) with the DAV: getetag and resourcetype
// properties. The answer is outside input: a document type declaration, broken XML, or more
// than maxResources responses make the whole answer unusable (nullopt); a response without an
// href, or whose properties did not come with status 200, is left out.
std::optional<QList<DavResource>> parseMultistatus(const QByteArray& xml,
                                                   qsizetype maxResources = 200000);

// The decoded segments of a URL's path, in the form DavResource::pathSegments uses.
QStringList davPathSegments(const QString& encodedPath);

// The body of a PROPFIND that asks for exactly the properties parseMultistatus reads.
QByteArray propfindEtagsBody();

} // namespace hourlet::platform::cloud
