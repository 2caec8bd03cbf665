/*
 * Checks the simulated cloud server against the contract of the database interface. The tests
 * cover which account owns a zone, change tags and conflict errors, deleted zones, paged fetches
 * from a change token, deletions after re-creation, account state and injected failures. Each test
 * starts from init, where one account has two devices sharing a Notes zone and a second account
 * has no zones. Requests run to completion through await, and failureCode turns a thrown
 * CloudError into its code.
 */
#include "RecordingDelegate.h"
#include "TestSupport.h"

#include "platform/cloud/SimulatedCloudServer.h"

#include <QTest>

using namespace hourlet;
using namespace hourlet::test;
using namespace hourlet::platform::cloud;

namespace {

const QString alice = QStringLiteral("alice@example.org");
const QString bob = QStringLiteral("bob@example.org");
const ZoneID notes{QStringLiteral("Notes"), currentUserDefaultName};

template<class T>
T await(QCoro::Task<T>&& task)
{
    // Drives the coroutine to completion; a CloudError it throws reaches the caller, which
    // failureCode relies on.
    return hourlet::test::waitFor(std::move(task));
}

CloudError::Code failureCode(const std::function<void()>& request)
{
    try {
        request();
    } catch (const CloudError& error) {
        return error.code();
    }
    // internalError is also the answer when the request did not throw at all, so a test expecting
    // some other failure code fails if the request succeeds.
    return CloudError::Code::internalError;
}

} // namespace

// The simulated server keeps the promises of the database interface.
class TestSimulatedCloudServer : public QObject {
    Q_OBJECT

private:
    std::shared_ptr<SimulatedCloudServer> server;
    std::shared_ptr<CloudDatabase> aliceLaptop;
    std::shared_ptr<CloudDatabase> aliceDesktop;
    std::shared_ptr<SimulatedCloudContainer> bobContainer;

private slots:
    // Runs before every test function, so each test gets a fresh server. Both databases of the
    // first account share one account and container identifier, and the zone is created from the
    // laptop.
    void init()
    {
        server = SimulatedCloudServer::create();
        aliceLaptop = server->addDevice(QStringLiteral("laptop"), alice, QStringLiteral("c"))->privateCloudDatabase();
        aliceDesktop = server->addDevice(QStringLiteral("desktop"), alice, QStringLiteral("c"))->privateCloudDatabase();
        bobContainer = server->addDevice(QStringLiteral("bob"), bob, QStringLiteral("c"));
        await(aliceLaptop->saveZone(RecordZone{notes}));
    }

    void zonesBelongToOneAccount()
    {
        // A second save of a zone the account already has is rejected even from another device.
        // The second account sees no zones and cannot read the first account's zone.
        QCOMPARE(failureCode([&] { await(aliceDesktop->saveZone(RecordZone{notes})); }),
                 CloudError::Code::serverRejectedRequest);
        QCOMPARE(await(aliceDesktop->fetchAllZoneIDs()), QList{notes});
        QCOMPARE(await(bobContainer->privateCloudDatabase()->fetchAllZoneIDs()), QList<ZoneID>());
        QCOMPARE(failureCode([&] { await(bobContainer->privateCloudDatabase()->fetchZoneChanges(notes, {})); }),
                 CloudError::Code::zoneNotFound);
    }

