/*
 * Serves HTTP/WebDAV from memory on a QTcpServer, with behaviour bent by the public quirks and
 * faults members to imitate servers a sync client meets. readFrom() cuts whole requests from each
 * socket's buffer, counts them and asks faults whether to drop, hold or refuse them. answer() then
 * formats what handle() returns. Each file change made through writeFile(), deleteFile() or
 * removeTree() passes noteChange(), which raises one revision counter. Sync tokens, ctags and
 * folder ETags are all derived from that counter, and tokens also carry an epoch that
 * expireSyncTokens() raises.
 */
#include "QuirkDavServer.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTcpSocket>

namespace hourlet::test {

namespace {

// Codes not listed get a generic phrase; the number is what clients act on.
QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 207: return "Multi-Status";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 412: return "Precondition Failed";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

} // namespace

// "/dav/" exists from the start as the root collection. Every pending connection is taken in one
// pass. On disconnect the socket's buffer is dropped, and deleteLater is used because the signal
// comes from the socket itself.
QuirkDavServer::QuirkDavServer()
{
    m_folders.insert(QStringLiteral("/dav/"));
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                m_buffers.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

QuirkDavServer::~QuirkDavServer()
{
    // The sockets go with the listening server, after this object's members: they must not
    // report their end to it any more.
    for (QTcpSocket* socket : m_server.findChildren<QTcpSocket*>())
        socket->disconnect(this);
}

bool QuirkDavServer::start()
{
    // Port 0 picks a free port on each start; until then, baseUrl() names port 0.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl QuirkDavServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/dav/").arg(m_server.serverPort()));
}

// m_puts is not cleared, so refuseCredentialsFromPut counts every PUT since construction.
void QuirkDavServer::resetCounters()
{
    m_requests = 0;
    m_bytesIn = 0;
    m_bytesOut = 0;
    m_byMethod.clear();
}

// A token is this prefix, the epoch, a dash and a revision: epoch 0 and revision 5 give the prefix
// followed by "0-5".
const QByteArray syncTokenPrefix = "http://hourlet.test/sync/";

// Each file is noted as removed before it goes, so a later REPORT lists it with 404. Folders,
// including path itself, are dropped without change entries.
void QuirkDavServer::removeTree(const QString& path)
{
    for (const QString& file : filesUnder(path))
        noteChange(file, false, true);
    m_files.removeIf([&path](auto it) { return it.key().startsWith(path); });
    m_folders.removeIf([&path](const QString& folder) { return folder.startsWith(path); });
}

// A new file changes the folder's member list and moves both folder revisions; a replacement moves
// only m_folderRevision.
void QuirkDavServer::writeFile(const QString& path, const QByteArray& content)
{
    const bool replaced = m_files.contains(path);
    m_files.insert(path, content);
    noteChange(path, replaced, false);
}

void QuirkDavServer::deleteFile(const QString& path)
{
    // Removing a path that is not stored changes no revision.
    if (m_files.remove(path))
        noteChange(path, false, true);
}

// Every token handed out earlier now fails the prefix check in report(), while revisions keep
// counting.
void QuirkDavServer::expireSyncTokens()
{
    ++m_tokenEpoch;
}

QByteArray QuirkDavServer::syncToken(qint64 revision) const
{
    return syncTokenPrefix + QByteArray::number(m_tokenEpoch) + '-' + QByteArray::number(revision);
}

// With m_revision at 7, a write to "/dav/a.json" records revision 8 for that path and for its
// folder "/dav/".
void QuirkDavServer::noteChange(const QString& path, bool replaced, bool removed)
{
    ++m_revision;
    m_changes.insert(path, {m_revision, removed});
    const QString folder = parentOf(path);
    m_folderRevision.insert(folder, m_revision);
    if (!replaced)
        m_folderRevisionWithoutReplaces.insert(folder, m_revision);
}

// With hrefStrip "/dav/" and hrefPrefix "/remote", "/dav/a.json" becomes "/a.json" and then
// "/remote/a.json".
QByteArray QuirkDavServer::hrefOf(const QString& path) const
{
    QString href = path;
    if (!quirks.hrefStrip.isEmpty() && href.startsWith(quirks.hrefStrip))
        href = u'/' + href.mid(quirks.hrefStrip.size());
    return (quirks.hrefPrefix + href).toUtf8();
}

// The sync-token carries the server-wide revision, not the folder's. A folder that never changed
// reads revision 0. Take a folder created at revision 3: overwriting a file there moves its ctag
// to 4. With followsMembers the ETag becomes "dir-4", but with ignoresReplacedMembers it stays
// "dir-3".
QByteArray QuirkDavServer::folderProperties(const QString& folder) const
{
    QByteArray xml;
    if (quirks.syncCollection)
        xml += "<d:sync-token>" + syncToken(m_revision) + "</d:sync-token>";
    if (quirks.ctag) {
        xml += "<cs:getctag xmlns:cs=\"http://calendarserver.org/ns/\">ctag-"
            + QByteArray::number(m_folderRevision.value(folder)) + "</cs:getctag>";
    }
    switch (quirks.folderEtag) {
    case Quirks::FolderEtag::none:
        break;
    case Quirks::FolderEtag::followsMembers:
        xml += "<d:getetag>\"dir-" + QByteArray::number(m_folderRevision.value(folder)) + "\"</d:getetag>";
        break;
    case Quirks::FolderEtag::ignoresReplacedMembers:
        xml += "<d:getetag>\"dir-" + QByteArray::number(m_folderRevisionWithoutReplaces.value(folder))
            + "\"</d:getetag>";
        break;
    }
    return xml;
}

void QuirkDavServer::makeFolder(const QString& path)
{
    m_folders.insert(path);
}

QStringList QuirkDavServer::filesUnder(const QString& folder) const
{
    // A plain string prefix match, so files in every subfolder are included.
    QStringList found;
    for (auto it = m_files.cbegin(); it != m_files.cend(); ++it) {
        if (it.key().startsWith(folder))
            found.append(it.key());
    }
    return found;
}

QStringList QuirkDavServer::recordFilesUnder(const QString& folder) const
{
    QStringList found = filesUnder(folder);
    found.removeIf([](const QString& path) { return !path.endsWith(QStringLiteral(".json")); });
    return found;
}

QByteArray QuirkDavServer::etagOf(const QByteArray& content)
{
    // The ETag is the first 20 hex digits of the content's SHA-1 in quotes, so equal content gives
    // equal ETags on any path.
    return '"' + QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex().left(20) + '"';
}

QString QuirkDavServer::parentOf(const QString& path)
{
    // "/dav/a/b.json" gives "/dav/a/", and "/dav/a/" gives "/dav/". A path without a slash gives
    // an empty string.
    const QString trimmed = path.endsWith(u'/') ? path.chopped(1) : path;
    return trimmed.left(trimmed.lastIndexOf(u'/') + 1);
}

void QuirkDavServer::readFrom(QTcpSocket* socket)
{
    // The per-socket buffer keeps a partial request across readyRead signals. The loop answers
    // several requests that arrived together.
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    for (;;) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        // Lines are split on '\n' and trimmed, so the '\r' endings do not reach names or values.
        // Header names are lower-cased for lookup.
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        Request request;
        const QList<QByteArray> first = lines.first().trimmed().split(' ');
        // A request line without a path closes the connection.
        if (first.size() < 2) {
            socket->disconnectFromHost();
            return;
        }
        request.method = first.at(0);
        request.path = QString::fromUtf8(first.at(1));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines.at(i).indexOf(':');
            if (colon > 0)
                request.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
        }
        // Without Content-Length, the body is taken as empty.
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        // The whole body must have arrived: with headerEnd 100 and length 50, at least 154 bytes
        // are needed.
        if (buffer.size() < headerEnd + 4 + length)
            return;
        request.body = buffer.mid(headerEnd + 4, length);
        m_bytesIn += headerEnd + 4 + length;
        buffer.remove(0, headerEnd + 4 + length);

        ++m_requests;
        ++m_byMethod[request.method];
        // answerLost applies the request to the stored state and then cuts the connection, so the
        // client sees a failure for a change that did happen. dropped cuts it without applying
        // anything.
        const Fault fault = faults ? faults(request.method, request.path) : Fault::none;
        if (fault == Fault::dropped || fault == Fault::answerLost) {
            if (fault == Fault::answerLost)
                handle(request);
            // The socket and its buffer go with it.
            socket->abort();
            return;
        }
        // A held request keeps its socket in a QPointer, so a socket closed meanwhile can be
        // recognised on release. Reading goes on, and later requests on the same socket may be
        // answered first.
        if (fault == Fault::held) {
            m_held.append({QPointer<QTcpSocket>(socket), std::move(request)});
            continue;
        }
        answer(socket, request, fault);
    }
}

