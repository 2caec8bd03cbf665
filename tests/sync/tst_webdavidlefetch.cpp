// What a fetch costs when nothing changed, and that the cheap answer never hides a change: the
// scripted server offering a sync-collection REPORT, a getctag, a folder ETag that follows its
// members or one that does not, or nothing; and real Apache (with and without a folder ETag
// worth trusting) and lighttpd.

#include "ApacheServer.h"
#include "LighttpdServer.h"
#include "QuirkDavServer.h"
#include "TestSupport.h"

#include "platform/cloud/WebDavDatabase.h"
#include "platform/cloud/WebDavListing.h"
#include "platform/cloud/WebDavRecordFile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

using namespace hourlet::platform::cloud;
using hourlet::test::ApacheServer;
using hourlet::test::DavTestServer;
using hourlet::test::LighttpdServer;
using hourlet::test::QuirkDavServer;
using FolderEtag = QuirkDavServer::Quirks::FolderEtag;

namespace {

const ZoneID zone{QStringLiteral("ScheduleZone")};
// The page of the paged fetch tests: a tenth of the usual one.
constexpr qsizetype pageSize = WebDavDatabase::fetchPageSize / 10;
const QString containerName = QStringLiteral("iCloud.com.dayslab.DayslabForThings3");
const QString zonePath = QStringLiteral("/dav/") + containerName + QStringLiteral("/ScheduleZone/");

// What the scripted server offers in one test row.
struct Offer {
    bool syncCollection = false;
    bool ctag = false;
    FolderEtag folderEtag = FolderEtag::none;
};

Record block(const QString& name, const QString& title)
{
    Record record(QStringLiteral("TimeBlock"), RecordID{name, zone});
    record.setText(QStringLiteral("title"), title);
    record.setInt64(QStringLiteral("startMinute"), 480);
    return record;
}

// One device's view of the server, as a fresh process has it.
std::shared_ptr<WebDavDatabase> databaseFor(const QUrl& base, const WebDavClient::Credentials& credentials = {})
{
    auto client = std::make_shared<WebDavClient>(credentials, std::chrono::milliseconds(5000));
    const WebDavEndpoint endpoint{davChildUrl(base, containerName, true), client};
    return std::make_shared<WebDavDatabase>([endpoint]() -> QCoro::Task<WebDavEndpoint> { co_return endpoint; });
}

// Fetches every page since the token, which it moves on; gives what arrived.
ZoneChanges fetchAllPages(WebDavDatabase& database, QByteArray& token)
{
    ZoneChanges all;
    for (bool more = true; more;) {
        ZoneChanges page = hourlet::test::waitFor(database.fetchZoneChanges(zone, token));
        all.modifications << page.modifications;
        all.deletions << page.deletions;
        token = page.changeToken;
        more = page.moreComing;
    }
    return all;
}

// The scripted server with a zone, and the device under test, checked as at the start of sync.
struct Fixture {
    QuirkDavServer server;
    std::shared_ptr<WebDavDatabase> device;
    std::shared_ptr<WebDavDatabase> other;  // another device changing the zone
    QByteArray token;

    explicit Fixture(const Offer& offer)
    {
        server.quirks.syncCollection = offer.syncCollection;
        server.quirks.ctag = offer.ctag;
        server.quirks.folderEtag = offer.folderEtag;
        if (!server.start())
            qFatal("the scripted server did not start");
        WebDavDatabase::forgetCheckedServers();
        server.makeFolder(QStringLiteral("/dav/") + containerName + u'/');
        device = databaseFor(server.baseUrl());
        other = databaseFor(server.baseUrl());
        hourlet::test::waitFor(device->checkServer());
        // Made as sync makes it, with its identity file.
        hourlet::test::waitFor(other->saveZone(RecordZone{zone}));
    }

    ZoneChanges fetchAll(const std::shared_ptr<WebDavDatabase>& database) { return fetchAllPages(*database, token); }

    ModifyRecordsResult change(QList<Record> saves, QList<RecordID> deletes = {})
    {
        return hourlet::test::waitFor(other->modifyRecords(std::move(saves), std::move(deletes)));
    }
};

QStringList titles(const QList<Record>& records)
{
    QStringList found;
    for (const Record& record : records) {
        const auto title = record.value(QStringLiteral("title"));
        found << record.recordID().recordName + u'=' + (title ? std::get<QString>(*title) : QString());
    }
    found.sort();
    return found;
}

// Gives the folder the modification time of a minute ago (its files keep theirs: their ETags,
// which other devices hold, must not change).
bool makeMinuteOld(const QString& folder)
{
    timespec times[2]{};
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 60;
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), times, 0) == 0;
}