    void changeTagsAndConflicts()
    {
        const ModifyRecordsResult created = await(aliceLaptop->modifyRecords({noteRecord(QStringLiteral("n"))}, {}));
        QCOMPARE(created.savedRecords.size(), 1);
        const Record first = created.savedRecords.first();
        // savedRecords holds the server's copy, which carries the tag that later saves must
        // present.
        QVERIFY(!first.changeTag().isEmpty());

        Record changed = first;
        changed.setText(QStringLiteral("text"), QStringLiteral("second"));
        // The other device saves with the current tag, so the update succeeds and the server
        // issues a new tag.
        const Record second = await(aliceDesktop->modifyRecords({changed}, {})).savedRecords.value(0);
        QVERIFY(second.changeTag() != first.changeTag());

        // The laptop still holds the first version: conflict, with the server's record.
        const ModifyRecordsResult stale = await(aliceLaptop->modifyRecords({first}, {}));
        QCOMPARE(stale.failedRecordSaves.size(), 1);
        QCOMPARE(stale.failedRecordSaves.first().error.code(), CloudError::Code::serverRecordChanged);
        // The conflict carries the server's current record, so the client can merge against it.
        QCOMPARE(stale.failedRecordSaves.first().error.serverRecord(), std::optional<Record>(second));

        // A new record over an existing one conflicts too.
        const ModifyRecordsResult fresh = await(aliceLaptop->modifyRecords({noteRecord(QStringLiteral("n"))}, {}));
        QCOMPARE(fresh.failedRecordSaves.first().error.code(), CloudError::Code::serverRecordChanged);

        // A tag of a record the server no longer has, and deleting it again: unknown item.
        QCOMPARE(await(aliceLaptop->modifyRecords({}, {first.recordID()})).deletedRecordIDs, QList{first.recordID()});
        // Once the record is deleted, a tag the server once issued gives unknownItem rather than a
        // conflict, because no record is left to conflict with.
        QCOMPARE(await(aliceLaptop->modifyRecords({second}, {})).failedRecordSaves.first().error.code(),
                 CloudError::Code::unknownItem);
        QCOMPARE(await(aliceLaptop->modifyRecords({}, {first.recordID()})).failedRecordDeletes.constFind(first.recordID())->code(),
                 CloudError::Code::unknownItem);
    }

    // Deleting the zone plainly and deleting it on behalf of the user must lead to different codes
    // for the same later requests.
    void deletedZone_data()
    {
        QTest::addColumn<bool>("byUser");
        QTest::addColumn<CloudError::Code>("code");
        QTest::newRow("gone") << false << CloudError::Code::zoneNotFound;
        QTest::newRow("deleted by the user") << true << CloudError::Code::userDeletedZone;
    }

    void deletedZone()
    {
        QFETCH(bool, byUser);
        QFETCH(CloudError::Code, code);
        await(aliceLaptop->modifyRecords({noteRecord(QStringLiteral("n"))}, {}));
        // The token is taken before the zone goes, so that a fetch resuming across the deletion
        // can be tested.
        const QByteArray token = await(aliceDesktop->fetchZoneChanges(notes, {})).changeToken;
        server->deleteZone(alice, notes, byUser);
        // One request mixes a save and a delete, so both the per-record save failure and the
        // per-record delete failure must show the zone's code.
        const ModifyRecordsResult result = await(aliceLaptop->modifyRecords({noteRecord(QStringLiteral("m"))}, {noteID(QStringLiteral("n"))}));
        QCOMPARE(result.failedRecordSaves.first().error.code(), code);
        QCOMPARE(result.failedRecordDeletes.constFind(noteID(QStringLiteral("n")))->code(), code);
        QCOMPARE(failureCode([&] { await(aliceDesktop->fetchZoneChanges(notes, token)); }), code);

        // Made again, the zone starts empty, and an old token speaks of the zone that went.
        await(aliceLaptop->saveZone(RecordZone{notes}));
        // Here the code is zoneNotFound in both rows, even in the row whose earlier code was
        // userDeletedZone.
        QCOMPARE(failureCode([&] { await(aliceDesktop->fetchZoneChanges(notes, token)); }),
                 CloudError::Code::zoneNotFound);
        QVERIFY(await(aliceDesktop->fetchZoneChanges(notes, {})).modifications.isEmpty());
    }

