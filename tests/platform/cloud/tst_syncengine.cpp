/*
 * Exercises SyncEngine against the simulated server: default scheduling, the pending change list
 * and its serialization, account checks, batching and scope of sends, how each kind of failure
 * treats pending changes, fetch pages and tokens, zone deletion, automatic scheduling and
 * destroying the engine. Most tests build an EngineSetup, which saves the Notes zone and starts an
 * engine with a RecordingDelegate. That engine sends or fetches only when the test calls it,
 * unless automatic scheduling is requested. waitFor, waitUntil and settle drive the Qt event loop,
 * so queued work and timers get to run.
 */
#include "RecordingDelegate.h"
#include "TestSupport.h"

#include "platform/cloud/SimulatedCloudServer.h"
#include "platform/cloud/SyncEngine.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

using namespace hourlet;
using namespace hourlet::test;
using namespace hourlet::platform::cloud;

namespace {

const QString account = QStringLiteral("someone@example.org");
const ZoneID notes{QStringLiteral("Notes"), currentUserDefaultName};

// Pending changes compare by value, so two separate save("a") calls give equal entries.
PendingRecordZoneChange save(const QString& name)
{
    return PendingRecordZoneChange::saveRecord(noteID(name));
}

PendingRecordZoneChange remove(const QString& name)
{
    return PendingRecordZoneChange::deleteRecord(noteID(name));
}

// Checks the condition before each pass, processing events for at most 5 ms per pass. It returns
// false once more than timeoutMs has elapsed, and a condition already true returns at once.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void settle()
{
    // Ten passes of processEvents let work queued by earlier queued work run, up to ten levels
    // deep; nothing here waits for a timer.
    for (int round = 0; round < 10; ++round)
        QCoreApplication::processEvents();
}

// One device's engine on the simulated server, sending and fetching only when told.
struct EngineSetup {
    // Member order matters: the server is built before addDevice makes the container on it.
    std::shared_ptr<SimulatedCloudServer> server = SimulatedCloudServer::create();
    std::shared_ptr<SimulatedCloudContainer> container =
        server->addDevice(QStringLiteral("device"), account, QStringLiteral("container"));
    RecordingDelegate delegate;
    // Declared after delegate, so the engine is destroyed first and never outlives the delegate it
    // points to.
    std::unique_ptr<SyncEngine> engine;

    explicit EngineSetup(std::optional<SyncEngineStateSerialization> state = std::nullopt, bool automatic = false)
    {
        // The zone is saved straight through the database before any engine exists, so it is
        // already there when the engine starts.
        hourlet::test::waitFor(container->privateCloudDatabase()->saveZone(RecordZone{notes}));
        start(std::move(state), automatic);
    }

    // A new engine in place of the current one, as after a restart of the program.
    void start(std::optional<SyncEngineStateSerialization> state, bool automatic)
    {
        // The old engine is destroyed before the new one is built, so two engines never share the
        // delegate.
        engine.reset();
        SyncEngine::Configuration configuration;
        configuration.database = container->privateCloudDatabase();
        configuration.stateSerialization = std::move(state);
        // The engine gets a plain pointer; the setup owns the delegate, and member order keeps it
        // alive longer than any engine.
        configuration.delegate = &delegate;
        configuration.container = container;
        configuration.scheduling.automatic = automatic;
        // Short delays keep automatic tests quick: a send 5 ms after a change, a fetch every 20 ms
        // and retries 5 ms apart.
        configuration.scheduling.sendDelay = std::chrono::milliseconds(5);
        configuration.scheduling.fetchInterval = std::chrono::milliseconds(20);
        configuration.scheduling.retryDelay = std::chrono::milliseconds(5);
        engine = std::make_unique<SyncEngine>(std::move(configuration));
        // Lets start-up work such as the account check finish before the test goes on.
        settle();
    }
};

} // namespace

// Registering these types lets QTest data columns hold them for QFETCH.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(hourlet::platform::cloud::CloudError::Code)
Q_DECLARE_METATYPE(std::optional<AccountChangeType>)

