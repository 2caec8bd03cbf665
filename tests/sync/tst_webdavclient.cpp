// Where the WebDAV client sends credentials at all, how names become URLs, and that a server
// answering a byte at a time cannot hold a request for ever, whatever length it announces.

#include "TestSupport.h"

#include "platform/cloud/WebDavClient.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <limits>

using namespace hourlet::platform::cloud;

class TestWebDavClient : public QObject {
    Q_OBJECT

private slots:
    void credentialsOnlyOverTlsOrToThisComputer_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://dav.example.org/me/" << true;
        QTest::newRow("http to a remote host") << "http://dav.example.org/me/" << false;
        QTest::newRow("http to 127.0.0.1") << "http://127.0.0.1:8080/dav/" << true;
        QTest::newRow("http to another loopback address") << "http://127.0.0.2/dav/" << true;
        QTest::newRow("http to ::1") << "http://[::1]:8080/dav/" << true;
        QTest::newRow("http to localhost") << "http://LocalHost/dav/" << true;
        QTest::newRow("http to a name starting with localhost") << "http://localhost.example.org/" << false;
        QTest::newRow("http to a name ending in 127.0.0.1") << "http://127.0.0.1.example.org/" << false;
        QTest::newRow("http to a private network") << "http://192.168.1.20/dav/" << false;
        QTest::newRow("other scheme") << "ftp://127.0.0.1/" << false;
        QTest::newRow("no host") << "https:///dav/" << false;
    }

    void credentialsOnlyOverTlsOrToThisComputer()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(WebDavClient::isSecureTransport(QUrl(url)), allowed);
    }

    // A refused URL is not even connected to.
    void refusedUrlSendsNothing()
    {
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::Any, 0));
        WebDavClient client({QStringLiteral("me"), QStringLiteral("secret")});
        WebDavRequest request;
        request.method = "GET";
        // This machine's own port, but named by an address that is not loopback.
        request.url = QUrl(QStringLiteral("http://0.0.0.0:%1/").arg(listener.serverPort()));
        const WebDavResponse response = hourlet::test::waitFor(client.send(std::move(request)));
        QVERIFY(response.failure);
        QVERIFY(!response.failure->retryable);
        QVERIFY(!response.failure->message.contains(u"secret"));
        QVERIFY(!listener.hasPendingConnections());
        QVERIFY(!listener.waitForNewConnection(100));
    }

    // The program's allowances: 30 s without a byte, 60 s in all, and a second more for every
    // 16 KiB that moved, never for what a server only announced.
    void timeAllowedGrowsOnlyWithTheBytesThatMoved_data()
    {
        QTest::addColumn<qint64>("bytesMoved");
        QTest::addColumn<qint64>("allowedMs");
        QTest::newRow("nothing yet") << qint64(0) << qint64(60000);
        QTest::newRow("a few bytes") << qint64(12) << qint64(60000);
        QTest::newRow("16 KiB") << qint64(16 * 1024) << qint64(61000);
        QTest::newRow("a 1 MiB answer") << qint64(1024 * 1024) << qint64(124000);
        QTest::newRow("absurd") << std::numeric_limits<qint64>::max() << qint64(60000) + (qint64(1) << 40) * 1000 / (16 * 1024);
    }

    void timeAllowedGrowsOnlyWithTheBytesThatMoved()
    {
        QFETCH(qint64, bytesMoved);
        QFETCH(qint64, allowedMs);
        QCOMPARE(WebDavClient::defaultTimeout, std::chrono::milliseconds(30000));
        const WebDavClient client({});
        QCOMPARE(client.timeAllowed(bytesMoved), std::chrono::milliseconds(allowedMs));
    }

    void slowServerMeetsTheDeadline_data()
    {
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<int>("chunkBytes");
        QTest::addColumn<bool>("finishes");
        // Each byte comes well within the idle timeout, but the whole answer would take
        // minutes, or for the listing an hour: either ends at the deadline.
        QTest::newRow("a byte at a time of a small answer") << qint64(2000) << 1 << false;
        QTest::newRow("a byte at a time of a 64 MiB listing") << qint64(64 * 1024 * 1024) << 1 << false;
        // Steady and far above the least rate: the bytes that arrive earn the time it takes.
        QTest::newRow("steady, longer than the base deadline") << qint64(512 * 1024) << 16 * 1024 << true;
    }

    // A server on this computer sends its answer a chunk every 10 ms; the base deadline is 300 ms.
    void slowServerMeetsTheDeadline()
    {
        QFETCH(qint64, announced);
        QFETCH(int, chunkBytes);
        QFETCH(bool, finishes);
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
        QTimer trickle;
        QTcpSocket* peer = nullptr;
        qint64 sent = 0;
        QObject::connect(&listener, &QTcpServer::newConnection, [&] {
            peer = listener.nextPendingConnection();
            peer->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(announced) + "\r\nETag: \"x\"\r\n\r\n");
            trickle.start(10);
        });
        QObject::connect(&trickle, &QTimer::timeout, [&] {
            const qint64 chunk = std::min<qint64>(chunkBytes, announced - sent);
            if (peer && chunk > 0) {
                peer->write(QByteArray(chunk, 'x'));
                sent += chunk;
            }
        });
        const std::chrono::milliseconds deadline(300);
        WebDavClient client({}, std::chrono::milliseconds(2000), deadline);
        WebDavRequest request;
        request.method = "PROPFIND";
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/dav/zone/").arg(listener.serverPort()));
        request.maxResponseBytes = 64 * 1024 * 1024;
        QElapsedTimer elapsed;
        elapsed.start();
        const WebDavResponse response = hourlet::test::waitFor(client.send(std::move(request)), 20000);
        const QString shown = QStringLiteral("%1 ms, %2 bytes sent").arg(elapsed.elapsed()).arg(sent);
        if (finishes) {
            QVERIFY2(!response.failure, qPrintable(response.failure->message));
            QCOMPARE(response.body.size(), announced);
            QVERIFY2(elapsed.elapsed() > deadline.count(), qPrintable(shown));
            return;
        }
        QVERIFY(response.failure);
        QVERIFY(response.failure->retryable);
        QVERIFY(response.failure->message.contains(u"in time"));
        // The base, plus what the few bytes that came earn, plus room for a loaded machine.
        QVERIFY2(elapsed.elapsed() < client.timeAllowed(sent).count() + 2000, qPrintable(shown));
    }

    void namesStayOneSegment_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expectedPath");
        QTest::newRow("plain") << "ABC-123" << "/dav/zone/ABC-123";
        QTest::newRow("slash") << "../x" << "/dav/zone/..%2Fx";
        QTest::newRow("query and fragment") << "a?b#c" << "/dav/zone/a%3Fb%23c";
        QTest::newRow("percent") << "100%" << "/dav/zone/100%25";
        QTest::newRow("space and accent") << "é x" << "/dav/zone/%C3%A9%20x";
    }

    void namesStayOneSegment()
    {
        QFETCH(QString, name);
        QFETCH(QString, expectedPath);
        const QUrl zone(QStringLiteral("https://dav.example.org/dav/zone/?q=1#f"));
        const QUrl url = davChildUrl(zone, name, false);
        QCOMPARE(url.path(QUrl::FullyEncoded), expectedPath);
        QCOMPARE(url.host(), QStringLiteral("dav.example.org"));
        QVERIFY(!url.hasQuery());
        QVERIFY(!url.hasFragment());
    }
};

QTEST_GUILESS_MAIN(TestWebDavClient)
#include "tst_webdavclient.moc"