void QuirkDavServer::answer(QTcpSocket* socket, const Request& request, Fault fault)
{
    // unavailable answers 503 without touching the stored state.
    const Response response = fault == Fault::unavailable ? Response{503, {}, {}} : handle(request);
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n" + response.body;
    m_bytesOut += out.size();
    socket->write(out);
}

void QuirkDavServer::releaseHeldRequests()
{
    // std::exchange empties the list first. A held request whose socket has closed is dropped and
    // never applied.
    const QList<std::pair<QPointer<QTcpSocket>, Request>> held = std::exchange(m_held, {});
    for (const auto& [socket, request] : held) {
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            answer(socket, request, Fault::none);
    }
}

// Methods not listed here, COPY and MOVE among them, get 405. DELETE of a folder needs the exact
// stored path, with its trailing slash.
QuirkDavServer::Response QuirkDavServer::handle(const Request& request)
{
    const QString& path = request.path;
    if (request.method == "PROPFIND")
        return propfind(request);
    if (request.method == "PUT")
        return put(request);
    if (request.method == "REPORT")
        return report(request);
    if (request.method == "GET") {
        const auto file = m_files.constFind(path);
        if (file == m_files.cend())
            return {404, {}, {}};
        // With etagPerRead, each GET returns a new tag ("read-1", then "read-2", and so on), which
        // never equals the content ETag that PROPFIND and If-Match use.
        const QByteArray etag = quirks.etagPerRead ? "\"read-" + QByteArray::number(++m_reads) + '"' : etagOf(*file);
        return {200, {{"ETag", etag}}, *file};
    }
    if (request.method == "DELETE") {
        if (m_files.contains(path)) {
            deleteFile(path);
            return {204, {}, {}};
        }
        if (m_folders.contains(path)) {
            removeTree(path);
            return {204, {}, {}};
        }
        return {404, {}, {}};
    }
    if (request.method == "MKCOL") {
        // MKCOL gives 405 when the path already exists and 409 when its parent folder is missing.
        if (m_folders.contains(path) || m_files.contains(path))
            return {405, {}, {}};
        if (!m_folders.contains(parentOf(path)))
            return {409, {}, {}};
        m_folders.insert(path);
        return {201, {}, {}};
    }
    return {405, {}, {}};
}

