// The WebDAV database against a real Apache server on 127.0.0.1.

#include "ApacheServer.h"
#include "TestSupport.h"

#include "platform/cloud/WebDavDatabase.h"
#include "platform/cloud/WebDavRecordFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

using namespace hourlet::platform::cloud;
using hourlet::test::ApacheServer;

namespace {

const ZoneID zone{QStringLiteral("ScheduleZone")};
const QString containerName = QStringLiteral("iCloud.com.dayslab.DayslabForThings3");

Record block(const QString& name, qint64 start, const QString& title = QStringLiteral("Write"))
{
    Record record(QStringLiteral("TimeBlock"), RecordID{name, zone});
    record.setText(QStringLiteral("title"), title);
    record.setInt64(QStringLiteral("startMinute"), start);
    record.setDouble(QStringLiteral("updatedAt"), 1000.5 + start);
    return record;
}

// One device's view of the server.
std::shared_ptr<WebDavDatabase> databaseFor(const QUrl& base)
{
    // A new client and database on each call, so each result acts as a separate device with
    // nothing cached from earlier fetches or saves. The 5000 ms replaces the client's 30 s
    // default.
    auto client = std::make_shared<WebDavClient>(WebDavClient::Credentials{},
                                                 std::chrono::milliseconds(5000));
    const WebDavEndpoint endpoint{davChildUrl(base, containerName, true), client};
    // The database asks this coroutine for its endpoint, and it yields the same URL and client
    // every time.
    return std::make_shared<WebDavDatabase>([endpoint]() -> QCoro::Task<WebDavEndpoint> {
        co_return endpoint;
    });
}

// Returns the code of the single failed save. Any other count, including zero when the save went
// through, gives internalError, which no row expects, so an unexpected success shows as a
// mismatched code.
CloudError::Code saveFailure(const ModifyRecordsResult& result)
{
    if (result.failedRecordSaves.size() != 1)
        return CloudError::Code::internalError;
    return result.failedRecordSaves.constFirst().error.code();
}

// The error of a failed delete; internalError stands for "did not fail".
CloudError deleteFailure(const ModifyRecordsResult& result, const RecordID& id)
{
    // failedRecordDeletes is keyed by RecordID, so only the failure for this ID is found.
    const auto found = result.failedRecordDeletes.constFind(id);
    return found != result.failedRecordDeletes.cend()
        ? *found
        : CloudError(CloudError::Code::internalError, QStringLiteral("not failed"));
}

// Sorted so that comparisons do not depend on the order in which the server lists its resources.
QStringList names(const QList<Record>& records)
{
    QStringList result;
    for (const Record& record : records)
        result << record.recordID().recordName;
    result.sort();
    return result;
}

} // namespace

// Each test starts from its own Apache server, with the zone already saved through m_db by init.
class TestWebDavDatabase : public QObject {
    Q_OBJECT

private:
    // Owns the Apache process whose DAV directory the tests also edit directly on disk.
    std::unique_ptr<ApacheServer> m_server;
    // The device under test; other devices are made with databaseFor when a test needs a reader
    // with no state.
    std::shared_ptr<WebDavDatabase> m_db;

    // The folder Apache serves for the zone. Tests plant, inspect or delete files there behind the
    // client's back.
    QString zoneDirectory() const
    {
        return QDir(m_server->davDirectory()).filePath(containerName + QStringLiteral("/ScheduleZone"));
    }

    // Saves one record and returns the server's version, which carries the new change tag. On
    // failure it marks the test failed with the error's log text and returns the input unchanged.
    Record saved(const Record& record)
    {
        const auto result = hourlet::test::waitFor(m_db->modifyRecords({record}, {}));
        if (result.savedRecords.size() != 1) {
            const QString why = result.failedRecordSaves.constFirst().error.logText();
            QTest::qFail(qPrintable(QStringLiteral("save failed: ") + why), __FILE__, __LINE__);
            return record;
        }
        return result.savedRecords.constFirst();
    }

private slots:
    // The result of saveZone is not checked here. zoneExistsAlreadyIsCode15 relies on the zone
    // already existing after this step.
    void init()
    {
        m_server = std::make_unique<ApacheServer>();
        QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
        m_db = databaseFor(m_server->baseUrl());
        hourlet::test::waitFor(m_db->saveZone(RecordZone{zone}));
    }