class TestSyncEngine : public QObject {
    Q_OBJECT

private slots:
    // The program fetches once a minute and sends two seconds after a change; only a positive
    // whole number in the tests' variable changes either.
    void automaticIntervalsAreTheProgramsUnlessATestShortensThem_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<std::optional<QString>>("variable");
        QTest::addColumn<qint64>("expectedMs");
        const std::pair<const char*, qint64> intervals[] = {{"HOURLET_TEST_SYNC_FETCH_INTERVAL_MS", 60000},
                                                            {"HOURLET_TEST_SYNC_SEND_DELAY_MS", 2000}};
        for (const auto& [name, programMs] : intervals) {
            // Row names join the variable and the case, for example
            // HOURLET_TEST_SYNC_SEND_DELAY_MS, zero.
            auto row = [&](const char* label) -> QTestData& { return QTest::addRow("%s, %s", name, label) << QByteArray(name); };
            row("unset") << std::optional<QString>() << programMs;
            row("a test's interval") << std::optional<QString>(QStringLiteral("250")) << qint64(250);
            row("empty") << std::optional<QString>(QString()) << programMs;
            row("zero") << std::optional<QString>(QStringLiteral("0")) << programMs;
            row("negative") << std::optional<QString>(QStringLiteral("-5")) << programMs;
            row("not a number") << std::optional<QString>(QStringLiteral("soon")) << programMs;
        }
    }

    void automaticIntervalsAreTheProgramsUnlessATestShortensThem()
    {
        QFETCH(QByteArray, name);
        QFETCH(std::optional<QString>, variable);
        QFETCH(qint64, expectedMs);
        // The guard unsets the variable whatever the outcome, so one row's value never leaks into
        // the next.
        auto restore = qScopeGuard([name] { qunsetenv(name.constData()); });
        if (variable)
            qputenv(name.constData(), variable->toUtf8());
        else
            qunsetenv(name.constData());
        // SyncScheduling reads the variable as it is constructed, so it is built only after the
        // environment is set.
        const SyncScheduling scheduling;
        // The variable's name picks the interval: a name containing FETCH checks the fetch
        // interval, any other name the send delay.
        const qint64 actualMs = name.contains("FETCH") ? scheduling.fetchInterval.count() : scheduling.sendDelay.count();
        QCOMPARE(actualMs, expectedMs);
    }

    void pendingChangesKeepOrderWithoutDuplicates()
    {
        SyncEngineState state;
        int changes = 0;
        state.setChangeHandler([&changes](bool) { ++changes; });
        // The repeated save of a keeps its first place and the second remove of b is dropped,
        // leaving a, b, c in first-seen order.
        state.add({save(QStringLiteral("a")), remove(QStringLiteral("b")), save(QStringLiteral("a")), save(QStringLiteral("c"))});
        state.add({remove(QStringLiteral("b"))});
        QCOMPARE(state.pendingRecordZoneChanges(),
                 (QList{save(QStringLiteral("a")), remove(QStringLiteral("b")), save(QStringLiteral("c"))}));
        // The handler ran once for the first add; the later add held only a duplicate, changed
        // nothing and did not call it.
        QCOMPARE(changes, 1);
        // Removing zzz, which is not pending, is ignored.
        state.remove({save(QStringLiteral("a")), save(QStringLiteral("zzz"))});
        QCOMPARE(state.pendingRecordZoneChanges(), (QList{remove(QStringLiteral("b")), save(QStringLiteral("c"))}));
        state.add({save(QStringLiteral("a"))});
        // A change added again after removal goes to the end, not back to its old place.
        QCOMPARE(state.pendingRecordZoneChanges().last(), save(QStringLiteral("a")));
    }

    void stateSerializationRoundTrips()
    {
        SyncEngineState state;
        // An identity, pending changes, a token and new-record marks are all set, so each part of
        // the serialization is checked.
        state.setAccountIdentity(account);
        state.add({save(QStringLiteral("a")), remove(QStringLiteral("b"))});
        // The token holds a zero byte and a high byte, so the JSON form must carry arbitrary
        // bytes.
        state.setChangeToken(notes, QByteArray("\x00\xff token", 8));
        state.markNewRecords({noteID(QStringLiteral("a")), noteID(QStringLiteral("c"))});
        // Confirming c takes it out of the new records, so only a should come back.
        state.confirmRecords({noteID(QStringLiteral("c"))});
        // The round trip goes through JSON text rather than only the serialization object, so the
        // encoding is tested too.
        const auto decoded = SyncEngineStateSerialization::fromJson(state.serialization().toJson());
        QVERIFY(decoded.has_value());
        const SyncEngineState restored(decoded);
        QCOMPARE(restored.pendingRecordZoneChanges(), state.pendingRecordZoneChanges());
        QCOMPARE(restored.changeToken(notes), state.changeToken(notes));
        QCOMPARE(restored.accountIdentity(), std::optional<QString>(account));
        QCOMPARE(restored.newRecordIDs(), QSet<RecordID>{noteID(QStringLiteral("a"))});
    }

    void unreadableStateSerialization_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not JSON") << QByteArray("{pending");
        QTest::newRow("array") << QByteArray("[]");
        QTest::newRow("other format") << QByteArray(R"({"format":"x","version":1})");
        QTest::newRow("other version") << QByteArray(R"({"format":"hourlet-sync-engine-state","version":9})");
        // Made before new records were kept: read as fresh, so they are worked out anew.
        QTest::newRow("version 1") << QByteArray(R"({"format":"hourlet-sync-engine-state","version":1})");
    }

    void unreadableStateSerialization()
    {
        QFETCH(QByteArray, json);
        // fromJson returns nullopt for every row; none of them is partly read.
        QVERIFY(!SyncEngineStateSerialization::fromJson(json).has_value());
    }

    void malformedEntriesOfAStateAreSkipped()
    {
        // Version 2 is read, but only the first pending entry is well formed. The unknown kind,
        // the numeric record name, the bare number and null are dropped, and neither token entry
        // yields a known zone.
        const QByteArray json = R"({"format":"hourlet-sync-engine-state","version":2,"account":"x",
            "pendingRecordZoneChanges":[{"kind":"save","recordName":"a","zoneName":"Notes","ownerName":"__defaultOwner__"},
                                        {"kind":"explode","recordName":"b","zoneName":"Notes","ownerName":"o"},
                                        {"kind":"delete","recordName":7}, 5, null],
            "changeTokens":[{"zone":{"zoneName":"Notes"},"token":"AAA="}, "junk"]})";
        const SyncEngineState state(SyncEngineStateSerialization::fromJson(json));
        QCOMPARE(state.pendingRecordZoneChanges(), QList{save(QStringLiteral("a"))});
        QVERIFY(state.knownZoneIDs().isEmpty());
    }

    void accountCheckAtStart_data()
    {
        // recorded is the identity kept in the saved state, and current is the account the device
        // is signed in with.
        QTest::addColumn<std::optional<QString>>("recorded");
        QTest::addColumn<std::optional<QString>>("current");
        QTest::addColumn<std::optional<AccountChangeType>>("expected");
        const std::optional<QString> none;
        const std::optional<QString> other(QStringLiteral("other@example.org"));
        QTest::newRow("fresh state, signed in") << none << std::optional<QString>(account)
                                               << std::optional(AccountChangeType::signIn);
        QTest::newRow("same account") << std::optional<QString>(account) << std::optional<QString>(account)
                                      << std::optional<AccountChangeType>();
        QTest::newRow("signed out") << std::optional<QString>(account) << none
                                    << std::optional(AccountChangeType::signOut);
        QTest::newRow("switched") << std::optional<QString>(account) << other
                                  << std::optional(AccountChangeType::switchAccounts);
        QTest::newRow("never signed in") << none << none << std::optional<AccountChangeType>();
    }

    void accountCheckAtStart()
    {
        QFETCH(std::optional<QString>, recorded);
        QFETCH(std::optional<QString>, current);
        QFETCH(std::optional<AccountChangeType>, expected);
        SyncEngineState saved;
        saved.setAccountIdentity(recorded);
        // A pending save is added so the test can see whether the account change cleared it.
        saved.add({save(QStringLiteral("a"))});
        auto server = SimulatedCloudServer::create();
        // With current empty, the device has no signed-in account.
        auto container = server->addDevice(QStringLiteral("device"), current, QStringLiteral("container"));
        RecordingDelegate delegate;
        SyncEngine::Configuration configuration;
        configuration.database = container->privateCloudDatabase();
        configuration.stateSerialization = saved.serialization();
        configuration.delegate = &delegate;
        configuration.container = container;
        configuration.scheduling.automatic = false;
        SyncEngine engine(std::move(configuration));
        // No event is delivered inside the constructor; the account check arrives through the
        // event loop, so only settle makes it visible.
        QVERIFY(delegate.events.isEmpty());
        settle();
        const auto changes = delegate.eventsOf<AccountChangeEvent>();
        // Same account and never signed in raise no account event; the other three rows raise
        // exactly one.
        QCOMPARE(changes.size(), expected ? 1 : 0);
        if (!expected)
            return;
        QCOMPARE(changes.first().changeType, *expected);
        QCOMPARE(changes.first().previousAccount, recorded);
        QCOMPARE(changes.first().currentAccount, current);
        // A sign-in keeps what was pending; after a sign-out or switch nothing of the old account stays.
        QCOMPARE(engine.state().hasPendingRecordZoneChanges(), *expected == AccountChangeType::signIn);
        // In every changing row the state's identity follows the current account.
        QCOMPARE(engine.state().accountIdentity(), current);
    }

    void accountChangeWhileRunning()
    {
        EngineSetup setup;
        setup.delegate.events.clear();
        // The container's account change reaches the engine at once: the switch event is recorded
        // without running the event loop.
        setup.container->setAccount(QStringLiteral("other@example.org"));
        const auto changes = setup.delegate.eventsOf<AccountChangeEvent>();
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.first().changeType, AccountChangeType::switchAccounts);
        settle();
        QVERIFY(setup.delegate.eventsOf<StateUpdateEvent>().isEmpty());
    }

    void sentBatchesAreReportedOneEventEach()
    {
        EngineSetup setup;
        QList<PendingRecordZoneChange> changes;
        for (int i = 0; i < 2500; ++i)
            changes.append(save(QStringLiteral("note-%1").arg(i)));
        setup.engine->state().add(changes);
        // A successful fetch comes first, since nothingIsSentBeforeAFetchSucceeds shows the engine
        // sends nothing until one has succeeded.
        hourlet::test::waitFor(setup.engine->fetchChanges());
        setup.delegate.events.clear();
        hourlet::test::waitFor(setup.engine->sendChanges());
        const auto sent = setup.delegate.eventsOf<SentRecordZoneChangesEvent>();
        // Three events with 500 in the last mean batches of 1000, 1000 and 500, so maximumSize
        // here is 1000.
        QCOMPARE(sent.size(), 3);
        QCOMPARE(sent.at(0).savedRecords.size(), RecordZoneChangeBatch::maximumSize);
        QCOMPARE(sent.at(2).savedRecords.size(), 500);
        QVERIFY(!setup.engine->state().hasPendingRecordZoneChanges());
        QCOMPARE(setup.server->records(account, notes).size(), 2500);
        // The first event after clearing is WillSendChangesEvent, so the announcement comes before
        // any batch report.
        QVERIFY(std::holds_alternative<WillSendChangesEvent>(setup.delegate.events.first()));
        QVERIFY(!setup.delegate.deliveredBadly);
        settle();
        // After settle, the last state update carries the engine's current serialization, so a
        // stored copy would restore the finished send.
        QCOMPARE(setup.delegate.eventsOf<StateUpdateEvent>().last().stateSerialization, setup.engine->state().serialization());
    }

    void scopeLimitsWhatIsSent()
    {
        EngineSetup setup;
        setup.engine->state().add({save(QStringLiteral("a")), save(QStringLiteral("b")), remove(QStringLiteral("c"))});
        SendChangesOptions options;
        // Only b is in scope, so a and c stay pending in their order.
        options.scope = SendChangesScope::recordIDs({noteID(QStringLiteral("b"))});
        hourlet::test::waitFor(setup.engine->sendChanges(options));
        QCOMPARE(setup.engine->state().pendingRecordZoneChanges(), (QList{save(QStringLiteral("a")), remove(QStringLiteral("c"))}));
        QVERIFY(setup.server->record(account, noteID(QStringLiteral("b"))).has_value());

        options.scope = SendChangesScope::zoneIDs({ZoneID{QStringLiteral("Elsewhere"), currentUserDefaultName}});
        // batchRequests is read before the second send, so only that send's request is counted.
        const int requests = setup.delegate.batchRequests;
        hourlet::test::waitFor(setup.engine->sendChanges(options));
        // A scope naming another zone still asks the delegate once; the delegate finds nothing in
        // scope and returns no batch, leaving both changes pending.
        QCOMPARE(setup.delegate.batchRequests, requests + 1);
        QCOMPARE(setup.engine->state().pendingRecordZoneChanges().size(), 2);
    }

    void failuresOfSingleRecords()
    {
        EngineSetup setup;
        // exists is put on the server directly, so the engine's save under the same name meets an
        // existing record and conflicts.
        setup.server->putRecord(account, noteRecord(QStringLiteral("exists")));
        setup.engine->state().add({save(QStringLiteral("exists")), save(QStringLiteral("new")), remove(QStringLiteral("missing"))});
        setup.delegate.events.clear();
        hourlet::test::waitFor(setup.engine->sendChanges());
        const auto sent = setup.delegate.eventsOf<SentRecordZoneChangesEvent>();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().savedRecords.size(), 1);
        QCOMPARE(sent.first().failedRecordSaves.size(), 1);
        QCOMPARE(sent.first().failedRecordSaves.first().error.code(), CloudError::Code::serverRecordChanged);
        // The conflict carries the server's copy of exists.
        QVERIFY(sent.first().failedRecordSaves.first().error.serverRecord().has_value());
        // The delete of missing, a record the server never had, is refused with unknownItem.
        QCOMPARE(sent.first().failedRecordDeletes.constFind(noteID(QStringLiteral("missing")))->code(), CloudError::Code::unknownItem);
        // Refused changes leave the pending list.
        QVERIFY(!setup.engine->state().hasPendingRecordZoneChanges());
    }

    void retryableFailuresStayPending()
    {
        EngineSetup setup;
        setup.engine->state().add({save(QStringLiteral("a")), remove(QStringLiteral("b"))});
        hourlet::test::waitFor(setup.engine->fetchChanges());
        // Every request, fetches included, now fails with networkFailure.
        setup.server->setFailureInjector([](SimulatedCloudServer::Request, const QString&) {
            return SimulatedCloudServer::InjectedFailure{CloudError(CloudError::Code::networkFailure, QStringLiteral("lost"))};
        });
        setup.delegate.events.clear();
        // Both calls pass the CloudError on to the caller; the macro checks only its type.
        QVERIFY_THROWS_EXCEPTION(CloudError, hourlet::test::waitFor(setup.engine->sendChanges()));
        QVERIFY_THROWS_EXCEPTION(CloudError, hourlet::test::waitFor(setup.engine->fetchChanges()));
        QCOMPARE(setup.engine->state().pendingRecordZoneChanges().size(), 2);
        QVERIFY(setup.delegate.eventsOf<SentRecordZoneChangesEvent>().isEmpty());

        // A refusal of the whole request is a failure of every record in it. (The send fetches
        // first: the failed one may have been carried out.)
        setup.server->setFailureInjector([](SimulatedCloudServer::Request request, const QString&)
                                             -> std::optional<SimulatedCloudServer::InjectedFailure> {
            // Only modifyRecords is refused, so the fetch that comes first succeeds and the send
            // reaches the server.
            if (request != SimulatedCloudServer::Request::modifyRecords)
                return std::nullopt;
            return SimulatedCloudServer::InjectedFailure{CloudError(CloudError::Code::invalidArguments, QStringLiteral("bad"))};
        });
        hourlet::test::waitFor(setup.engine->sendChanges());
        const auto sent = setup.delegate.eventsOf<SentRecordZoneChangesEvent>();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().failedRecordSaves.size(), 1);
        QCOMPARE(sent.first().failedRecordDeletes.size(), 1);
        // invalidArguments is a final answer for each record, so both the save and the delete
        // leave the pending list as failures.
        QVERIFY(!setup.engine->state().hasPendingRecordZoneChanges());
    }

    void nothingIsSentBeforeAFetchSucceeds()
    {
        // Automatic scheduling is on, so the send timer and the fetches run without test calls.
        EngineSetup setup(std::nullopt, true);
        // A record from elsewhere gives the first successful fetch something to deliver, which the
        // last check relies on.
        setup.server->putRecord(account, noteRecord(QStringLiteral("other")));
        QList<SimulatedCloudServer::Request> requests;
        // While serverDown is set, every request except a send fails, so any recorded
        // modifyRecords would prove a send before a successful fetch.
        bool serverDown = true;
        setup.server->setFailureInjector([&](SimulatedCloudServer::Request request, const QString&)
                                             -> std::optional<SimulatedCloudServer::InjectedFailure> {
            requests.append(request);
            if (serverDown && request != SimulatedCloudServer::Request::modifyRecords)
                return SimulatedCloudServer::InjectedFailure{CloudError(CloudError::Code::serviceUnavailable, QStringLiteral("503"))};
            return std::nullopt;
        });
        // The engine is restarted so that its start-up fetch meets the failing server.
        setup.start(std::nullopt, true);
        setup.engine->state().add({save(QStringLiteral("a"))});
        // The send timer (5 ms) fires many times before the fetch works.
        QTest::qWait(60);
        QVERIFY(!requests.contains(SimulatedCloudServer::Request::modifyRecords));
        // A send requested directly also fails, at the fetch it needs first, and still sends
        // nothing.
        QVERIFY_THROWS_EXCEPTION(CloudError, hourlet::test::waitFor(setup.engine->sendChanges()));
        QVERIFY(!requests.contains(SimulatedCloudServer::Request::modifyRecords));
        QVERIFY(setup.delegate.eventsOf<FetchedRecordZoneChangesEvent>().isEmpty());

        // Once fetches work, the automatic schedule fetches and then sends a without further
        // calls.
        serverDown = false;
        QVERIFY(waitUntil([&] { return setup.server->record(account, noteID(QStringLiteral("a"))).has_value(); }));
        // firstFetch is the last fetchZoneChanges at or before the first send; the check requires
        // that one exists and that it comes before the send.
        const qsizetype firstSend = requests.indexOf(SimulatedCloudServer::Request::modifyRecords);
        const qsizetype firstFetch = requests.indexOf(SimulatedCloudServer::Request::fetchZoneChanges,
                                                      requests.lastIndexOf(SimulatedCloudServer::Request::fetchZoneChanges, firstSend));
        QVERIFY(firstFetch >= 0 && firstFetch < firstSend);
        QVERIFY(setup.engine->hasFetchedSuccessfully());
        QVERIFY(!setup.delegate.eventsOf<FetchedRecordZoneChangesEvent>().isEmpty());
    }

    // A send that got no answer may have been carried out: the next send fetches first, so that
    // what it stored and another device deleted meanwhile is seen deleted, not sent again. A send
    // refused with an answer needs no such fetch.
    void sendWithUnknownOutcomeFetchesBeforeSendingAgain_data()
    {
        QTest::addColumn<CloudError::Code>("code");
        QTest::addColumn<bool>("responseLost");
        QTest::addColumn<bool>("fetchesFirst");
        QTest::newRow("answer lost") << CloudError::Code::networkFailure << true << true;
        QTest::newRow("network failure") << CloudError::Code::networkFailure << false << true;
        QTest::newRow("authentication") << CloudError::Code::notAuthenticated << false << false;
    }

    void sendWithUnknownOutcomeFetchesBeforeSendingAgain()
    {
        QFETCH(CloudError::Code, code);
        QFETCH(bool, responseLost);
        QFETCH(bool, fetchesFirst);
        EngineSetup setup;
        hourlet::test::waitFor(setup.engine->fetchChanges());
        setup.engine->state().add({save(QStringLiteral("a"))});
        QList<SimulatedCloudServer::Request> requests;
        bool failing = true;
        setup.server->setFailureInjector([&](SimulatedCloudServer::Request request, const QString&)
                                             -> std::optional<SimulatedCloudServer::InjectedFailure> {
            requests.append(request);
            if (!failing || request != SimulatedCloudServer::Request::modifyRecords)
                return std::nullopt;
            return SimulatedCloudServer::InjectedFailure{CloudError(code, QStringLiteral("failed")), responseLost};
        });
        QVERIFY_THROWS_EXCEPTION(CloudError, hourlet::test::waitFor(setup.engine->sendChanges()));
        // The failing send made one modifyRecords request and no fetch, because the engine had
        // fetched just before, and it did not retry within the call.
        QCOMPARE(requests, QList{SimulatedCloudServer::Request::modifyRecords});
        failing = false;
        requests.clear();
        hourlet::test::waitFor(setup.engine->sendChanges());
        QVERIFY(!requests.isEmpty());
        // In the two network rows the retry starts with something other than the send and includes
        // a zone fetch; the authentication row goes straight to modifyRecords.
        QCOMPARE(requests.first() != SimulatedCloudServer::Request::modifyRecords, fetchesFirst);
        QCOMPARE(requests.contains(SimulatedCloudServer::Request::fetchZoneChanges), fetchesFirst);
        QVERIFY(!setup.engine->state().hasPendingRecordZoneChanges());
    }

    void failuresTheUserMustFixKeepChangesPending_data()
    {
        QTest::addColumn<CloudError::Code>("code");
        QTest::newRow("credentials refused") << CloudError::Code::notAuthenticated;
        QTest::newRow("server full") << CloudError::Code::quotaExceeded;
        QTest::newRow("server unusable") << CloudError::Code::serverNotSupported;
    }

    void failuresTheUserMustFixKeepChangesPending()
    {
        QFETCH(CloudError::Code, code);
        EngineSetup setup;
        setup.engine->state().add({save(QStringLiteral("a")), remove(QStringLiteral("b"))});
        hourlet::test::waitFor(setup.engine->fetchChanges());
        setup.server->setFailureInjector([code](SimulatedCloudServer::Request request, const QString&)
                                             -> std::optional<SimulatedCloudServer::InjectedFailure> {
            if (request != SimulatedCloudServer::Request::modifyRecords)
                return std::nullopt;
            return SimulatedCloudServer::InjectedFailure{CloudError(code, QStringLiteral("refused"))};
        });
        QList<CloudError::Code> reported;
        // syncFailed must be emitted exactly once, with the same code that the send throws.
        QObject::connect(setup.engine.get(), &SyncEngine::syncFailed,
                         [&reported](const CloudError& error) { reported.append(error.code()); });
        setup.delegate.events.clear();
        try {
            hourlet::test::waitFor(setup.engine->sendChanges());
            // QFAIL returns from the test function and throws no CloudError, so the catch below
            // cannot hide it.
            QFAIL("the send did not fail");
        } catch (const CloudError& error) {
            QCOMPARE(error.code(), code);
        }
        QCOMPARE(reported, QList<CloudError::Code>{code});
        // Unlike per-record refusals, these failures keep both changes pending in their order, and
        // no batch is reported as sent.
        QCOMPARE(setup.engine->state().pendingRecordZoneChanges(), (QList{save(QStringLiteral("a")), remove(QStringLiteral("b"))}));
        QVERIFY(setup.delegate.eventsOf<SentRecordZoneChangesEvent>().isEmpty());

        // An empty injector removes the failures, and the next send then clears the list.
        setup.server->setFailureInjector({});
        hourlet::test::waitFor(setup.engine->sendChanges());
        QVERIFY(!setup.engine->state().hasPendingRecordZoneChanges());
        QVERIFY(setup.server->record(account, noteID(QStringLiteral("a"))).has_value());
    }

    void destroyingTheEngineEndsOperationsWaitingForIt()
    {
        auto setup = std::make_unique<EngineSetup>();
        // With 20 ms latency, the fetch is still running after the 5 ms wait, so both sends are
        // still queued when the engine goes.
        setup->server->setLatency(std::chrono::milliseconds(20));
        setup->engine->state().add({save(QStringLiteral("a"))});
        int ended = 0;
        // run swallows any error the operation ends with and then counts it, so ended reaching 3
        // shows that all three finished, failed or not.
        auto run = [&ended](QCoro::Task<> operation) -> QCoro::Task<> {
            try {
                co_await std::move(operation);
            } catch (const std::exception&) {
            }
            ++ended;
        };
        // The fetch holds the engine's slot; the sends wait behind it.
        QCoro::Task<> fetching = run(setup->engine->fetchChanges());
        QCoro::Task<> sending = run(setup->engine->sendChanges());
        QCoro::Task<> sendingAgain = run(setup->engine->sendChanges());
        // Five ms is well under the 20 ms latency, so nothing has ended yet.
        QTest::qWait(5);
        QCOMPARE(ended, 0);
        setup->engine.reset();
        // All three operations, including the two that never got the slot, must end within two
        // seconds of the engine's destruction.
        QVERIFY(waitUntil([&] { return ended == 3; }, 2000));
    }

    void automaticRetryAfterFailure()
    {
        EngineSetup setup(std::nullopt, true);
        // With failures injected periodically, automatic retries must still get the save through
        // and empty the pending list.
        setup.server->setFailureInjector(SimulatedCloudServer::failEveryOtherRequest(3));
        setup.engine->state().add({save(QStringLiteral("a"))});
        QVERIFY(waitUntil([&] { return setup.server->record(account, noteID(QStringLiteral("a"))).has_value(); }));
        // Both waits are needed: the record can reach the server before the engine has taken it
        // off the pending list.
        QVERIFY(waitUntil([&] { return !setup.engine->state().hasPendingRecordZoneChanges(); }));
    }

    // While a send waits for a slow server, changes keep coming and each starts the send
    // timer anew: one send waits behind the running one, not one per change, and it still
    // sends every change.
    void sendsDoNotPileUpBehindASlowOne()
    {
        EngineSetup setup;
        // Fetched at start, then not again while the test runs.
        SyncEngine::Configuration configuration;
        // This second engine leaves scheduling.automatic as constructed, and the wait below
        // requires it to fetch on its own at start.
        configuration.database = setup.container->privateCloudDatabase();
        configuration.delegate = &setup.delegate;
        configuration.container = setup.container;
        configuration.scheduling.sendDelay = std::chrono::milliseconds(5);
        configuration.scheduling.fetchInterval = std::chrono::hours(1);
        setup.engine = std::make_unique<SyncEngine>(std::move(configuration));
        QVERIFY(waitUntil([&] { return setup.engine->hasFetchedSuccessfully(); }));
        // At 300 ms per request, a send is still waiting on the server while the 15 changes arrive
        // 20 ms apart, over about 300 ms.
        setup.server->setLatency(std::chrono::milliseconds(300));
        setup.delegate.events.clear();
        QTimer changes;
        int made = 0;
        // Each tick adds one new save, n0 to n14, and the timer stops after the fifteenth.
        QObject::connect(&changes, &QTimer::timeout, [&] {
            setup.engine->state().add({save(QStringLiteral("n%1").arg(made++))});
            if (made == 15)
                changes.stop();
        });
        changes.start(20);
        QVERIFY(waitUntil([&] { return made == 15; }));
        // Ten seconds leave room for several sends at 300 ms each.
        QVERIFY(waitUntil([&] { return !setup.engine->state().hasPendingRecordZoneChanges(); }, 10000));
        // Sends still waiting would find nothing left and end at once.
        QTest::qWait(200);
        for (int i = 0; i < made; ++i)
            QVERIFY(setup.server->record(account, noteID(QStringLiteral("n%1").arg(i))).has_value());
        // The send under way when the changes began and the one waiting behind it; a third
        // when a change came just as that one started.
        const qsizetype sends = setup.delegate.eventsOf<WillSendChangesEvent>().size();
        QVERIFY2(sends <= 3, qPrintable(QStringLiteral("%1 sends").arg(sends)));
        setup.server->setLatency(std::chrono::milliseconds(0));
    }

    void changeAddedWhileSendingStaysPending()
    {
        EngineSetup setup;
        hourlet::test::waitFor(setup.engine->fetchChanges());
        setup.server->setLatency(std::chrono::milliseconds(30));
        setup.engine->state().add({save(QStringLiteral("a"))});
        // The second add of a comes 10 ms into the 30 ms send, after the first add was already
        // taken into a batch.
        QTimer::singleShot(10, [&] { setup.engine->state().add({save(QStringLiteral("a"))}); });
        setup.delegate.events.clear();
        // The send keeps asking for batches while changes remain, so the later change goes out
        // within the same call.
        hourlet::test::waitFor(setup.engine->sendChanges());
        // The change made during the first send went out in a second batch of the same send.
        const auto sent = setup.delegate.eventsOf<SentRecordZoneChangesEvent>();
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(0).savedRecords.size(), 1);
        // The second batch may save a or report its save as failed; the test asks only that the
        // change was sent once.
        QCOMPARE(sent.at(1).savedRecords.size() + sent.at(1).failedRecordSaves.size(), 1);
    }

    void fetchPagesAndTokens()
    {
        EngineSetup setup;
        setup.server->setFetchPageSize(2);
        for (int i = 0; i < 5; ++i)
            setup.server->putRecord(account, noteRecord(QStringLiteral("n%1").arg(i)));
        setup.server->removeRecord(account, noteID(QStringLiteral("n0")));
        setup.delegate.events.clear();
        hourlet::test::waitFor(setup.engine->fetchChanges());
        const auto fetched = setup.delegate.eventsOf<FetchedRecordZoneChangesEvent>();
        QCOMPARE(fetched.size(), 3);
        qsizetype modifications = 0;
        for (const auto& event : fetched)
            modifications += event.modifications.size();
        // n0 was removed before the first fetch, so only the four live records are delivered, as
        // in a fetch from scratch on the server.
        QCOMPARE(modifications, 4);
        QCOMPARE(setup.delegate.eventsOf<FetchedDatabaseChangesEvent>().size(), 1);
        const auto isDidFetch = [](const SyncEngineEvent& event) { return std::holds_alternative<DidFetchChangesEvent>(event); };
        // However many pages arrive, a fetch brings one database-level event and one
        // DidFetchChangesEvent.
        QCOMPARE(std::count_if(setup.delegate.events.cbegin(), setup.delegate.events.cend(), isDidFetch), 1);
        // The record pages are not the last event delivered; other events of the fetch follow
        // them.
        QVERIFY(!std::holds_alternative<FetchedRecordZoneChangesEvent>(setup.delegate.events.last()));

        // Only what changed since comes next time, deletions with their type.
        setup.delegate.events.clear();
        setup.server->putRecord(account, noteRecord(QStringLiteral("n1"), QStringLiteral("changed")));
        setup.server->removeRecord(account, noteID(QStringLiteral("n2")));
        // The engine resumes from its stored token, so a single page carries just the change to n1
        // and the removal of n2.
        hourlet::test::waitFor(setup.engine->fetchChanges());
        const auto next = setup.delegate.eventsOf<FetchedRecordZoneChangesEvent>();
        QCOMPARE(next.size(), 1);
        QCOMPARE(next.first().modifications.size(), 1);
        QCOMPARE(next.first().modifications.first().value(QStringLiteral("text")), std::optional<RecordValue>(QStringLiteral("changed")));
        QCOMPARE(next.first().deletions.size(), 1);
        QCOMPARE(next.first().deletions.first().recordType, QStringLiteral("Note"));
    }

    void zoneDeletedAndRecreatedOnServer()
    {
        EngineSetup setup;
        setup.server->putRecord(account, noteRecord(QStringLiteral("n1")));
        hourlet::test::waitFor(setup.engine->fetchChanges());
        setup.server->deleteZone(account, notes);
        setup.delegate.events.clear();
        // The next fetch reports the zone among the database deletions, and the engine stops
        // counting it as known.
        hourlet::test::waitFor(setup.engine->fetchChanges());
        const auto databaseChanges = setup.delegate.eventsOf<FetchedDatabaseChangesEvent>();
        QCOMPARE(databaseChanges.size(), 1);
        QCOMPARE(databaseChanges.first().deletions, QList{notes});
        QVERIFY(setup.engine->state().knownZoneIDs().isEmpty());

        // A record is put in the zone's place, and the next fetch delivers it even though the
        // engine had dropped the zone.
        setup.server->putRecord(account, noteRecord(QStringLiteral("n2")));
        setup.delegate.events.clear();
        hourlet::test::waitFor(setup.engine->fetchChanges());
        QCOMPARE(setup.delegate.eventsOf<FetchedRecordZoneChangesEvent>().first().modifications.size(), 1);
    }

    void automaticSendAndPeriodicFetch()
    {
        EngineSetup setup(std::nullopt, true);
        setup.engine->state().add({save(QStringLiteral("mine"))});
        // The save goes out through the send timer alone; the test never calls sendChanges.
        QVERIFY(waitUntil([&] { return setup.server->record(account, noteID(QStringLiteral("mine"))).has_value(); }));
        setup.server->putRecord(account, noteRecord(QStringLiteral("theirs")));
        // The record put directly on the server arrives only through the periodic fetch, every 20
        // ms here.
        QVERIFY(waitUntil([&] {
            for (const auto& event : setup.delegate.eventsOf<FetchedRecordZoneChangesEvent>()) {
                for (const Record& record : event.modifications) {
                    if (record.recordID() == noteID(QStringLiteral("theirs")))
                        return true;
                }
            }
            return false;
        }));
        // Events from timer-driven work must also arrive on the main thread, one at a time.
        QVERIFY(!setup.delegate.deliveredBadly);
    }

    void engineDroppedByItsDelegate()
    {
        auto setup = std::make_unique<EngineSetup>();
        setup->engine->state().add({save(QStringLiteral("a"))});
        // The delegate destroys the engine from inside its own event delivery, and the awaited
        // send must still complete.
        setup->delegate.onEvent = [&setup](const SyncEngineEvent& event) {
            if (std::holds_alternative<SentRecordZoneChangesEvent>(event))
                setup->engine.reset();
        };
        hourlet::test::waitFor(setup->engine->sendChanges());
        QVERIFY(!setup->engine);
        // Lets any work the engine left queued run after its destruction, so a failure there would
        // show in this test.
        settle();
    }
};

QTEST_GUILESS_MAIN(TestSyncEngine)
#include "tst_syncengine.moc"