QuirkDavServer::Response QuirkDavServer::put(const Request& request)
{
    // Refused PUTs count too: with refuseCredentialsFromPut 3, the third PUT and every later one
    // get 401.
    ++m_puts;
    if (quirks.refuseCredentialsFromPut > 0 && m_puts >= quirks.refuseCredentialsFromPut)
        return {401, {{"WWW-Authenticate", "Basic realm=\"dav\""}}, {}};
    if (!m_folders.contains(parentOf(request.path)))
        return {quirks.putIntoMissingFolderStatus, {}, {}};
    const auto existing = m_files.constFind(request.path);
    const bool exists = existing != m_files.cend();
    // If-None-Match "*" refuses an overwrite. If-Match must equal the quoted content ETag byte for
    // byte. With ignoreConditionals, both headers are ignored and the write goes through.
    if (!quirks.ignoreConditionals) {
        if (request.headers.value("if-none-match") == "*" && exists)
            return {412, {}, {}};
        const QByteArray ifMatch = request.headers.value("if-match");
        if (!ifMatch.isEmpty() && (!exists || etagOf(*existing) != ifMatch))
            return {412, {}, {}};
    }
    writeFile(request.path, request.body);
    return {exists ? 204 : 201, {}, {}};
}

QuirkDavServer::Response QuirkDavServer::propfind(const Request& request)
{
    const QString& path = request.path;
    const bool isFolder = m_folders.contains(path);
    if (!isFolder && !m_files.contains(path))
        return {404, {}, {}};
    // With noGetEtag, a file's entry carries no properties at all, not even resourcetype.
    auto entry = [this](const QString& entryPath, bool folder) {
        QByteArray xml = "<d:response><d:href>" + hrefOf(entryPath) + "</d:href><d:propstat><d:prop>";
        if (folder)
            xml += "<d:resourcetype><d:collection/></d:resourcetype>" + folderProperties(entryPath);
        else if (!quirks.noGetEtag)
            xml += "<d:resourcetype/><d:getetag>" + etagOf(m_files.value(entryPath)) + "</d:getetag>";
        return xml + "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
    };
    QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:multistatus xmlns:d=\"DAV:\">";
    body += entry(path, isFolder);
    // Depth 0 lists the entry alone; any other value, or none, adds the direct child folders and
    // files.
    if (isFolder && request.headers.value("depth") != "0") {
        for (const QString& folder : m_folders) {
            if (folder != path && parentOf(folder) == path)
                body += entry(folder, true);
        }
        for (auto it = m_files.cbegin(); it != m_files.cend(); ++it) {
            if (parentOf(it.key()) == path)
                body += entry(it.key(), false);
        }
    }
    body += "</d:multistatus>";
    return {207, {{"Content-Type", "application/xml; charset=utf-8"}}, body};
}

