/*
 * Tests how the app state starts cloud sync, backs off retries after failed starts, drops engines
 * that are stale or released, and keeps demo mode away from the account. Each test builds a
 * SyncFixture, and the sandbox is reset before it. Retries wait on virtual time, so advancing the
 * clock fires exactly the sleeps that have come due. The fake cloud container counts account
 * checks and can hold, fail or switch an account. Results are read back from the state's error,
 * retry attempt, retry task, start token and engine.
 */
#include "AppStateSandbox.h"
#include "TestSupport.h"

#include "state/SyncError.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualTime.h"

#include "platform/cloud/CloudAccountFile.h"
#include "platform/cloud/WebDavContainer.h"
#include "store/ScheduleStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace hourlet;
using namespace hourlet::state;
using hourlet::platform::cloud::AccountStatus;
using hourlet::test::AppStateSandbox;

namespace {

// Fixed start moment for virtual time; the launch test expects the schedule date "2025-03-20" to
// come from it.
const QDateTime tenOClock(QDate(2025, 3, 20), QTime(10, 0));

// True only when the current error is a SyncError of the given case; a null error or an error of
// another type gives false.
bool showsSyncError(const AppState& state, SyncError::Case errorCase)
{
    const auto* error = dynamic_cast<const SyncError*>(state.error().get());
    return error && error->errorCase() == errorCase;
}

// Virtual time, the fake cloud and a state on the real schedule database with sync still off.
struct SyncFixture {
    // Retries sleep on this clock: pendingSleeps lists their delays in seconds, and advance fires
    // the ones that come due.
    platform::VirtualTime time{tenOClock};
    test::FakeCloud cloud;
    test::FakeFolderChooser chooser;
    // Declared after time, cloud and chooser, so those exist when the state is built and are
    // destroyed after it.
    std::unique_ptr<AppState> state = test::makeAppState(chooser);
    std::shared_ptr<test::FakeTaskProvider> provider = std::make_shared<test::FakeTaskProvider>();

    // With openStore false the state gets no task provider and is not initialized, so it has no
    // schedule store yet. The status is set before initialize, so a launch with sync already on
    // sees it.
    explicit SyncFixture(bool openStore = true, AccountStatus status = AccountStatus::available)
    {
        cloud.container->status = status;
        if (!openStore)
            return;
        state->setTaskProvider(provider);
        test::waitFor(state->initialize());
    }
    test::FakeCloudContainer& container() { return *cloud.container; }
};

} // namespace

class TestAppSync : public QObject {
    Q_OBJECT

private slots:
    // The sandbox is entered once for the whole run.
    void initTestCase() { AppStateSandbox::enter(); }
    // Each test starts from a reset sandbox, so settings and databases from earlier tests are
    // gone.
    void init() { AppStateSandbox::reset(); }

    // Trace: the first start fails and sleeps 5 s (attempt 1). After 5 s the second check fails
    // and sleeps 10 s. After 10 more the third check fails and sleeps 20 s (attempt 3). With the
    // account back, 19 s fire nothing, and the 20th second makes the fourth check succeed.
    void failedStartsAreRetriedAfterFiveTenAndTwentySeconds()
    {
        SyncFixture f;
        f.container().status = AccountStatus::noAccount;
        f.state->setICloudSyncEnabled(true);
        QVERIFY(showsSyncError(*f.state, SyncError::iCloudUnavailable));
        QCOMPARE(f.time.pendingSleeps(), QList<double>{5});
        QCOMPARE(f.state->syncRetryAttempt(), 1);

        f.time.advance(5);
        QCOMPARE(f.container().checks, 2);
        QCOMPARE(f.time.pendingSleeps(), QList<double>{10});
        f.time.advance(10);
        QCOMPARE(f.container().checks, 3);
        QCOMPARE(f.time.pendingSleeps(), QList<double>{20});
        QCOMPARE(f.state->syncRetryAttempt(), 3);

        f.container().status = AccountStatus::available;
        f.time.advance(19);
        QCOMPARE(f.container().checks, 3);
        f.time.advance(1);
        // The engine appears asynchronously after the check succeeds, hence the polling wait.
        QTRY_VERIFY(f.state->syncEngine());
        QCOMPARE(f.state->syncEngine()->store(), f.state->scheduleStore());
        QVERIFY(!f.state->error());
        QCOMPARE(f.state->syncRetryAttempt(), 0);
        QVERIFY(!f.state->syncRetryTask());
        QVERIFY(f.time.pendingSleeps().isEmpty());
    }

