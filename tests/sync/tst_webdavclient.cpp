// Where the WebDAV client sends credentials at all, how names become URLs, and that a server
// answering a byte at a time cannot hold a request for ever.

#include "TestSupport.h"

#include "platform/cloud/WebDavClient.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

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

    // Each byte comes well within the idle timeout, but the whole answer would take minutes:
    // the request ends at its deadline as a failure worth trying again.
    void tricklingServerMeetsTheDeadline()
    {
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
        QTimer trickle;
        QTcpSocket* peer = nullptr;
        QObject::connect(&listener, &QTcpServer::newConnection, [&] {
            peer = listener.nextPendingConnection();
            peer->write("HTTP/1.1 200 OK\r\nContent-Length: 2000\r\nETag: \"x\"\r\n\r\n");
            trickle.start(50);
        });
        QObject::connect(&trickle, &QTimer::timeout, [&] {
            if (peer)
                peer->write("x");
        });
        WebDavClient client({}, std::chrono::milliseconds(2000), std::chrono::milliseconds(300));
        WebDavRequest request;
        request.method = "GET";
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/dav/a.json").arg(listener.serverPort()));
        QElapsedTimer elapsed;
        elapsed.start();
        const WebDavResponse response = hourlet::test::waitFor(client.send(std::move(request)));
        QVERIFY(response.failure);
        QVERIFY(response.failure->retryable);
        // 300 ms, plus what the announced 2,000 bytes earn at the allowed rate.
        QVERIFY2(elapsed.elapsed() < 300 + 2000 * 1000 / WebDavClient::deadlineBytesPerSecond + 2000,
                 qPrintable(QString::number(elapsed.elapsed())));
        QVERIFY(response.failure->message.contains(u"in time"));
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