QuirkDavServer::Response QuirkDavServer::report(const Request& request)
{
    // The checks run in order: 501 without sync support, 404 for an unknown folder, and 400 unless
    // the body names sync-collection and Depth is 0 or absent.
    if (!quirks.syncCollection)
        return {501, {}, {}};
    if (!m_folders.contains(request.path))
        return {404, {}, {}};
    if (!request.body.contains("sync-collection") || request.headers.value("depth", "0") != "0")
        return {400, {}, {}};
    static const QRegularExpression tokenElement(QStringLiteral("<(?:\\w+:)?sync-token>([^<]*)</"));
    const QByteArray token = tokenElement.match(QString::fromUtf8(request.body)).captured(1).trimmed().toUtf8();
    qint64 since = 0;
    // In epoch 2, a token ending in "2-5" resumes after revision 5. After expireSyncTokens() it
    // fails, as does one naming a revision above m_revision, and gets expiredTokenStatus.
    if (!token.isEmpty()) {
        const QByteArray epoch = syncTokenPrefix + QByteArray::number(m_tokenEpoch) + '-';
        bool valid = token.startsWith(epoch);
        since = valid ? token.mid(epoch.size()).toLongLong(&valid) : 0;
        if (!valid || since > m_revision) {
            return {quirks.expiredTokenStatus, {{"Content-Type", "application/xml; charset=utf-8"}},
                    "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:error xmlns:d=\"DAV:\"><d:valid-sync-token/></d:error>"};
        }
    }
    // Only direct children of the folder changed after since are listed. A sync without a token
    // skips removals.
    QList<std::pair<qint64, QString>> changed;
    for (auto it = m_changes.cbegin(); it != m_changes.cend(); ++it) {
        // A first sync (no token) names what exists, not what went.
        if (parentOf(it.key()) == request.path && it->revision > since && !(token.isEmpty() && it->removed))
            changed.append({it->revision, it.key()});
    }
    // Sorting by revision means truncation keeps the oldest changes, and the token covers exactly
    // them. With syncAnswerSize 2 and changes at 4, 6 and 9, the answer lists 4 and 6 and its
    // token carries 6.
    std::sort(changed.begin(), changed.end());
    qint64 upTo = m_revision;
    const bool truncated = quirks.syncAnswerSize > 0 && changed.size() > quirks.syncAnswerSize;
    if (truncated) {
        changed.resize(quirks.syncAnswerSize);
        upTo = changed.constLast().first;
    }
    QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:multistatus xmlns:d=\"DAV:\">";
    for (const auto& [revision, path] : changed) {
        body += "<d:response><d:href>" + hrefOf(path) + "</d:href>";
        const auto file = m_files.constFind(path);
        // A path no longer stored is reported as 404, which marks it as removed.
        if (file == m_files.cend()) {
            body += "<d:status>HTTP/1.1 404 Not Found</d:status>";
        } else {
            body += "<d:propstat><d:prop><d:getetag>" + etagOf(*file)
                + "</d:getetag><d:resourcetype/></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>";
        }
        body += "</d:response>";
    }
    // A 507 on the folder's own href marks the answer as incomplete.
    if (truncated) {
        body += "<d:response><d:href>" + hrefOf(request.path)
            + "</d:href><d:status>HTTP/1.1 507 Insufficient Storage</d:status></d:response>";
    }
    body += "<d:sync-token>" + syncToken(upTo) + "</d:sync-token></d:multistatus>";
    return {207, {{"Content-Type", "application/xml; charset=utf-8"}}, body};
}

} // namespace hourlet::test