    // A restricted account fails like a missing one. Delays double from 5 s up to 160 s. The next
    // would be 320 s, which is capped at 300 s and then stays there.
    void retryDelaysDoubleUpToFiveMinutes()
    {
        SyncFixture f;
        f.container().status = AccountStatus::restricted;
        f.state->setICloudSyncEnabled(true);
        QList<double> delays;
        // Each round expects exactly one pending sleep, and advancing by it fires the next failing
        // attempt.
        for (int i = 0; i < 9; ++i) {
            const QList<double> pending = f.time.pendingSleeps();
            QCOMPARE(pending.size(), 1);
            delays.append(pending.first());
            f.time.advance(pending.first());
        }
        QCOMPARE(delays, (QList<double>{5, 10, 20, 40, 80, 160, 300, 300, 300}));
    }

    // Switching off drops the retry task, resets the attempt count, replaces the start token and
    // clears the saved setting. Advancing 600 s then makes no further check beyond the first.
    void switchingSyncOffCancelsThePendingRetry()
    {
        SyncFixture f;
        f.container().status = AccountStatus::noAccount;
        f.state->setICloudSyncEnabled(true);
        QVERIFY(f.state->syncRetryTask());
        // Kept so the test can show that a start begun under the old token has become stale.
        const QUuid token = f.state->syncStartToken();
        f.state->setICloudSyncEnabled(false);
        QVERIFY(!f.state->syncRetryTask());
        QCOMPARE(f.state->syncRetryAttempt(), 0);
        QVERIFY(f.state->syncStartToken() != token);
        QVERIFY(f.time.pendingSleeps().isEmpty());
        f.time.advance(600);
        QCOMPARE(f.container().checks, 1);
        QVERIFY(!platform::UserDefaults::standard().boolForKey("iCloudSyncEnabled"));
    }

    // Extra scheduleSyncRetry calls and another failing start leave the same retry task, a single
    // sleep and the attempt count still at 1.
    void atMostOneRetryIsPending()
    {
        SyncFixture f;
        f.container().status = AccountStatus::noAccount;
        f.state->setICloudSyncEnabled(true);
        const auto retry = f.state->syncRetryTask();
        f.state->scheduleSyncRetry();
        f.state->scheduleSyncRetry();
        test::waitFor(f.state->startSync()); // fails again while the retry waits
        QCOMPARE(f.state->syncRetryTask(), retry);
        QCOMPARE(f.time.pendingSleeps().size(), 1);
        QCOMPARE(f.state->syncRetryAttempt(), 1);
    }

    // Switching the fake container's account makes the running engine report the change. The state
    // drops the engine, shows accountChanged and schedules the 5 s retry, which then starts a
    // fresh engine.
    void anAccountChangeDropsTheEngineShowsTheErrorAndRetries()
    {
        SyncFixture f;
        f.state->setICloudSyncEnabled(true);
        QTRY_VERIFY(f.state->syncEngine());
        f.container().switchAccount(QStringLiteral("someone else"));
        QTRY_VERIFY(!f.state->syncEngine());
        QVERIFY(showsSyncError(*f.state, SyncError::accountChanged));
        QCOMPARE(f.time.pendingSleeps(), QList<double>{5});

        f.time.advance(5);
        QTRY_VERIFY(f.state->syncEngine());
        QVERIFY(!f.state->error());
    }