void addOfferRows()
{
    QTest::addColumn<Offer>("offer");
    QTest::addColumn<bool>("cheap");
    QTest::newRow("plain files") << Offer{} << false;
    QTest::newRow("sync-collection") << Offer{true, false, FolderEtag::none} << true;
    QTest::newRow("getctag") << Offer{false, true, FolderEtag::none} << true;
    QTest::newRow("folder ETag follows members") << Offer{false, false, FolderEtag::followsMembers} << true;
    QTest::newRow("folder ETag misses replaced members")
        << Offer{false, false, FolderEtag::ignoresReplacedMembers} << false;
}

} // namespace

Q_DECLARE_METATYPE(Offer)

class TestWebDavIdleFetch : public QObject {
    Q_OBJECT

private slots:
    void idleFetchIsCheapAndSeesEveryChange_data() { addOfferRows(); }
    void idleFetchIsCheapAndSeesEveryChange()
    {
        QFETCH(Offer, offer);
        QFETCH(bool, cheap);
        Fixture fixture(offer);
        QCOMPARE(fixture.device->trustsCollectionEtag(), offer.folderEtag == FolderEtag::followsMembers);
        QList<Record> records;
        for (int i = 0; i < 40; ++i)
            records << block(QStringLiteral("B%1").arg(i), QStringLiteral("first"));
        const ModifyRecordsResult created = fixture.change(records);
        QCOMPARE(created.savedRecords.size(), 40);
        QCOMPARE(fixture.fetchAll(fixture.device).modifications.size(), 40);

        auto idleFetchCosts = [&] {
            fixture.server.resetCounters();
            const ZoneChanges idle = fixture.fetchAll(fixture.device);
            QVERIFY(idle.modifications.isEmpty() && idle.deletions.isEmpty());
            QCOMPARE(fixture.server.requestCount(), 1);
            if (cheap)
                QVERIFY2(fixture.server.bytesSent() < 2048, qPrintable(QString::number(fixture.server.bytesSent())));
            else
                QVERIFY(fixture.server.bytesSent() > 40 * 100);  // the listing
        };
        idleFetchCosts();
        idleFetchCosts();

        // Each kind of change made elsewhere between two idle fetches is seen by the next one.
        Record replaced = created.savedRecords.at(7);
        replaced.setText(QStringLiteral("title"), QStringLiteral("replaced"));
        QCOMPARE(fixture.change({replaced}).savedRecords.size(), 1);
        ZoneChanges seen = fixture.fetchAll(fixture.device);
        QCOMPARE(titles(seen.modifications), QStringList{QStringLiteral("B7=replaced")});
        idleFetchCosts();

        QCOMPARE(fixture.change({}, {RecordID{QStringLiteral("B3"), zone}}).deletedRecordIDs.size(), 1);
        seen = fixture.fetchAll(fixture.device);
        QVERIFY(seen.modifications.isEmpty());
        QCOMPARE(seen.deletions.size(), 1);
        QCOMPARE(seen.deletions.first().recordID.recordName, QStringLiteral("B3"));
        QCOMPARE(seen.deletions.first().recordType, QStringLiteral("TimeBlock"));
        idleFetchCosts();

        QCOMPARE(fixture.change({block(QStringLiteral("N1"), QStringLiteral("new"))}).savedRecords.size(), 1);
        seen = fixture.fetchAll(fixture.device);
        QCOMPARE(titles(seen.modifications), QStringList{QStringLiteral("N1=new")});
        idleFetchCosts();

        // A fresh process of the device starts from the saved token and is just as cheap.
        fixture.device = databaseFor(fixture.server.baseUrl());
        hourlet::test::waitFor(fixture.device->checkServer());
        fixture.fetchAll(fixture.device);
        idleFetchCosts();
    }

    // The device's own saves change the zone's tags too: they cost one look, are not read
    // back, and hide nothing another device did at the same time.
    void ownChangesAreNotFetchedBack_data() { addOfferRows(); }
    void ownChangesAreNotFetchedBack()
    {
        QFETCH(Offer, offer);
        Fixture fixture(offer);
        fixture.fetchAll(fixture.device);
        const ModifyRecordsResult own = hourlet::test::waitFor(fixture.device->modifyRecords({block(QStringLiteral("Mine"), QStringLiteral("own"))}, {}));
        QCOMPARE(own.savedRecords.size(), 1);
        fixture.token = fixture.device->tokenAfterOwnChanges(zone, fixture.token, own.savedRecords, {});
        QCOMPARE(fixture.change({block(QStringLiteral("Theirs"), QStringLiteral("other"))}).savedRecords.size(), 1);
        fixture.server.resetCounters();
        const ZoneChanges seen = fixture.fetchAll(fixture.device);
        QCOMPARE(titles(seen.modifications), QStringList{QStringLiteral("Theirs=other")});
        QCOMPARE(fixture.server.requestsByMethod().value("GET"), 1);
        QVERIFY(fixture.server.requestCount() <= 3);
    }

