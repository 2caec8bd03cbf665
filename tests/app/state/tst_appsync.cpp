/*
 * Tests how the application state starts cloud sync: each test builds a SyncFixture, switches the
 * iCloud sync setting and watches the engine, the shown error and the retries. The fake cloud
 * container sets the account status, counts account checks, can fail them and can hold them until
 * released. Retries wait on the virtual clock, so a test reads the pending sleeps to learn the
 * next delay and advances the clock to fire it. The sandbox is entered once and reset before each
 * test.
 */
#include "AppStateSandbox.h"
#include "TestSupport.h"

#include "app/state/SyncError.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualTime.h"

#include <QSignalSpy>
#include <QTest>

using namespace hourlet;
using namespace hourlet::app;
using hourlet::platform::cloud::AccountStatus;
using hourlet::test::AppStateSandbox;

namespace {

// The fixed start of the virtual clock; the launch test expects its day back as the store's
// current day and as the saved carry-forward day.
const QDateTime tenOClock(QDate(2025, 3, 20), QTime(10, 0));

// True only when the current error is a SyncError of the given case; no error, or an error of
// another type, gives false.
bool showsSyncError(const AppState& state, SyncError::Case errorCase)
{
    const auto* error = dynamic_cast<const SyncError*>(state.error().get());
    return error && error->errorCase() == errorCase;
}

// Virtual time, the fake cloud and a state on the real schedule database with sync still off.
struct SyncFixture {
    // Declared before state, so the clock and the fakes are built before the state and destroyed
    // after it.
    platform::VirtualTime time{tenOClock};
    test::FakeCloud cloud;
    test::FakeFolderChooser chooser;
    std::unique_ptr<AppState> state = test::makeAppState(chooser);
    std::shared_ptr<test::FakeTaskProvider> provider = std::make_shared<test::FakeTaskProvider>();

    // The status is set before initialize, so a start made during start-up sees it. With openStore
    // false, the state gets no task provider and is not initialized, so it has no schedule store.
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
    void initTestCase() { AppStateSandbox::enter(); }
    void init() { AppStateSandbox::reset(); }

    // With no account the first start fails at once, so the error, one 5 s sleep and attempt 1 are
    // already there when the setter returns. Each advance fires the pending sleep, and checks
    // counts the account checks made so far.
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

        // The account comes back while the 20 s sleep waits. After 19 s nothing has run; the last
        // second brings the fourth check, an engine on the schedule store and a cleared retry
        // state.
        f.container().status = AccountStatus::available;
        f.time.advance(19);
        QCOMPARE(f.container().checks, 3);
        f.time.advance(1);
        QTRY_VERIFY(f.state->syncEngine());
        QCOMPARE(f.state->syncEngine()->store(), f.state->scheduleStore());
        QVERIFY(!f.state->error());
        QCOMPARE(f.state->syncRetryAttempt(), 0);
        QVERIFY(!f.state->syncRetryTask());
        QVERIFY(f.time.pendingSleeps().isEmpty());
    }

    // Each failed retry doubles the delay up to a 300 s cap: 5, 10, 20, 40, 80, 160, then 320 is
    // capped to 300 and stays there.
    void retryDelaysDoubleUpToFiveMinutes()
    {
        SyncFixture f;
        f.container().status = AccountStatus::restricted;
        f.state->setICloudSyncEnabled(true);
        QList<double> delays;
        for (int i = 0; i < 9; ++i) {
            const QList<double> pending = f.time.pendingSleeps();
            QCOMPARE(pending.size(), 1);
            delays.append(pending.first());
            f.time.advance(pending.first());
        }
        QCOMPARE(delays, (QList<double>{5, 10, 20, 40, 80, 160, 300, 300, 300}));
    }

    // Switching off drops the retry and resets the attempt count. It also changes the start token
    // and saves the setting as off. Advancing 600 s shows that no second check happens.
    void switchingSyncOffCancelsThePendingRetry()
    {
        SyncFixture f;
        f.container().status = AccountStatus::noAccount;
        f.state->setICloudSyncEnabled(true);
        QVERIFY(f.state->syncRetryTask());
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

    // Extra retry requests, and another failed start while a retry waits, keep the same task, a
    // single sleep and attempt 1.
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

    // An account switch drops the engine, shows accountChanged and schedules the first 5 s retry;
    // that retry builds an engine for the new account.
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

    // An error that is not a SyncError must survive a successful start.
    void aSuccessfulStartClearsOnlySyncErrors()
    {
        SyncFixture f;
        f.state->setError(std::make_shared<Error>(QStringLiteral("The disk is full.")));
        f.state->setICloudSyncEnabled(true);
        QTRY_VERIFY(f.state->syncEngine());
        QCOMPARE(f.state->error()->description(), QStringLiteral("The disk is full."));
    }

    // held makes the container hold account checks until release, so both starts are in flight
    // together. The 20 ms wait gives a stale start time to emit a second engine change, which must
    // not come.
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
        QTest::qWait(20);
        QCOMPARE(engines.count(), 1);
    }