    // Drops the database, and the client inside it, before the server it talks to.
    void cleanup()
    {
        m_db.reset();
        m_server.reset();
    }

    // Apache sends a record at 1 KiB/s: every byte comes well within the idle timeout, but the
    // whole would take most of a minute. The fetch ends at the request's deadline, as a
    // failure to try again, and does not hold sync meanwhile.
    void tricklingServerFailsTheFetchInTime()
    {
        ApacheServer::Options options;
        // 1 KiB/s, so the 12 KB record below takes seconds while each byte still arrives well
        // within the 5000 ms.
        options.rateLimitKiB = 1;
        // The short answers before (the zone made, the listing) go through at once; only the
        // record, a few times larger, trickles.
        options.rateInitialBurstKiB = 4;
        // A separate server, because only this test needs the rate limit; m_server stays as it is.
        ApacheServer slow(options);
        QVERIFY2(slow.start(), qPrintable(slow.errorString()));
        // A 1000 ms deadline. By the rule tst_webdavclient checks, 12 KB moved earns less than one
        // more second on top of it.
        auto client = std::make_shared<WebDavClient>(WebDavClient::Credentials{}, std::chrono::milliseconds(5000),
                                                     std::chrono::milliseconds(1000));
        const WebDavEndpoint endpoint{davChildUrl(slow.baseUrl(), containerName, true), client};
        WebDavDatabase db([endpoint]() -> QCoro::Task<WebDavEndpoint> { co_return endpoint; });
        hourlet::test::waitFor(db.saveZone(RecordZone{zone}));
        const QString zoneFolder = QDir(slow.davDirectory()).filePath(containerName + QStringLiteral("/ScheduleZone"));
        QFile big(QDir(zoneFolder).filePath(QStringLiteral("big.json")));
        QVERIFY(big.open(QIODevice::WriteOnly));
        // Twelve thousand characters make the file several times the 4 KiB burst, so only this GET
        // trickles.
        QJsonObject fields{{QStringLiteral("title"), QString(12000, u'x')}};
        big.write(QJsonDocument(QJsonObject{{QStringLiteral("recordType"), QStringLiteral("TimeBlock")},
                                            {QStringLiteral("fields"), fields}})
                      .toJson());
        big.close();
        QElapsedTimer elapsed;
        elapsed.start();
        try {
            // The 60 s bound keeps the test from hanging if the deadline never fires. A failure
            // arrives as a thrown CloudError.
            hourlet::test::waitFor(db.fetchZoneChanges(zone, {}), 60000);
            QFAIL("the fetch went through");
        } catch (const CloudError& error) {
            QVERIFY2(error.isRetryable(), qPrintable(error.logText()));
            QVERIFY2(error.description().contains(QStringLiteral("in time")), qPrintable(error.logText()));
            // The error names the resource that was too slow, not just the request kind.
            QVERIFY2(error.description().contains(QStringLiteral("big.json")), qPrintable(error.logText()));
        }
        // The deadline and what the 12 KB earn at the allowed rate (they would take 8 s).
        QVERIFY2(elapsed.elapsed() < 15000, qPrintable(QString::number(elapsed.elapsed())));
    }

    // init has already made the zone, so this second creation must be refused, and the zone list
    // still holds it once.
    void zoneExistsAlreadyIsCode15()
    {
        try {
            hourlet::test::waitFor(m_db->saveZone(RecordZone{zone}));
            QFAIL("the second zone creation succeeded");
        } catch (const CloudError& error) {
            QCOMPARE(error.code(), CloudError::Code::serverRejectedRequest);
        }
        QCOMPARE(hourlet::test::waitFor(m_db->fetchAllZoneIDs()), QList<ZoneID>{zone});
    }

