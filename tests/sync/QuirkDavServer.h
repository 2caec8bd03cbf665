#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QTcpServer>
#include <QUrl>

namespace hourlet::test {

// A small WebDAV server on 127.0.0.1 for tests, in the test process: files and folders in
// memory, strong ETags from the content, conditional PUTs. Its quirks copy what real servers
// and proxies do wrong, one switch each, and it counts requests and bytes.
class QuirkDavServer : public QObject {
public:
    struct Quirks {
        // The answer to a PUT into a folder that does not exist (409 is right; nginx gives 500).
        int putIntoMissingFolderStatus = 409;
        // If-Match and If-None-Match are not looked at.
        bool ignoreConditionals = false;
        // PROPFIND answers carry no getetag.
        bool noGetEtag = false;
        // Put before every href of a PROPFIND answer, as a reverse proxy that maps paths does.
        QString hrefPrefix;
        // Taken off the front of every href of a PROPFIND answer (then put back as "/"), as a
        // proxy that maps a folder to its own root does.
        QString hrefStrip;
        // From this PUT on (counting from 1), every PUT is answered 401; 0: never.
        int refuseCredentialsFromPut = 0;
    };

    QuirkDavServer();
    ~QuirkDavServer() override;

    bool start();
    // "http://127.0.0.1:<port>/dav/"
    QUrl baseUrl() const;

    Quirks quirks;

    // Server-side changes and checks, paths as in requests ("/dav/a/b.json", folders end in "/").
    void removeTree(const QString& path);
    void makeFolder(const QString& path);
    QStringList filesUnder(const QString& folder) const;

    int requestCount() const { return m_requests; }
    qint64 bytesReceived() const { return m_bytesIn; }
    qint64 bytesSent() const { return m_bytesOut; }
    QHash<QByteArray, int> requestsByMethod() const { return m_byMethod; }
    void resetCounters();

private:
    struct Request {
        QByteArray method;
        QString path;
        QHash<QByteArray, QByteArray> headers;
        QByteArray body;
    };
    struct Response {
        int status = 200;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
    };

    void readFrom(QTcpSocket* socket);
    Response handle(const Request& request);
    Response propfind(const Request& request);
    Response put(const Request& request);
    static QByteArray etagOf(const QByteArray& content);
    static QString parentOf(const QString& path);

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QMap<QString, QByteArray> m_files;
    QSet<QString> m_folders;
    int m_requests = 0;
    int m_puts = 0;
    qint64 m_bytesIn = 0;
    qint64 m_bytesOut = 0;
    QHash<QByteArray, int> m_byMethod;
};

} // namespace hourlet::test
