// Reading PROPFIND answers: they come from the server, so anything odd must be survived.

#include "platform/cloud/WebDavMultistatus.h"

#include <QTest>

using namespace hourlet::platform::cloud;

namespace {

// Wraps raw response elements in a multistatus root bound to the DAV: namespace under prefix D, so
// each test composes only the parts it cares about.
QByteArray multistatus(const QByteArray& responses)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">"
        + responses + "</D:multistatus>";
}

// Builds one response holding a single propstat; props are spliced in unescaped, so callers can
// add elements from other namespaces or leave it empty.
QByteArray response(const QByteArray& href, const QByteArray& props, const QByteArray& status = "HTTP/1.1 200 OK")
{
    return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop>" + props
        + "</D:prop><D:status>" + status + "</D:status></D:propstat></D:response>";
}

} // namespace

class TestWebDavMultistatus : public QObject {
    Q_OBJECT

private slots:
    void readsResourcesAsApacheSendsThem()
    {
        // The first href is a bare path and the second a full URL with percent escapes and a
        // getetag under another prefix bound to DAV:, so resources are matched on namespace and
        // path, not on prefix or host.
        const QByteArray body = multistatus(
            response("/dav/zone/", "<D:getetag>W/\"\"</D:getetag><D:resourcetype><D:collection/></D:resourcetype>")
            + response("http://127.0.0.1:8080/dav/zone/a%20b%3F.json",
                       "<lp1:getetag xmlns:lp1=\"DAV:\">\"abc=\"</lp1:getetag><D:resourcetype/>"));
        const auto resources = parseMultistatus(body);
        QVERIFY(resources);
        QCOMPARE(resources->size(), 2);
        // The trailing slash of a collection yields no empty last segment.
        QCOMPARE(resources->at(0).pathSegments, (QStringList{"dav", "zone"}));
        QVERIFY(resources->at(0).isCollection);
        // Escapes are decoded per segment, so %20 and %3F become a space and a question mark
        // inside the file name.
        QCOMPARE(resources->at(1).pathSegments, (QStringList{"dav", "zone", "a b?.json"}));
        // The etag keeps its surrounding quotes byte for byte.
        QCOMPARE(resources->at(1).etag, QByteArray("\"abc=\""));
        QVERIFY(!resources->at(1).isCollection);
    }

    void oddAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("expectedCount"); // -1: the answer is unusable

        const QByteArray file = response("/z/a.json", "<D:getetag>\"1\"</D:getetag>");
        QTest::newRow("empty multistatus") << multistatus({}) << 0;
        QTest::newRow("not XML") << QByteArray("<html>502 Bad Gateway") << -1;
        QTest::newRow("empty body") << QByteArray() << -1;
        QTest::newRow("another root element") << QByteArray("<x:multistatus xmlns:x=\"urn:other\"/>") << -1;
        // Dropping the last 20 bytes removes the closing tags, leaving the document unfinished; a
        // partial listing counts as no listing.
        QTest::newRow("cut off") << multistatus(file).chopped(20) << -1;
        // Entity b expands to ten copies of a; an answer that declares entities is refused rather
        // than expanded.
        QTest::newRow("entity expansion")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY a \"aaaaaaaaaa\">"
                          "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                          "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>&b;</D:href>"
                          "</D:response></D:multistatus>")
            << -1;
        // An external entity in the DOCTYPE likewise makes the whole answer unusable.
        QTest::newRow("external entity")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                          "<D:multistatus xmlns:D=\"DAV:\">"
                          + response("/z/&x;.json", {}) + "</D:multistatus>")
            << -1;
        // A response lacking an href is skipped on its own; the rest of the answer still yields
        // the one file.
        QTest::newRow("response without href")
            << multistatus("<D:response><D:propstat/></D:response>" + file) << 1;
        // Neither the top-level sync-token nor the response nested inside a foreign element yields
        // a resource.
        QTest::newRow("unknown elements around") << multistatus("<D:sync-token>7</D:sync-token><x xmlns=\"urn:y\"><D:response/></x>" + file) << 1;
        // Eleven responses against the limit of 10 passed below refuse the whole answer rather
        // than truncating it.
        QTest::newRow("more responses than allowed") << multistatus(file.repeated(11)) << -1;
    }

    void oddAnswers()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, expectedCount);
        const auto resources = parseMultistatus(body, 10);
        // A null result becomes -1 so unusable and empty answers stay distinct.
        QCOMPARE(resources ? int(resources->size()) : -1, expectedCount);
    }

    void propertiesOnlyCountWithStatus200()
    {
        const QByteArray body = multistatus(
            "<D:response><D:href>/z/a.json</D:href>"
            "<D:propstat><D:prop><D:getetag>\"stale\"</D:getetag></D:prop>"
            "<D:status>HTTP/1.1 404 Not Found</D:status></D:propstat>"
            "<D:propstat><D:prop><D:resourcetype/><x:getetag xmlns:x=\"urn:other\">\"foreign\"</x:getetag></D:prop>"
            "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>");
        // The 404 propstat's etag is ignored and the 200 one carries a getetag from another
        // namespace, so the resource appears with an empty etag.
        const auto resources = parseMultistatus(body);
        QVERIFY(resources);
        QCOMPARE(resources->size(), 1);
        QVERIFY(resources->at(0).etag.isEmpty());
    }

    // A sync-collection answer: changed members with tags, removed ones with a bare 404, the
    // collection cut short with 507, and the new token after them, not the one of a property.
    void readsSyncCollectionAnswers()
    {
        const QByteArray body = multistatus(
            response("/z/", "<D:sync-token>old-in-a-property</D:sync-token>"
                            "<C:getctag xmlns:C=\"http://calendarserver.org/ns/\">c7</C:getctag>"
                            "<x:getctag xmlns:x=\"urn:other\">foreign</x:getctag>")
            + response("/z/a.json", "<D:getetag>\"2\"</D:getetag>")
            + "<D:response><D:href>/z/gone.json</D:href><D:status>HTTP/1.1 404 Not Found</D:status></D:response>"
              "<D:response><D:href>/z/</D:href><D:status>HTTP/1.1 507 Insufficient Storage</D:status></D:response>"
              "<D:sync-token>http://example.org/sync/8</D:sync-token>");
        // Each response is kept, in document order, whatever its status.
        const auto answer = parseSyncCollection(body);
        QVERIFY(answer);
        QCOMPARE(answer->syncToken, QByteArray("http://example.org/sync/8"));
        // The answer's own token is the one after the responses, not the property of the first
        // resource.
        QCOMPARE(answer->resources.size(), 4);
        QCOMPARE(answer->resources.at(0).syncToken, QByteArray("old-in-a-property"));
        // The getctag from the calendarserver namespace is taken and the foreign one ignored.
        QCOMPARE(answer->resources.at(0).ctag, QByteArray("c7"));
        QCOMPARE(answer->resources.at(1).etag, QByteArray("\"2\""));
        // A response read through a 200 propstat reports status 0; only a status on the response
        // itself is recorded as a number.
        QCOMPARE(answer->resources.at(1).status, 0);
        QCOMPARE(answer->resources.at(2).status, 404);
        QCOMPARE(answer->resources.at(3).status, 507);
        // Without a new token there is nothing to go on from.
        QVERIFY(!parseSyncCollection(multistatus(response("/z/a.json", "<D:getetag>\"2\"</D:getetag>"))));
    }
};

QTEST_GUILESS_MAIN(TestWebDavMultistatus)
#include "tst_webdavmultistatus.moc"