    // A creation of this device's that the server stored without the answer arriving: sent
    // again, it is refused with 412, and the stored version cannot be read either. The record
    // is still known to be on the server, so its deletion elsewhere shows in the next fetch.
    void refusedCreationUnreadStillShowsTheDeletionElsewhere_data() { addOfferRows(); }
    void refusedCreationUnreadStillShowsTheDeletionElsewhere()
    {
        QFETCH(Offer, offer);
        Fixture fixture(offer);
        fixture.fetchAll(fixture.device);
        const Record mine = block(QStringLiteral("Mine"), QStringLiteral("own"));
        QCOMPARE(fixture.change({mine}).savedRecords.size(), 1);

        fixture.server.faults = [](const QByteArray& method, const QString&) {
            return method == "GET" ? QuirkDavServer::Fault::dropped : QuirkDavServer::Fault::none;
        };
        const ModifyRecordsResult refused = hourlet::test::waitFor(fixture.device->modifyRecords({mine}, {}));
        fixture.server.faults = {};
        QCOMPARE(refused.failedRecordSaves.size(), 1);
        const CloudError& error = refused.failedRecordSaves.constFirst().error;
        QCOMPARE(error.code(), CloudError::Code::serverRecordChanged);
        QVERIFY(error.serverRecord().has_value());
        QCOMPARE(error.serverRecord()->value(QStringLiteral("title")), mine.value(QStringLiteral("title")));
        fixture.token = fixture.device->tokenAfterOwnChanges(zone, fixture.token, {*error.serverRecord()}, {});

        QCOMPARE(fixture.change({}, {mine.recordID()}).deletedRecordIDs.size(), 1);
        const ZoneChanges seen = fixture.fetchAll(fixture.device);
        QCOMPARE(seen.deletions.size(), 1);
        QCOMPARE(seen.deletions.constFirst().recordID, mine.recordID());
    }