    // Each row gives a cloud error code and a piece of text that the state's error description
    // must contain.
    void aSyncFailureOnlyTheUserCanMendIsShownOnce_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("shown");
        QTest::newRow("credentials refused") << int(platform::cloud::CloudError::Code::notAuthenticated)
                                             << QStringLiteral("refused the account's user name or password");
        QTest::newRow("certificate not trusted") << int(platform::cloud::CloudError::Code::serverCertificateUntrusted)
                                                 << QStringLiteral("cacert=");
        QTest::newRow("certificate file cannot be read") << int(platform::cloud::CloudError::Code::certificateFileUnusable)
                                                        << QStringLiteral("Correct the cacert= line");
        QTest::newRow("address names no folder") << int(platform::cloud::CloudError::Code::accountFolderNotFound)
                                                 << QStringLiteral("url=");
    }

    // A failure only the user can mend surfaces once as the state's error, and the change
    // stays queued; the sync settings go on saying it after the alert is gone, until a sync
    // goes through.
    void aSyncFailureOnlyTheUserCanMendIsShownOnce()
    {
        // The code travels as an int column and is turned back with CloudError::Code(code) inside
        // the injector.
        QFETCH(int, code);
        QFETCH(QString, shown);
        SyncFixture f;
        // The engine's own timers run in real time: the change goes out, and the refused
        // requests are tried again, within a fraction of a second.
        platform::cloud::SyncScheduling fast;
        // Short delays, because the engine's timers use real time, not the virtual clock.
        fast.sendDelay = std::chrono::milliseconds(10);
        fast.retryDelay = std::chrono::milliseconds(20);
        fast.maximumRetryDelay = std::chrono::milliseconds(200);
        f.state->setSyncScheduling(fast);
        f.state->setICloudSyncEnabled(true);
        QTRY_VERIFY(f.state->syncEngine());
        // Failures are injected only after a first successful fetch, so the engine is fully
        // running when they begin.
        QTRY_VERIFY(f.state->syncEngine()->syncEngine().hasFetchedSuccessfully());
        // Until mended, the server refuses every request, as it does for these reasons: a fetch
        // that went through in between would rightly bring the alert back at the next refusal.
        int refusals = 0;
        bool mended = false;
        // While not mended, every request is refused, but only sends (modifyRecords) are counted,
        // so refusals tracks attempts to upload the queued change.
        f.container().server()->setFailureInjector(
            [&refusals, &mended, code](platform::cloud::SimulatedCloudServer::Request request, const QString&)
                -> std::optional<platform::cloud::SimulatedCloudServer::InjectedFailure> {
                if (mended)
                    return std::nullopt;
                if (request == platform::cloud::SimulatedCloudServer::Request::modifyRecords)
                    ++refusals;
                return platform::cloud::SimulatedCloudServer::InjectedFailure{
                    platform::cloud::CloudError(platform::cloud::CloudError::Code(code), QStringLiteral("refused"))};
            });
        // Counts errorChanged emissions, to prove the alert is raised only once.
        QSignalSpy errors(f.state.get(), &AppState::errorChanged);
        // Adding a block queues a change that the engine tries to send after sendDelay.
        f.state->scheduleStore()->addTimeBlock(QStringLiteral("task"), f.state->selectedDate(), 600, 30);
        QTRY_VERIFY_WITH_TIMEOUT(refusals >= 1, 10000);
        QTRY_VERIFY(f.state->error());
        QVERIFY2(f.state->error()->description().contains(shown), qPrintable(f.state->error()->description()));
        QCOMPARE(f.state->syncProblem(), f.state->error()->description());
        // Clearing the error emits one more change, so after further refusals the count must be
        // exactly shownCount + 1: no refusal raised the alert again.
        const qsizetype shownCount = errors.count();
        f.state->setError({});
        // The send is refused again on every retry; the alert stays gone.
        const int refusedBefore = refusals;
        f.time.advance(60);
        // At least two more refused sends, so the retries really ran while the alert stayed
        // cleared.
        QTRY_VERIFY_WITH_TIMEOUT(refusals >= refusedBefore + 2, 10000);
        QVERIFY(!f.state->error());
        QCOMPARE(errors.count(), shownCount + 1);
        // syncProblem keeps the text after the alert is cleared.
        QVERIFY(f.state->syncProblem().contains(shown));

        // From now on the injector lets every request through, so the next send succeeds and
        // syncProblem empties.
        mended = true;
        f.time.advance(600);
        QTRY_VERIFY_WITH_TIMEOUT(f.state->syncProblem().isEmpty(), 10000);
        QVERIFY(!f.state->error());
    }

    // Unless a test says otherwise, the engine the state starts sends two seconds after a
    // change, fetches every minute, and retries after five seconds, doubling up to five minutes.
    void startedEngineKeepsTheProgramsSchedule()
    {
        SyncFixture f;
        f.state->setICloudSyncEnabled(true);
        QTRY_VERIFY(f.state->syncEngine());
        // The scheduling is read from the inner engine that the started wrapper holds.
        const platform::cloud::SyncScheduling& scheduling = f.state->syncEngine()->syncEngine().scheduling();
        QVERIFY(scheduling.automatic);
        QCOMPARE(scheduling.sendDelay, std::chrono::milliseconds(2000));
        QCOMPARE(scheduling.fetchInterval, std::chrono::milliseconds(60000));
        QCOMPARE(scheduling.retryDelay, std::chrono::milliseconds(5000));
        QCOMPARE(scheduling.maximumRetryDelay, std::chrono::milliseconds(300000));
    }

    // A non-sync error set before the start survives the successful start; only SyncError values
    // are cleared by it.
    void aSuccessfulStartClearsOnlySyncErrors()
    {
        SyncFixture f;
        f.state->setError(std::make_shared<Error>(QStringLiteral("The disk is full.")));
        f.state->setICloudSyncEnabled(true);
        QTRY_VERIFY(f.state->syncEngine());
        QCOMPARE(f.state->error()->description(), QStringLiteral("The disk is full."));
    }

    // The held container keeps each check pending, so both starts reach it (checks 2). After
    // release, syncEngineChanged fires once: the earlier start's token is stale and it makes no
    // engine.
    void onlyTheLatestOfTwoStartsWithinTheAccountCheckMakesAnEngine()
    {
        SyncFixture f;
        f.container().held = true;
        QSignalSpy engines(f.state.get(), &AppState::syncEngineChanged);
        f.state->setICloudSyncEnabled(true);
        f.state->setICloudSyncEnabled(true);
        QCOMPARE(f.container().checks, 2);
        f.container().release();
        QTRY_VERIFY(f.state->syncEngine());
        // Gives a second engine time to appear before counting.
        QTest::qWait(20);
        QCOMPARE(engines.count(), 1);
    }

    // Sync is switched off while the check is held; after release the stale start leaves no
    // engine, no error and no retry.
    void switchingOffDuringTheAccountCheckLeavesNoEngineAndNoError()
    {
        SyncFixture f;
        f.container().held = true;
        f.state->setICloudSyncEnabled(true);
        f.state->setICloudSyncEnabled(false);
        f.container().release();
        QTest::qWait(20);
        QVERIFY(!f.state->syncEngine());
        QVERIFY(!f.state->error());
        QVERIFY(f.time.pendingSleeps().isEmpty());
    }

    // failCheck makes the check itself fail. The failure is shown even though sync was switched
    // off, but no retry is scheduled.
    void aFailedAccountCheckIsShownEvenAfterSwitchingOffButNotRetried()
    {
        SyncFixture f;
        f.container().held = true;
        f.container().failCheck = true;
        f.state->setICloudSyncEnabled(true);
        f.state->setICloudSyncEnabled(false);
        f.container().release();
        QTRY_VERIFY(f.state->error());
        QCOMPARE(f.state->error()->description(), QStringLiteral("The account server could not be reached."));
        QVERIFY(f.time.pendingSleeps().isEmpty());
    }

    // Without a hold, the fake check completes within the call, so the error and the 5 s retry can
    // be checked at once.
    void aFailedAccountCheckIsRetried()
    {
        SyncFixture f;
        f.container().failCheck = true;
        f.state->setICloudSyncEnabled(true);
        QCOMPARE(f.state->error()->description(), QStringLiteral("The account server could not be reached."));
        QCOMPARE(f.time.pendingSleeps(), QList<double>{5});
    }

    // Without a schedule store, enabling sync makes no account check and schedules no retry.
    void switchingSyncOnWithoutAStoreStartsNothing()
    {
        SyncFixture f(false);
        f.state->setICloudSyncEnabled(true);
        QCOMPARE(f.container().checks, 0);
        QVERIFY(!f.state->syncRetryTask());
        QVERIFY(f.time.pendingSleeps().isEmpty());
    }

    // Both settings are written before the fixture initializes, so start-up reads them. A failed
    // sync start must not stop the day from loading: the date, the carry-forward date and
    // day-change following all still apply.
    void launchWithSyncOnAndNoAccountStillLoadsTheDay()
    {
        platform::UserDefaults::standard().setBool(true, "iCloudSyncEnabled");
        platform::UserDefaults::standard().setBool(false, "clearAtMidnight");
        SyncFixture f(true, AccountStatus::noAccount);
        QVERIFY(showsSyncError(*f.state, SyncError::iCloudUnavailable));
        QCOMPARE(f.time.pendingSleeps(), QList<double>{5});
        QCOMPARE(f.state->scheduleStore()->currentDateString(), QStringLiteral("2025-03-20"));
        QCOMPARE(platform::UserDefaults::standard().stringForKey("lastCarryForwardDate"), "2025-03-20");
        QVERIFY(test::followsDayChange(*f.state));
    }

    // Entering demo mode cancels the waiting retry and leaves no engine. The 1 check is the one
    // from the first failed start.
    void enteringDemoModeStopsSync()
    {
        SyncFixture f;
        f.container().status = AccountStatus::noAccount;
        f.state->setICloudSyncEnabled(true);
        QVERIFY(f.state->syncRetryTask());
        test::waitFor(f.state->enterDemoMode());
        QVERIFY(!f.state->syncRetryTask());
        QVERIFY(!f.state->syncEngine());
        QVERIFY(f.time.pendingSleeps().isEmpty());
        QCOMPARE(f.container().checks, 1);
    }

    // Demo blocks never reach the account: no start, retry or account handling acts in demo
    // mode, also when asked for directly.
    void syncIsNeverStartedInDemoMode()
    {
        SyncFixture f(false);
        test::waitFor(f.state->enterDemoMode());
        // Demo mode fills the schedule with its own 4 blocks.
        QCOMPARE(f.state->scheduleStore()->standaloneBlocks().size(), 4);
        f.state->setICloudSyncEnabled(true);
        test::waitFor(f.state->startSync());
        f.state->scheduleSyncRetry();
        // Called directly, as an engine report would call it.
        f.state->handleAccountChanged();
        f.time.advance(600);
        QTest::qWait(20);
        QCOMPARE(f.container().checks, 0);
        QVERIFY(!f.state->syncEngine());
        QVERIFY(!f.state->syncRetryTask());
        QVERIFY(!f.state->error());
        // No sync-change callback on the store, so demo edits queue nothing for upload.
        QVERIFY(!f.state->scheduleStore()->onSyncChange());
        QCOMPARE(f.container().serverRecordCount(QStringLiteral("tester")), 0);
    }

    // An engine dropped on entering demo mode may still report the account switch it was
    // finishing; that report must not drop anything, show anything or start a retry that would
    // bind an engine to the demo schedule.
    void anAccountChangeFromAReleasedEngineIsIgnored()
    {
        SyncFixture f;
        f.state->setICloudSyncEnabled(true);
        QTRY_VERIFY(f.state->syncEngine());
        // The shared pointer keeps the engine alive after the state lets it go.
        const auto released = f.state->syncEngine(); // kept alive, as a report in flight would
        test::waitFor(f.state->enterDemoMode());
        QVERIFY(!f.state->syncEngine());
        bool reported = false;
        // The state's own callback is wrapped so the test knows the report arrived while still
        // passing it on.
        const auto callback = released->onAccountChanged();
        released->setOnAccountChanged([&reported, callback] {
            reported = true;
            callback();
        });

        f.container().switchAccount(QStringLiteral("someone else"));
        QTRY_VERIFY(reported);
        QVERIFY(!f.state->error());
        QVERIFY(f.time.pendingSleeps().isEmpty());
        f.time.advance(600);
        QTest::qWait(20);
        QVERIFY(!f.state->syncEngine());
        QVERIFY(!f.state->scheduleStore()->onSyncChange());
        // Only the start before demo mode checked the account, and nothing reached the other
        // account's server.
        QCOMPARE(f.container().checks, 1);
        QCOMPARE(f.container().serverRecordCount(QStringLiteral("someone else")), 0);
    }

    // A server that takes the connection and never answers does not keep the day empty: the
    // account check is local, and the zone is created while the day is already shown.
    void aServerThatNeverAnswersDoesNotHoldUpTheDay()
    {
        // Accepts connections but never answers them.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        const QString accountFile = platform::cloud::CloudAccountFile::defaultPath();
        // The account file must lie in the sandbox home, never in the real one.
        QVERIFY(accountFile.startsWith(AppStateSandbox::home()));
        QDir().mkpath(QFileInfo(accountFile).absolutePath());
        QFile file(accountFile);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The url points at the silent server's port on the local host.
        file.write(QStringLiteral("url=http://127.0.0.1:%1/dav/\nuser=me\n").arg(silent.serverPort()).toUtf8());
        file.close();
        // For this scope, states get a WebDAV container that reads the account file just written.
        platform::cloud::ScopedCloudContainerFactory account(
            platform::cloud::WebDavContainer::factory(accountFile, std::make_shared<test::NoSecretService>()));
        platform::UserDefaults::standard().setBool(true, "iCloudSyncEnabled");
        const QDateTime now = QDateTime::currentDateTime();
        {
            // Closed at the end of this scope, before the state opens the same schedule, with one
            // block already saved.
            store::ScheduleStore earlier(false);
            earlier.addStandaloneBlock("Planned yesterday", now, 600, 30, 0);
        }

        test::FakeFolderChooser chooser;
        auto state = test::makeAppState(chooser);
        state->setTaskProvider(std::make_shared<test::FakeTaskProvider>());
        QElapsedTimer clock;
        clock.start();
        // Far below the request's idle timeout, and loose enough for a sanitized build on a busy
        // machine: a start that waited for the server would take tens of seconds.
        test::waitFor(state->initialize(), 5000);
        // Start-up had to finish well within 5000 ms of the monotonic clock.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        // The saved block is shown, so the day loaded without waiting for the server.
        QCOMPARE(state->scheduleStore()->standaloneBlocks().size(), 1);
        QVERIFY(!state->error());
        QTRY_VERIFY(silent.hasPendingConnections()); // the engine did go to the server

        // Hanging up ends the waiting requests, so nothing of this test outlives it.
        state.reset();
        while (silent.hasPendingConnections())
            delete silent.nextPendingConnection();
        silent.close();
        QTest::qWait(200);
    }

    void leavingDemoModeStartsSyncOnTheRealSchedule()
    {
        AppStateSandbox::saveThingsFolder(AppStateSandbox::makeThingsFolder("saved", {"Write report"}));
        platform::UserDefaults::standard().setBool(true, "iCloudSyncEnabled");
        SyncFixture f(false);
        test::waitFor(f.state->enterDemoMode());
        // In demo mode the saved sync setting starts no check.
        QVERIFY(!f.state->syncEngine());
        QCOMPARE(f.container().checks, 0);

        // Leaving demo mode starts sync against the reopened real schedule database in the
        // sandbox.
        test::waitFor(f.state->exitDemoMode());
        QTRY_VERIFY(f.state->syncEngine());
        QCOMPARE(f.state->syncEngine()->store(), f.state->scheduleStore());
        QCOMPARE(f.state->scheduleStore()->dbPool().path(), AppStateSandbox::scheduleDatabasePath());
    }

    // Two moments when the state can be released while a start or a retry is still outstanding.
    void aReleasedStateStartsNothingMore_data()
    {
        QTest::addColumn<bool>("duringStartUp");
        QTest::newRow("released during the start-up account check") << true;
        QTest::newRow("released while a retry waits") << false;
    }

    void aReleasedStateStartsNothingMore()
    {
        QFETCH(bool, duringStartUp);
        SyncFixture f(false, AccountStatus::noAccount);
        f.state->setTaskProvider(f.provider);
        if (duringStartUp) {
            // With no store yet, this only records the setting, and initialize makes the first
            // start. The hold is set before initialize, so that check stays pending.
            f.state->setICloudSyncEnabled(true); // no store yet: the start-up makes the first start
            f.container().held = true;
            // The returned task is never awaited; the state is destroyed while it still waits on
            // the check.
            auto starting = f.state->initialize(); // runs on; the state goes while it waits
        } else {
            test::waitFor(f.state->initialize());
            f.state->setICloudSyncEnabled(true);
            QCOMPARE(f.time.pendingSleeps().size(), 1);
        }
        // One check in either branch; releasing the container and advancing 600 s after the reset
        // must add none and leave no sleep.
        QCOMPARE(f.container().checks, 1);
        f.state.reset();
        f.container().release();
        f.time.advance(600);
        QCOMPARE(f.container().checks, 1);
        QVERIFY(f.time.pendingSleeps().isEmpty());
    }

    // Loading the schedule replaces the store, and the old engine must not stay bound to it: a new
    // engine is made for the new store.
    void aNewScheduleStoreGetsAnEngineOfItsOwn()
    {
        SyncFixture f;
        f.state->setICloudSyncEnabled(true);
        QTRY_VERIFY(f.state->syncEngine());
        const auto firstEngine = f.state->syncEngine();
        test::waitFor(f.state->loadSchedule());
        QTRY_VERIFY(f.state->syncEngine());
        QVERIFY(f.state->syncEngine() != firstEngine);
        QCOMPARE(f.state->syncEngine()->store(), f.state->scheduleStore());
    }
};

QTEST_MAIN(TestAppSync)
#include "tst_appsync.moc"
