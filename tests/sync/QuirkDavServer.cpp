#include "QuirkDavServer.h"

#include <QCryptographicHash>
#include <QTcpSocket>

namespace hourlet::test {

namespace {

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
    default: return "Status";
    }
}

} // namespace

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
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl QuirkDavServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/dav/").arg(m_server.serverPort()));
}

void QuirkDavServer::resetCounters()
{
    m_requests = 0;
    m_bytesIn = 0;
    m_bytesOut = 0;
    m_byMethod.clear();
}

void QuirkDavServer::removeTree(const QString& path)
{
    m_files.removeIf([&path](auto it) { return it.key().startsWith(path); });
    m_folders.removeIf([&path](const QString& folder) { return folder.startsWith(path); });
}

void QuirkDavServer::makeFolder(const QString& path)
{
    m_folders.insert(path);
}

QStringList QuirkDavServer::filesUnder(const QString& folder) const
{
    QStringList found;
    for (auto it = m_files.cbegin(); it != m_files.cend(); ++it) {
        if (it.key().startsWith(folder))
            found.append(it.key());
    }
    return found;
}

QByteArray QuirkDavServer::etagOf(const QByteArray& content)
{
    return '"' + QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex().left(20) + '"';
}

QString QuirkDavServer::parentOf(const QString& path)
{
    const QString trimmed = path.endsWith(u'/') ? path.chopped(1) : path;
    return trimmed.left(trimmed.lastIndexOf(u'/') + 1);
}

void QuirkDavServer::readFrom(QTcpSocket* socket)
{
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    for (;;) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        Request request;
        const QList<QByteArray> first = lines.first().trimmed().split(' ');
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
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        if (buffer.size() < headerEnd + 4 + length)
            return;
        request.body = buffer.mid(headerEnd + 4, length);
        m_bytesIn += headerEnd + 4 + length;
        buffer.remove(0, headerEnd + 4 + length);

        ++m_requests;
        ++m_byMethod[request.method];
        const Response response = handle(request);
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
        for (const auto& [name, value] : response.headers)
            out += name + ": " + value + "\r\n";
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n" + response.body;
        m_bytesOut += out.size();
        socket->write(out);
    }
}

QuirkDavServer::Response QuirkDavServer::handle(const Request& request)
{
    const QString& path = request.path;
    if (request.method == "PROPFIND")
        return propfind(request);
    if (request.method == "PUT")
        return put(request);
    if (request.method == "GET") {
        const auto file = m_files.constFind(path);
        if (file == m_files.cend())
            return {404, {}, {}};
        return {200, {{"ETag", etagOf(*file)}}, *file};
    }
    if (request.method == "DELETE") {
        if (m_files.remove(path))
            return {204, {}, {}};
        if (m_folders.contains(path)) {
            removeTree(path);
            return {204, {}, {}};
        }
        return {404, {}, {}};
    }
    if (request.method == "MKCOL") {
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
    ++m_puts;
    if (quirks.refuseCredentialsFromPut > 0 && m_puts >= quirks.refuseCredentialsFromPut)
        return {401, {{"WWW-Authenticate", "Basic realm=\"dav\""}}, {}};
    if (!m_folders.contains(parentOf(request.path)))
        return {quirks.putIntoMissingFolderStatus, {}, {}};
    const auto existing = m_files.constFind(request.path);
    const bool exists = existing != m_files.cend();
    if (!quirks.ignoreConditionals) {
        if (request.headers.value("if-none-match") == "*" && exists)
            return {412, {}, {}};
        const QByteArray ifMatch = request.headers.value("if-match");
        if (!ifMatch.isEmpty() && (!exists || etagOf(*existing) != ifMatch))
            return {412, {}, {}};
    }
    m_files.insert(request.path, request.body);
    return {exists ? 204 : 201, {}, {}};
}

QuirkDavServer::Response QuirkDavServer::propfind(const Request& request)
{
    const QString& path = request.path;
    const bool isFolder = m_folders.contains(path);
    if (!isFolder && !m_files.contains(path))
        return {404, {}, {}};
    auto entry = [this](const QString& entryPath, bool folder) {
        QString href = entryPath;
        if (!quirks.hrefStrip.isEmpty() && href.startsWith(quirks.hrefStrip))
            href = u'/' + href.mid(quirks.hrefStrip.size());
        QByteArray xml = "<d:response><d:href>" + (quirks.hrefPrefix + href).toUtf8()
            + "</d:href><d:propstat><d:prop>";
        if (folder)
            xml += "<d:resourcetype><d:collection/></d:resourcetype>";
        else if (!quirks.noGetEtag)
            xml += "<d:resourcetype/><d:getetag>" + etagOf(m_files.value(entryPath)) + "</d:getetag>";
        return xml + "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
    };
    QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:multistatus xmlns:d=\"DAV:\">";
    body += entry(path, isFolder);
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

} // namespace hourlet::test