    // A start whose check finishes after sync was switched off builds nothing, shows nothing and
    // schedules nothing.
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

    // The failed check is still reported after switching off, but no retry is scheduled.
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

    // A check that fails outright is shown at once and gets the first 5 s retry.
    void aFailedAccountCheckIsRetried()
    {
        SyncFixture f;
        f.container().failCheck = true;
        f.state->setICloudSyncEnabled(true);
        QCOMPARE(f.state->error()->description(), QStringLiteral("The account server could not be reached."));
        QCOMPARE(f.time.pendingSleeps(), QList<double>{5});
    }

    // Without a schedule store, switching sync on makes no check and schedules no retry.
    void switchingSyncOnWithoutAStoreStartsNothing()
    {
        SyncFixture f(false);
        f.state->setICloudSyncEnabled(true);
        QCOMPARE(f.container().checks, 0);
        QVERIFY(!f.state->syncRetryTask());
        QVERIFY(f.time.pendingSleeps().isEmpty());
    }

    // Sync is saved on and there is no account. The sync failure must not keep start-up from
    // loading the day, running the carry-forward and installing the day change observer.
    void launchWithSyncOnAndNoAccountStillLoadsTheDay()
    {
        platform::UserDefaults::standard().setBool(true, "iCloudSyncEnabled");
        platform::UserDefaults::standard().setBool(false, "clearAtMidnight");
        SyncFixture f(true, AccountStatus::noAccount);
        QVERIFY(showsSyncError(*f.state, SyncError::iCloudUnavailable));
        QCOMPARE(f.time.pendingSleeps(), QList<double>{5});
        QCOMPARE(f.state->scheduleStore()->currentDateString(), QStringLiteral("2025-03-20"));
        QCOMPARE(platform::UserDefaults::standard().stringForKey("lastCarryForwardDate"), "2025-03-20");
        QVERIFY(f.state->dayChangeObserver());
    }

    // Demo mode cancels the pending retry and makes no further account check.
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

    // Sync is saved on, but the state starts in demo mode without a store, so no check is made.
    // Leaving demo mode opens the real schedule database and starts an engine on it.
    void leavingDemoModeStartsSyncOnTheRealSchedule()
    {
        AppStateSandbox::saveThingsFolder(AppStateSandbox::makeThingsFolder("saved", {"Write report"}));
        platform::UserDefaults::standard().setBool(true, "iCloudSyncEnabled");
        SyncFixture f(false);
        test::waitFor(f.state->enterDemoMode());
        QVERIFY(!f.state->syncEngine());
        QCOMPARE(f.container().checks, 0);

        test::waitFor(f.state->exitDemoMode());
        QTRY_VERIFY(f.state->syncEngine());
        QCOMPARE(f.state->syncEngine()->store(), f.state->scheduleStore());
        QCOMPARE(f.state->scheduleStore()->dbPool().path(), AppStateSandbox::scheduleDatabasePath());
    }

    // Two moments at which the state is destroyed: while its start-up account check is held, and
    // while a failed start's retry sleep waits.
    void aReleasedStateStartsNothingMore_data()
    {
        QTest::addColumn<bool>("duringStartUp");
        QTest::newRow("released during the start-up account check") << true;
        QTest::newRow("released while a retry waits") << false;
    }

    // In both rows exactly one check has been made when the state is destroyed. Releasing the
    // check and advancing 600 s afterwards must make no second check and leave no sleep.
    void aReleasedStateStartsNothingMore()
    {
        QFETCH(bool, duringStartUp);
        SyncFixture f(false, AccountStatus::noAccount);
        f.state->setTaskProvider(f.provider);
        if (duringStartUp) {
            f.state->setICloudSyncEnabled(true); // no store yet: the start-up makes the first start
            f.container().held = true;
            auto starting = f.state->initialize(); // runs on; the state goes while it waits
        } else {
            test::waitFor(f.state->initialize());
            f.state->setICloudSyncEnabled(true);
            QCOMPARE(f.time.pendingSleeps().size(), 1);
        }
        QCOMPARE(f.container().checks, 1);
        f.state.reset();
        f.container().release();
        f.time.advance(600);
        QCOMPARE(f.container().checks, 1);
        QVERIFY(f.time.pendingSleeps().isEmpty());
    }

    // loadSchedule replaces the store, and the old engine must not stay on it: a new engine is
    // bound to the new store.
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

// The moc include is needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestAppSync)
#include "tst_appsync.moc"