    void fetchesSinceToken()
    {
        // With three records per page, five records take two fetches: 3 with moreComing set, then
        // 2 without it.
        server->setFetchPageSize(3);
        QList<Record> records;
        for (int i = 0; i < 5; ++i)
            records.append(noteRecord(QStringLiteral("n%1").arg(i)));
        await(aliceLaptop->modifyRecords(records, {}));
        const ZoneChanges page = await(aliceDesktop->fetchZoneChanges(notes, {}));
        QCOMPARE(page.modifications.size(), 3);
        QVERIFY(page.moreComing);
        const ZoneChanges rest = await(aliceDesktop->fetchZoneChanges(notes, page.changeToken));
        QCOMPARE(rest.modifications.size(), 2);
        QVERIFY(!rest.moreComing);

        // rest.changeToken marks the point after all five records, so only the deletion made
        // afterwards is reported from it.
        await(aliceLaptop->modifyRecords({}, {noteID(QStringLiteral("n1"))}));
        const ZoneChanges later = await(aliceDesktop->fetchZoneChanges(notes, rest.changeToken));
        QVERIFY(later.modifications.isEmpty());
        QCOMPARE(later.deletions.size(), 1);
        QCOMPARE(later.deletions.first().recordID, noteID(QStringLiteral("n1")));
        QCOMPARE(later.deletions.first().recordType, QStringLiteral("Note"));
        // A token the server never issued is reported as expired rather than as a bad request.
        QCOMPARE(failureCode([&] { await(aliceDesktop->fetchZoneChanges(notes, "not a token")); }),
                 CloudError::Code::changeTokenExpired);
    }

    // As on the real servers: a fetch from scratch lists the live records only, and a record
    // made again after its deletion is a change, no longer a deletion as well.
    void deletionsAfterRecreationAndFromScratch()
    {
        await(aliceLaptop->modifyRecords({noteRecord(QStringLiteral("kept")), noteRecord(QStringLiteral("gone"))}, {}));
        const QByteArray before = await(aliceDesktop->fetchZoneChanges(notes, {})).changeToken;
        // Both records are deleted after the token, then kept alone is made again. This leaves one
        // deletion that stands and one that is undone.
        await(aliceLaptop->modifyRecords({}, {noteID(QStringLiteral("gone")), noteID(QStringLiteral("kept"))}));
        await(aliceLaptop->modifyRecords({noteRecord(QStringLiteral("kept"))}, {}));

        const ZoneChanges fromScratch = await(aliceDesktop->fetchZoneChanges(notes, {}));
        QCOMPARE(fromScratch.modifications.size(), 1);
        QCOMPARE(fromScratch.modifications.first().recordID(), noteID(QStringLiteral("kept")));
        QVERIFY(fromScratch.deletions.isEmpty());

        const ZoneChanges since = await(aliceDesktop->fetchZoneChanges(notes, before));
        QCOMPARE(since.modifications.size(), 1);
        QCOMPARE(since.modifications.first().recordID(), noteID(QStringLiteral("kept")));
        QCOMPARE(since.deletions.size(), 1);
        QCOMPARE(since.deletions.first().recordID, noteID(QStringLiteral("gone")));
    }

    void accountsAndInjectedFailures()
    {
        // setAccount(nullopt) signs the device out: the status turns to noAccount and database
        // calls fail as not authenticated.
        QCOMPARE(await(bobContainer->accountStatus()), AccountStatus::available);
        bobContainer->setAccount(std::nullopt);
        QCOMPARE(await(bobContainer->accountStatus()), AccountStatus::noAccount);
        QCOMPARE(failureCode([&] { await(bobContainer->privateCloudDatabase()->fetchAllZoneIDs()); }),
                 CloudError::Code::notAuthenticated);

        server->setFailureInjector(SimulatedCloudServer::failEveryOtherRequest(1, true));
        // The injected failure hits this save, but as the next check shows only its answer is
        // lost. The zone fetch that follows goes through.
        QCOMPARE(failureCode([&] { await(aliceLaptop->modifyRecords({noteRecord(QStringLiteral("lost"))}, {})); }),
                 CloudError::Code::networkFailure);
        // The answer was lost, the save was made.
        QVERIFY(server->record(alice, noteID(QStringLiteral("lost"))).has_value());
        QCOMPARE(await(aliceLaptop->fetchAllZoneIDs()), QList{notes});
    }
};

QTEST_GUILESS_MAIN(TestSimulatedCloudServer)
#include "tst_simulatedcloudserver.moc"