    void refusedSyncTokenListsOnceThenSyncsAgain_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("403") << 403;
        QTest::newRow("409") << 409;
        QTest::newRow("412") << 412;
    }
    void refusedSyncTokenListsOnceThenSyncsAgain()
    {
        QFETCH(int, status);
        Fixture fixture(Offer{true, false, FolderEtag::none});
        fixture.server.quirks.expiredTokenStatus = status;
        QCOMPARE(fixture.change({block(QStringLiteral("A"), QStringLiteral("one")), block(QStringLiteral("B"), QStringLiteral("one"))})
                     .savedRecords.size(),
                 2);
        fixture.fetchAll(fixture.device);

        QCOMPARE(fixture.change({block(QStringLiteral("C"), QStringLiteral("two"))}, {RecordID{QStringLiteral("A"), zone}})
                     .savedRecords.size(),
                 1);
        fixture.server.expireSyncTokens();
        fixture.server.resetCounters();
        const ZoneChanges seen = fixture.fetchAll(fixture.device);
        QCOMPARE(titles(seen.modifications), QStringList{QStringLiteral("C=two")});
        QCOMPARE(seen.deletions.size(), 1);
        QCOMPARE(fixture.server.requestsByMethod().value("REPORT"), 1);
        QCOMPARE(fixture.server.requestsByMethod().value("PROPFIND"), 2);  // the tags, one listing

        // The new token holds.
        fixture.server.resetCounters();
        QVERIFY(fixture.fetchAll(fixture.device).modifications.isEmpty());
        QCOMPARE(fixture.server.requestCount(), 1);
        QCOMPARE(fixture.server.requestsByMethod().value("REPORT"), 1);
    }

    // More changes than a page holds come in pages; the zone is listed (or reported) once for
    // them all, and a fetch cut short after a page still brings the rest, even on a server that
    // would otherwise say nothing changed. The device fetches pages of a tenth of the usual
    // size, which takes a tenth of the records (and requests) to fill three.
    void pagedFetchListsOnceAndSurvivesARestart_data()
    {
        QTest::addColumn<Offer>("offer");
        QTest::addColumn<int>("syncAnswerSize");
        QTest::addColumn<bool>("restartAfterFirstPage");
        for (const bool restart : {false, true}) {
            const char* how = restart ? "cut short" : "whole";
            QTest::addRow("plain files, %s", how) << Offer{} << 0 << restart;
            QTest::addRow("getctag, %s", how) << Offer{false, true, FolderEtag::none} << 0 << restart;
            QTest::addRow("folder ETag, %s", how) << Offer{false, false, FolderEtag::followsMembers} << 0 << restart;
            QTest::addRow("sync-collection, %s", how) << Offer{true, false, FolderEtag::none} << 0 << restart;
            QTest::addRow("sync-collection answered in parts, %s", how)
                << Offer{true, false, FolderEtag::none} << int(pageSize * 7 / 10) << restart;
        }
    }
    void pagedFetchListsOnceAndSurvivesARestart()
    {
        QFETCH(Offer, offer);
        QFETCH(int, syncAnswerSize);
        QFETCH(bool, restartAfterFirstPage);
        Fixture fixture(offer);
        fixture.device->setFetchPageSize(pageSize);
        fixture.server.quirks.syncAnswerSize = syncAnswerSize;
        fixture.fetchAll(fixture.device);
        // Two full pages and part of a third.
        const qsizetype count = 2 * pageSize + pageSize * 3 / 10;
        for (qsizetype i = 0; i < count; ++i) {
            const Record record = block(QStringLiteral("R%1").arg(i), QStringLiteral("paged"));
            fixture.server.writeFile(zonePath + record.recordID().recordName + QStringLiteral(".json"),
                                     recordFileContent(record));
        }

        fixture.server.resetCounters();
        const ZoneChanges first = hourlet::test::waitFor(fixture.device->fetchZoneChanges(zone, fixture.token));
        QVERIFY(first.moreComing);
        QCOMPARE(first.modifications.size(), pageSize);
        fixture.token = first.changeToken;
        if (restartAfterFirstPage) {
            fixture.device = databaseFor(fixture.server.baseUrl());
            fixture.device->setFetchPageSize(pageSize);
            hourlet::test::waitFor(fixture.device->checkServer());
        }
        const ZoneChanges rest = fixture.fetchAll(fixture.device);
        QCOMPARE(rest.modifications.size(), count - pageSize);
        const auto byMethod = fixture.server.requestsByMethod();
        QCOMPARE(byMethod.value("GET"), count);
        const int looks = restartAfterFirstPage ? 2 : 1;
        if (offer.syncCollection) {
            QCOMPARE(byMethod.value("PROPFIND"), 0);
            const int parts = syncAnswerSize > 0 ? int(count / syncAnswerSize) + 1 : 1;
            QCOMPARE(byMethod.value("REPORT"), looks * parts);
        } else {
            // One listing per process, after a look at the tags where the server has any (a
            // process asks a server without them once).
            const bool plain = offer.folderEtag == FolderEtag::none && !offer.ctag;
            QCOMPARE(byMethod.value("PROPFIND"), (plain ? 1 : 2) + (restartAfterFirstPage ? 2 : 0));
        }

        fixture.server.resetCounters();
        QVERIFY(fixture.fetchAll(fixture.device).modifications.isEmpty());
        QCOMPARE(fixture.server.requestsByMethod().value("GET"), 0);
    }

    // A token saved before the collection tags were kept still reads: the next fetch lists.
    void tokenOfTheFirstVersionStillReads()
    {
        Fixture fixture(Offer{false, true, FolderEtag::none});
        const Record known = fixture.change({block(QStringLiteral("K"), QStringLiteral("known"))}).savedRecords.first();
        const QJsonObject records{{QStringLiteral("K"), QJsonArray{known.changeTag(), QStringLiteral("TimeBlock")}}};
        fixture.token = QJsonDocument(QJsonObject{{QStringLiteral("webdavListing"), 1}, {QStringLiteral("records"), records}})
                            .toJson(QJsonDocument::Compact);
        QCOMPARE(fixture.change({block(QStringLiteral("L"), QStringLiteral("later"))}).savedRecords.size(), 1);
        QCOMPARE(titles(fixture.fetchAll(fixture.device).modifications), QStringList{QStringLiteral("L=later")});
        QVERIFY(!WebDavListing::fromToken(fixture.token)->collection.ctag.isEmpty());
        fixture.server.resetCounters();
        fixture.fetchAll(fixture.device);
        QCOMPARE(fixture.server.requestCount(), 1);
    }

    // Real servers' folder ETags. Apache's comes from the folder's size and modification time:
    // worth trusting with "FileETag Digest MTime Size" (files still get strong digests), a
    // constant W/"" with "FileETag Digest". lighttpd's follows the folder's files.
    void realServerFolderEtag_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("Apache, FileETag Digest") << QStringLiteral("Digest") << false;
        QTest::newRow("Apache, FileETag Digest MTime Size") << QStringLiteral("Digest MTime Size") << true;
        QTest::newRow("lighttpd") << QStringLiteral("lighttpd") << true;
    }
    void realServerFolderEtag()
    {
        QFETCH(QString, server);
        QFETCH(bool, trusted);
        std::unique_ptr<ApacheServer> apache;
        std::unique_ptr<LighttpdServer> lighttpd;
        QUrl base;
        QString davDirectory;
        WebDavClient::Credentials credentials;
        if (server == u"lighttpd") {
            lighttpd = std::make_unique<LighttpdServer>();
            if (!lighttpd->start())
                QFAIL(qPrintable(lighttpd->errorString()));
            base = lighttpd->baseUrl();
            davDirectory = lighttpd->davDirectory();
            credentials = {DavTestServer::user, DavTestServer::password};
        } else {
            ApacheServer::Options options;
            options.fileETag = server;
            apache = std::make_unique<ApacheServer>(options);
            if (!apache->start())
                QFAIL(qPrintable(apache->errorString()));
            base = apache->baseUrl();
            davDirectory = apache->davDirectory();
        }
        const QString zoneDirectory = QDir(davDirectory).filePath(containerName + u'/' + zone.zoneName);
        WebDavDatabase::forgetCheckedServers();
        auto device = databaseFor(base, credentials);
        auto other = databaseFor(base, credentials);
        hourlet::test::waitFor(device->saveZone(RecordZone{zone}));
        hourlet::test::waitFor(device->checkServer());
        QCOMPARE(device->trustsCollectionEtag(), trusted);
        QList<Record> records;
        for (int i = 0; i < 30; ++i)
            records << block(QStringLiteral("B%1").arg(i), QStringLiteral("first"));
        QList<Record> saved = hourlet::test::waitFor(other->modifyRecords(records, {})).savedRecords;
        QCOMPARE(saved.size(), 30);

        QByteArray token;
        auto fetch = [&] { return fetchAllPages(*device, token); };
        // Apache marks a folder changed within the last second weakly, and such a tag is never
        // compared: an idle fetch a minute later is what counts. The zone's folder is given the
        // time it would have then, rather than waiting.
        auto idleCost = [&]() -> std::optional<WebDavClient::Traffic> {
            if (!makeMinuteOld(zoneDirectory))
                return std::nullopt;
            fetch();
            const WebDavClient::Traffic before = WebDavClient::traffic();
            const ZoneChanges idle = fetch();
            const WebDavClient::Traffic after = WebDavClient::traffic();
            const qint64 changes = idle.modifications.size() + idle.deletions.size();
            return WebDavClient::Traffic{after.requests - before.requests + changes, after.bytesSent - before.bytesSent,
                                         after.bytesReceived - before.bytesReceived};
        };
        QCOMPARE(fetch().modifications.size(), 30);
        const std::optional<WebDavClient::Traffic> idle = idleCost();
        QVERIFY(idle.has_value());
        QCOMPARE(idle->requests, 1);
        if (trusted)
            QVERIFY2(idle->bytesReceived + idle->bytesSent < 2048, qPrintable(QString::number(idle->bytesReceived)));

        // Replaced, deleted and created elsewhere, right after an idle fetch: each is seen.
        saved[4].setText(QStringLiteral("title"), QStringLiteral("replaced"));
        QCOMPARE(hourlet::test::waitFor(other->modifyRecords({saved[4]}, {})).savedRecords.size(), 1);
        QCOMPARE(titles(fetch().modifications), QStringList{QStringLiteral("B4=replaced")});
        QVERIFY(idleCost().has_value());
        QCOMPARE(hourlet::test::waitFor(other->modifyRecords({}, {saved[5].recordID()})).deletedRecordIDs.size(), 1);
        QCOMPARE(fetch().deletions.size(), 1);
        QVERIFY(idleCost().has_value());
        QCOMPARE(hourlet::test::waitFor(other->modifyRecords({block(QStringLiteral("N"), QStringLiteral("new"))}, {})).savedRecords.size(), 1);
        QCOMPARE(titles(fetch().modifications), QStringList{QStringLiteral("N=new")});
    }
};

QTEST_GUILESS_MAIN(TestWebDavIdleFetch)
#include "tst_webdavidlefetch.moc"