    void savedRecordsCarryStrongTagsAndReadBackWithTheirFields()
    {
        const Record first = saved(block(QStringLiteral("A"), 540));
        // A strong ETag starts with a quote; a weak one would start with W/.
        QVERIFY(first.changeTag().startsWith(u'"'));

        Record changed = first;
        changed.setInt64(QStringLiteral("startMinute"), 600);
        // Setting the title to nullopt removes the field, and the fresh reader below must not see
        // it either.
        changed.setText(QStringLiteral("title"), std::nullopt);
        const Record second = saved(changed);
        QVERIFY(second.changeTag() != first.changeTag());

        const ZoneChanges fetched = hourlet::test::waitFor(databaseFor(m_server->baseUrl())->fetchZoneChanges(zone, {}));
        QCOMPARE(fetched.modifications.size(), 1);
        // The fetched record equals the saved one, change tag included.
        QCOMPARE(fetched.modifications.constFirst(), second);
        QVERIFY(!fetched.modifications.constFirst().value(QStringLiteral("title")));
    }

    void conflictsAndMissingRecords_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>("expectedCode");
        QTest::addColumn<bool>("carriesServerRecord");
        // Codes are compared as integers with the cast CloudError::Code. The last column says
        // whether the error must carry the server's current record.
        QTest::newRow("stale tag") << "stale" << 14 << true;
        QTest::newRow("new record over an existing one") << "untagged" << 14 << true;
        QTest::newRow("tag of a record deleted on the server") << "deleted" << 11 << false;
        QTest::newRow("zone deleted on the server") << "zoneGone" << 26 << false;
        QTest::newRow("zone deleted, record known") << "zoneGoneTagged" << 26 << false;
    }

    void conflictsAndMissingRecords()
    {
        QFETCH(QString, situation);
        QFETCH(int, expectedCode);
        QFETCH(bool, carriesServerRecord);

        // Saving otherDevice over original makes original's tag stale. serverVersion is what the
        // server then holds.
        const Record original = saved(block(QStringLiteral("B"), 540));
        Record otherDevice = original;
        otherDevice.setInt64(QStringLiteral("startMinute"), 720);
        const Record serverVersion = saved(otherDevice);

        Record attempt = original;
        attempt.setInt64(QStringLiteral("startMinute"), 660);
        // A fresh record has no change tag, so it meets the existing B as a new record over an old
        // one.
        if (situation == u"untagged")
            attempt = block(QStringLiteral("B"), 660);
        // The attempt keeps original's tag, which now names a record the server no longer has.
        if (situation == u"deleted")
            QVERIFY(hourlet::test::waitFor(m_db->modifyRecords({}, {original.recordID()})).deletedRecordIDs.size() == 1);
        // Both zoneGone rows delete the zone's folder on disk. zoneGone alone then tries the
        // unknown record C, while zoneGoneTagged keeps the tagged B.
        if (situation.startsWith(u"zoneGone"))
            QVERIFY(QDir(zoneDirectory()).removeRecursively());
        if (situation == u"zoneGone")
            attempt = block(QStringLiteral("C"), 660);

        const auto result = hourlet::test::waitFor(m_db->modifyRecords({attempt}, {}));
        QCOMPARE(static_cast<int>(saveFailure(result)), expectedCode);
        // Reached only with exactly one failure, since a QCOMPARE mismatch above returns from the
        // test first.
        const auto& error = result.failedRecordSaves.constFirst().error;
        QCOMPARE(error.serverRecord().has_value(), carriesServerRecord);
        if (carriesServerRecord)
            QCOMPARE(*error.serverRecord(), serverVersion);
    }

    void deletesAndDeletingWhatIsGone()
    {
        const Record record = saved(block(QStringLiteral("D"), 540));
        // The first delete succeeds. The second names the same ID, which is now gone, and must
        // fail per record with unknownItem rather than count as deleted.
        const auto first = hourlet::test::waitFor(m_db->modifyRecords({}, {record.recordID()}));
        QCOMPARE(first.deletedRecordIDs, QList<RecordID>{record.recordID()});
        const auto second = hourlet::test::waitFor(m_db->modifyRecords({}, {record.recordID()}));
        QVERIFY(second.deletedRecordIDs.isEmpty());
        QCOMPARE(deleteFailure(second, record.recordID()).code(), CloudError::Code::unknownItem);
    }

    void fetchReportsWhatChangedSinceTheToken()
    {
        const Record kept = saved(block(QStringLiteral("keep"), 100));
        const Record moved = saved(block(QStringLiteral("move"), 200));
        const Record dropped = saved(block(QStringLiteral("drop"), 300));
        auto device = databaseFor(m_server->baseUrl());
        // An empty token means a first fetch, so every record comes back as a modification.
        const ZoneChanges first = hourlet::test::waitFor(device->fetchZoneChanges(zone, {}));
        QCOMPARE(names(first.modifications), (QStringList{"drop", "keep", "move"}));
        QVERIFY(first.deletions.isEmpty());

        // Fetching again with the token just returned shows no change when nothing changed in
        // between.
        const ZoneChanges nothing = hourlet::test::waitFor(device->fetchZoneChanges(zone, first.changeToken));
        QVERIFY(nothing.modifications.isEmpty());
        QVERIFY(nothing.deletions.isEmpty());

        Record moving = moved;
        moving.setInt64(QStringLiteral("startMinute"), 250);
        saved(moving);
        saved(block(QStringLiteral("new"), 400));
        // solo is created and deleted between the two fetches, so the later fetch reports it
        // neither as a modification nor as a deletion.
        Record standalone(QStringLiteral("StandaloneBlock"), RecordID{QStringLiteral("solo"), zone});
        standalone = saved(standalone);
        hourlet::test::waitFor(m_db->modifyRecords({}, {dropped.recordID(), standalone.recordID()}));

        const ZoneChanges later = hourlet::test::waitFor(device->fetchZoneChanges(zone, nothing.changeToken));
        QCOMPARE(names(later.modifications), (QStringList{"move", "new"}));
        QCOMPARE(later.deletions.size(), 1);
        QCOMPARE(later.deletions.constFirst().recordID, dropped.recordID());
        // The deletion keeps the record type, taken from what the earlier token knew, since the
        // file itself is gone.
        QCOMPARE(later.deletions.constFirst().recordType, QStringLiteral("TimeBlock"));
        QVERIFY(!later.moreComing);
    }

    void recordNamesAreEncodedIntoTheirOwnResource_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("uuid") << "0F8FAD5B-D9CB-469F-A165-70867728950E";
        QTest::newRow("spaces and accents") << "Ünïcode name ✓";
        QTest::newRow("query and fragment characters") << "a?b=c&d#e%20f";
        QTest::newRow("dot segment") << "..";
        // Rows cover reserved URL characters, a dot segment and XML markup; each must stay inside
        // one resource name.
        QTest::newRow("xml characters") << "<a href=\"x\">&amp;";
    }

    void recordNamesAreEncodedIntoTheirOwnResource()
    {
        QFETCH(QString, name);
        const Record record = saved(block(name, 540));
        const ZoneChanges fetched = hourlet::test::waitFor(databaseFor(m_server->baseUrl())->fetchZoneChanges(zone, {}));
        QCOMPARE(names(fetched.modifications), QStringList{name});
        QCOMPARE(fetched.modifications.constFirst(), record);
        // The record's file beside the zone's identity and the creation mark left before it.
        const QStringList files = QDir(zoneDirectory()).entryList(QDir::Files | QDir::Hidden);
        // Three files: the record, the zone's identity file and one creation mark.
        QCOMPARE(files.size(), 3);
        QVERIFY(files.contains(WebDavDatabase::zoneIdentityFileName));
        // The mark's name is .hourlet-mark. followed by hex digits and dashes, ending in .1.
        QCOMPARE(files.filter(QRegularExpression(QStringLiteral("^\\.hourlet-mark\\.[0-9a-f-]+\\.1$"))).size(), 1);
    }

    void slashInNameIsRefusedWithoutLeavingTheZone()
    {
        const auto result = hourlet::test::waitFor(m_db->modifyRecords({block(QStringLiteral("../escape"), 1)}, {}));
        // The save is refused per record rather than written under a different name.
        QCOMPARE(saveFailure(result), CloudError::Code::serverRejectedRequest);
        // QDir::Files without QDir::Hidden skips the identity and mark files, so any record file
        // would show here.
        QVERIFY(QDir(zoneDirectory()).entryList(QDir::Files).isEmpty());
        // Nothing was written one level up, beside the zone, either.
        QVERIFY(!QFile::exists(QDir(m_server->davDirectory()).filePath(containerName + "/escape.json")));
    }

    void unreadableResourcesAreSkippedAndCanBeReplaced()
    {
        saved(block(QStringLiteral("good"), 1));
        const QString junkPath = QDir(zoneDirectory()).filePath(QStringLiteral("junk.json"));
        const QString hugePath = QDir(zoneDirectory()).filePath(QStringLiteral("huge.json"));
        // junk.json is cut-off JSON, and huge.json is 3 MiB of spaces. Neither may stop the fetch
        // of good.
        for (const auto& [path, content] : {std::pair{junkPath, QByteArray("{\"recordType\": 5")},
                                            std::pair{hugePath, QByteArray(3 * 1024 * 1024, ' ')}}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        auto device = databaseFor(m_server->baseUrl());
        const ZoneChanges fetched = hourlet::test::waitFor(device->fetchZoneChanges(zone, {}));
        QCOMPARE(names(fetched.modifications), QStringList{"good"});
        // Seen once; not read again until it changes.
        QVERIFY(hourlet::test::waitFor(device->fetchZoneChanges(zone, fetched.changeToken)).modifications.isEmpty());

        // A new record of that name meets the unreadable version as a conflict with its tag,
        // which lets the next save replace it.
        const auto conflict = hourlet::test::waitFor(m_db->modifyRecords({block(QStringLiteral("junk"), 2)}, {}));
        QCOMPARE(saveFailure(conflict), CloudError::Code::serverRecordChanged);
        Record replacement = block(QStringLiteral("junk"), 2);
        // The tag from the conflict error stands for the unreadable junk.json, so the replacement
        // can overwrite it.
        replacement.setChangeTag(conflict.failedRecordSaves.constFirst().error.serverRecord()->changeTag());
        saved(replacement);
    }

    void fieldsOfUnknownKindAreLeftOut()
    {
        Record record = block(QStringLiteral("mixed"), 3);
        // recordFileContent gives the bytes the database writes, so the planted file differs only
        // by the added fields.
        QJsonObject json = QJsonDocument::fromJson(recordFileContent(record)).object();
        QJsonObject fields = json.value(QStringLiteral("fields")).toObject();
        // Two fields of kinds the record format does not read: a bool and an asset.
        fields.insert(QStringLiteral("colorIndex"), QJsonObject{{QStringLiteral("bool"), true}});
        fields.insert(QStringLiteral("attachment"), QJsonObject{{QStringLiteral("asset"), QStringLiteral("x")}});
        json.insert(QStringLiteral("fields"), fields);
        QFile file(QDir(zoneDirectory()).filePath(QStringLiteral("mixed.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(json).toJson());
        file.close();

        const ZoneChanges fetched = hourlet::test::waitFor(m_db->fetchZoneChanges(zone, {}));
        QCOMPARE(fetched.modifications.size(), 1);
        const Record& read = fetched.modifications.constFirst();
        QCOMPARE(read.recordType(), record.recordType());
        // Equal fields mean both added fields were dropped on reading and the known ones were
        // kept.
        QCOMPARE(read.fields(), record.fields());
    }

    void fetchOfDeletedZoneAndForeignToken()
    {
        try {
            // A token the database did not write is refused as expired while the zone still
            // exists; the zone's deletion is checked after it.
            hourlet::test::waitFor(m_db->fetchZoneChanges(zone, QByteArrayLiteral("{\"counter\": 7}")));
            QFAIL("a foreign token was accepted");
        } catch (const CloudError& error) {
            QCOMPARE(error.code(), CloudError::Code::changeTokenExpired);
        }
        // With the folder gone, even a first fetch with an empty token fails with zoneNotFound.
        QVERIFY(QDir(zoneDirectory()).removeRecursively());
        try {
            hourlet::test::waitFor(m_db->fetchZoneChanges(zone, {}));
            QFAIL("a fetch of a deleted zone succeeded");
        } catch (const CloudError& error) {
            QCOMPARE(error.code(), CloudError::Code::zoneNotFound);
        }
    }

    void stoppedServerGivesRetryableErrors()
    {
        const Record record = saved(block(QStringLiteral("E"), 1));
        m_server->stop();
        // One save of a known record and one delete of F, which was never saved. With the server
        // down, both fail per record instead of throwing.
        const auto result = hourlet::test::waitFor(m_db->modifyRecords({record}, {RecordID{QStringLiteral("F"), zone}}));
        QCOMPARE(result.failedRecordSaves.size(), 1);
        QVERIFY(result.failedRecordSaves.constFirst().error.isRetryable());
        QVERIFY(deleteFailure(result, RecordID{QStringLiteral("F"), zone}).isRetryable());
        // A fetch, unlike a modify, reports the failure by throwing.
        try {
            hourlet::test::waitFor(m_db->fetchZoneChanges(zone, {}));
            QFAIL("a fetch from a stopped server succeeded");
        } catch (const CloudError& error) {
            QVERIFY(error.isRetryable());
        }
    }

    // Apache's default tags a file changed within the last second weakly; such a tag cannot
    // guard the next save, so the save is reported as "try again later", never as done.
    void weakTagsAreNotTakenAsChangeTags()
    {
        ApacheServer::Options options;
        // The tags that are weak for recently changed files, since these are not digests.
        options.fileETag = QStringLiteral("MTime Size");
        ApacheServer weakServer(options);
        QVERIFY2(weakServer.start(), qPrintable(weakServer.errorString()));
        auto database = databaseFor(weakServer.baseUrl());
        hourlet::test::waitFor(database->saveZone(RecordZone{zone}));
        const auto result = hourlet::test::waitFor(database->modifyRecords({block(QStringLiteral("W"), 1)}, {}));
        QVERIFY(result.savedRecords.isEmpty());
        // The failure is serviceUnavailable and retryable, not a save with an unusable tag.
        QCOMPARE(saveFailure(result), CloudError::Code::serviceUnavailable);
        QVERIFY(result.failedRecordSaves.constFirst().error.isRetryable());
    }

    void pagesOfAFetchAddUpToTheWholeZone()
    {
        QList<Record> records;
        // Five more records than one page holds. The zero-padded names, r00000 and on, keep their
        // sorted order numeric.
        for (int i = 0; i < WebDavDatabase::fetchPageSize + 5; ++i)
            records << block(QStringLiteral("r%1").arg(i, 5, 10, QLatin1Char('0')), i);
        // A thousand saves: give a slow machine time.
        QCOMPARE(hourlet::test::waitFor(m_db->modifyRecords(records, {}), 120000).savedRecords.size(),
                 records.size());
        auto device = databaseFor(m_server->baseUrl());
        const ZoneChanges first = hourlet::test::waitFor(device->fetchZoneChanges(zone, {}));
        // A fresh device with an empty token gets one page and the promise of more; the second
        // call with that page's token ends the run.
        QVERIFY(first.moreComing);
        const ZoneChanges second = hourlet::test::waitFor(device->fetchZoneChanges(zone, first.changeToken));
        QVERIFY(!second.moreComing);
        QCOMPARE(first.modifications.size() + second.modifications.size(), records.size());
    }
};

// The test needs no GUI. Including the moc file builds Q_OBJECT for a class defined in a .cpp.
QTEST_GUILESS_MAIN(TestWebDavDatabase)
#include "tst_webdavdatabase.moc"
