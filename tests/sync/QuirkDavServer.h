#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QUrl>

#include <functional>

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
        // Every GET answer carries another ETag, whether the file changed or not (as servers
        // that make the tag from the time of the answer do).
        bool etagPerRead = false;
        // Put before every href of a PROPFIND answer, as a reverse proxy that maps paths does.
        QString hrefPrefix;
        // Taken off the front of every href of a PROPFIND answer (then put back as "/"), as a
        // proxy that maps a folder to its own root does.
        QString hrefStrip;
        // From this PUT on (counting from 1), every PUT is answered 401; 0: never.
        int refuseCredentialsFromPut = 0;

        // What a folder tells about its members' changes; nothing, as plain file servers.
        // The DAV: sync-token property and the sync-collection REPORT (RFC 6578).
        bool syncCollection = false;
        // The getctag property (http://calendarserver.org/ns/), new with every member change.
        bool ctag = false;
        enum class FolderEtag {
            none,
            followsMembers,          // changes whenever a member is created, replaced or deleted
            ignoresReplacedMembers,  // changes only when a member is created or deleted
        };
        FolderEtag folderEtag = FolderEtag::none;
        // The answer to a REPORT with a token from before expireSyncTokens() (RFC 6578: 403
        // or 409 with DAV:valid-sync-token; some servers give 412).
        int expiredTokenStatus = 403;
        // The most members one sync-collection answer names before it is cut short with 507;
        // 0: no limit.
        int syncAnswerSize = 0;
    };

    // What happens to one request on its way, for tests that inject faults.
    enum class Fault {
        none,
        unavailable,  // answered 503 without being carried out
        dropped,      // the connection closes before the request is carried out
        answerLost,   // carried out, then the connection closes before the answer
        held,         // neither carried out nor answered until releaseHeldRequests()
    };
    // Asked for every request; none: every request goes through.
    std::function<Fault(const QByteArray& method, const QString& path)> faults;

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
    // Of those, the record files (".json").
    QStringList recordFilesUnder(const QString& folder) const;
    // Stores or deletes a file as another client would, tags and change log included.
    void writeFile(const QString& path, const QByteArray& content);
    void deleteFile(const QString& path);
    // Every sync token handed out so far is refused from now on.
    void expireSyncTokens();
    // Carries out and answers the held requests whose connection is still open, in order.
    void releaseHeldRequests();

    // One entry of the change log: the revision of a file's last change, and whether it went.
    struct Change {
        qint64 revision = 0;
        bool removed = false;
    };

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
    void answer(QTcpSocket* socket, const Request& request, Fault fault);
    Response handle(const Request& request);
    Response propfind(const Request& request);
    Response put(const Request& request);
    Response report(const Request& request);
    QByteArray hrefOf(const QString& path) const;
    QByteArray syncToken(qint64 revision) const;
    QByteArray folderProperties(const QString& folder) const;
    // Records a change of a file for the folder tags and the sync log.
    void noteChange(const QString& path, bool replaced, bool removed);
    static QByteArray etagOf(const QByteArray& content);
    static QString parentOf(const QString& path);

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QList<std::pair<QPointer<QTcpSocket>, Request>> m_held;
    QMap<QString, QByteArray> m_files;
    QSet<QString> m_folders;
    qint64 m_revision = 0;
    int m_tokenEpoch = 0;
    QMap<QString, Change> m_changes;
    QHash<QString, qint64> m_folderRevision;
    QHash<QString, qint64> m_folderRevisionWithoutReplaces;
    int m_requests = 0;
    int m_puts = 0;
    int m_reads = 0;
    qint64 m_bytesIn = 0;
    qint64 m_bytesOut = 0;
    QHash<QByteArray, int> m_byMethod;
};

} // namespace hourlet::test
