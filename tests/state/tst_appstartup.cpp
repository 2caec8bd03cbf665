/*
 * Qt Test suite for AppState's start-up and database-connection flow. It covers onboarding when no
 * folder is saved, opening a saved Things 3 folder, demo mode (forced by environment, entered
 * twice, left and re-entered, seeded), connecting or changing a folder through a
 * FakeFolderChooser, and how failures reading the day, carrying blocks forward or opening the
 * schedule show up in state->error(). Each test builds its AppState through test::makeAppState;
 * the chooser's calls count shows whether a folder picker was asked, and its answer sets what the
 * picker returns. Asynchronous operations are run to completion with test::waitFor, and
 * test::followsDayChange checks whether day-change watching is active. The sandbox is entered once
 * and reset before every test.
 */
#include "AppStateSandbox.h"
#include "TestSupport.h"

#include "state/OnboardingError.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "platform/db/DatabaseError.h"
#include "store/ScheduleStore.h"
#include "sources/DatabaseAccessManager.h"
#include "sources/MockTaskProvider.h"
#include "sources/Things3Error.h"
#include "sources/Things3Provider.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <SQLiteCpp/Database.h>

using namespace hourlet;
using namespace hourlet::state;
using hourlet::test::AppStateSandbox;
using hourlet::test::FakeFolderChooser;


namespace {

// Counts the store's timed plus standalone blocks, returning -1 when there is no store, so "no
// schedule" is told apart from an empty one.
qsizetype blockCount(const AppState& state)
{
    const auto store = state.scheduleStore();
    return store ? store->timeBlocks().size() + store->standaloneBlocks().size() : -1;
}

// The four titles a fake provider is given so demo seeding can attach blocks to matching tasks.
const QStringList demoTaskTitles{"Implement OAuth flow for Northwind", "Send Q2 budget proposal to leadership",
                                 "Review homepage mockups from designer", "Refactor checkout component"};

} // namespace

class TestAppStartup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { AppStateSandbox::enter(); }
    void init() { AppStateSandbox::reset(); }

    // With nothing saved, start-up completes but only asks for onboarding: no store, no schedule
    // file, and the picker is not opened on its own.
    void firstLaunchWithoutAFolderAsksForOnboarding()
    {
        FakeFolderChooser chooser;
        auto state = test::makeAppState(chooser);
        test::waitFor(state->initialize());
        QVERIFY(state->hasInitialized());
        QVERIFY(state->needsOnboarding());
        QVERIFY(!state->isDemoMode());
        QVERIFY(!state->scheduleStore());
        QVERIFY(!QFileInfo::exists(AppStateSandbox::scheduleDatabasePath()));
        QCOMPARE(chooser.calls, 0);

        // A second start-up while the first has run does nothing.
        QSignalSpy onboarding(state.get(), &AppState::needsOnboardingChanged);
        // Running initialize() again after it has finished must leave the onboarding state
        // untouched, so no needsOnboardingChanged is emitted.
        test::waitFor(state->initialize());
        QCOMPARE(onboarding.count(), 0);
        // Nothing is shown yet, so a new day has nothing to select.
        QVERIFY(!test::followsDayChange(*state));
    }

    // With a remembered folder, start-up builds a Things3Provider on that folder's main.sqlite,
    // reads its single task, creates the schedule file and starts watching day changes, all
    // without asking for a folder.
    void aSavedFolderIsOpenedAtLaunch()
    {
        const QString folder = AppStateSandbox::makeThingsFolder("saved", {"Write report"});
        AppStateSandbox::saveThingsFolder(folder);
        FakeFolderChooser chooser;
        auto state = test::makeAppState(chooser);
        test::waitFor(state->initialize());
        QVERIFY(!state->needsOnboarding());
        QVERIFY(state->scheduleStore());
        QVERIFY(QFileInfo::exists(AppStateSandbox::scheduleDatabasePath()));
        auto things = std::dynamic_pointer_cast<sources::Things3Provider>(state->taskProvider());
        QVERIFY(things);
        QCOMPARE(things->customDatabasePath(), QDir(folder).filePath("main.sqlite"));
        QCOMPARE(things->tasks().size(), 1);
        QCOMPARE(chooser.calls, 0);
        QVERIFY(test::followsDayChange(*state));
    }

    // The day's blocks are known before the first tasks reach the list (as they arrive, or
    // published), so a task with a block today is left out from the first instead of showing
    // and then going.
    void theDayIsReadBeforeTheTasks()
    {
        const QString folder = AppStateSandbox::makeThingsFolder("saved", {"Write report", "Call the bank"});
        AppStateSandbox::saveThingsFolder(folder);
        // The uuid of "Write report" is read straight from TMTask; the database object lives only
        // in this block, so it is closed before AppState opens the file.
        QString planned;
        {
            SQLite::Database things(QDir(folder).filePath("main.sqlite").toStdString());
            SQLite::Statement query(things, "SELECT uuid FROM TMTask WHERE title = 'Write report'");
            QVERIFY(query.executeStep());
            planned = QString::fromStdString(query.getColumn(0).getString());
        }
        // A block for that task is written today, before the AppState exists, so it can only come
        // from what start-up reads.
        store::ScheduleStore(false).addTimeBlock(planned, platform::Clock::now(), 540, 30);

        FakeFolderChooser chooser;
        auto state = test::makeAppState(chooser);
        const auto provider = state->taskProvider();
        QList<bool> scheduledKnown;
        // Each time the provider publishes a non-empty list of arriving or settled tasks, records
        // whether the planned task is already in scheduledTaskIDs at that moment.
        auto record = [&] {
            if (!provider->tasks().isEmpty() || !provider->arrivingTasks().isEmpty())
                scheduledKnown.append(state->scheduledTaskIDs().contains(planned));
        };
        connect(provider.get(), &sources::TaskProvider::arrivingTasksChanged, this, record);
        connect(provider.get(), &sources::TaskProvider::tasksChanged, this, record);
        test::waitFor(state->initialize());
        QCOMPARE(provider->tasks().size(), 2);
        // At least one publication was seen, and at every one the planned task was already known
        // as scheduled.
        QVERIFY(!scheduledKnown.isEmpty());
        QVERIFY(!scheduledKnown.contains(false));
    }

    void demoRequestWinsOverASavedFolder()
    {
        const QString folder = AppStateSandbox::makeThingsFolder("saved", {"Write report"});
        AppStateSandbox::saveThingsFolder(folder);
        // Setting HOURLET_DEMO to 1 makes start-up enter demo mode even though a folder is saved.
        qputenv("HOURLET_DEMO", "1");
        FakeFolderChooser chooser;
        auto state = test::makeAppState(chooser);
        test::waitFor(state->initialize());
        QVERIFY(state->isDemoMode());
        QVERIFY(!state->needsOnboarding());
        QVERIFY(std::dynamic_pointer_cast<sources::MockTaskProvider>(state->taskProvider()));
        QVERIFY(state->calendarProvider()->isDemoMode());
        // Demo mode seeds eight blocks into a separate demo database; the real schedule file is
        // never created.
        QCOMPARE(blockCount(*state), 8);
        QVERIFY(QFileInfo::exists(AppStateSandbox::demoDatabasePath()));
        QVERIFY(!QFileInfo::exists(AppStateSandbox::scheduleDatabasePath()));
        // The saved folder's bookmark still holds the folder path bytes, so demo mode does not
        // clear it.
        QCOMPARE(platform::UserDefaults::standard().dataForKey(sources::DatabaseAccessManager::bookmarkKey),
                 folder.toUtf8());
    }

    // Entering demo mode clears a pending error. A second entry keeps the same store and provider
    // objects and does not seed again, so the count stays at 8.
    void demoModeEnteredTwiceChangesNothingTheSecondTime()
    {
        FakeFolderChooser chooser;
        auto state = test::makeAppState(chooser);
        state->setError(std::make_shared<OnboardingError>(OnboardingError::invalidSelection));
        test::waitFor(state->enterDemoMode());
        QVERIFY(!state->error());
        const auto store = state->scheduleStore();
        const auto provider = state->taskProvider();
        QCOMPARE(blockCount(*state), 8);

        test::waitFor(state->enterDemoMode());
        QCOMPARE(state->scheduleStore(), store);
        QCOMPARE(state->taskProvider(), provider);
        QCOMPARE(blockCount(*state), 8);
    }

    void leavingAndEnteringDemoModeAgainStartsAFreshSchedule()
    {
        FakeFolderChooser chooser;
        auto state = test::makeAppState(chooser);
        // A day three days ahead is selected first, to show that the seed goes on the selected day
        // rather than today.
        const QDateTime otherDay = state->selectedDate().addDays(3);
        test::waitFor(state->selectDate(otherDay));
        test::waitFor(state->enterDemoMode());
        QCOMPARE(blockCount(*state), 8);
        QCOMPARE(state->scheduleStore()->standaloneBlocks().first().date,
                 store::ScheduleStore::dateFormatter().string(otherDay));
        // An extra block is added so the test can prove the next demo session starts without it.
        state->scheduleStore()->addStandaloneBlock("Extra", otherDay, 1000, 30, 1);

        // Leaving demo mode with nothing saved returns to onboarding: no store, calendar events
        // emptied and out of demo, a Things3Provider in place, and the demo database file removed.
        test::waitFor(state->exitDemoMode());
        QVERIFY(!state->isDemoMode());
        QVERIFY(state->needsOnboarding()); // no saved folder
        QVERIFY(!state->scheduleStore());
        QVERIFY(state->calendarProvider()->events().isEmpty());
        QVERIFY(!state->calendarProvider()->isDemoMode());
        QVERIFY(std::dynamic_pointer_cast<sources::Things3Provider>(state->taskProvider()));
        QVERIFY(!QFileInfo::exists(AppStateSandbox::demoDatabasePath()));

        // Re-entering builds a fresh demo schedule: eight blocks again and none titled "Extra".
        test::waitFor(state->enterDemoMode());
        QCOMPARE(blockCount(*state), 8);
        for (const auto& block : state->scheduleStore()->standaloneBlocks())
            QVERIFY(block.title != "Extra");
    }

    // The fourth title has a trailing space, so it does not match the demo task of that name. Its
    // timed block is skipped: 3 timed blocks plus 4 standalone, with the first timed block
    // starting at 570.
    void aDemoTaskMissingFromTheListSkipsItsBlock()
    {
        FakeFolderChooser chooser;
        auto state = test::makeAppState(chooser);
        auto provider = std::make_shared<test::FakeTaskProvider>();
        provider->setTaskTitles(demoTaskTitles.mid(0, 3) + QStringList{"Refactor checkout component "});
        state->setTaskProvider(provider);
        test::waitFor(state->initialize());
        QVERIFY(state->scheduleStore());
        state->seedDemoSchedule();
        QCOMPARE(state->scheduleStore()->standaloneBlocks().size(), 4);
        QCOMPARE(state->scheduleStore()->timeBlocks().size(), 3);
        QCOMPARE(state->scheduleStore()->timeBlocks().first().startTime, 570);

        // A day that already has blocks is not seeded again.
        state->seedDemoSchedule();
        // The day already has 3 + 4 = 7 blocks, so a second seeding adds nothing.
        QCOMPARE(blockCount(*state), 7);
    }

    void connectingAFolder_data()
    {
        QTest::addColumn<QString>("answer"); // "" cancels
        QTest::addColumn<bool>("withDatabase");
        QTest::addColumn<bool>("onboarding");
        QTest::addColumn<QString>("error");
        // Cancelled keeps onboarding with no error. A folder without a database keeps onboarding
        // and reports invalidSelection. A folder holding a database finishes onboarding.
        QTest::newRow("cancelled") << QString() << false << true << QString();
        QTest::newRow("no database") << "empty" << false << true
                                     << OnboardingError::message(OnboardingError::invalidSelection);
        QTest::newRow("granted") << "things" << true << false << QString();
    }

    void connectingAFolder()
    {
        QFETCH(QString, answer);
        QFETCH(bool, withDatabase);
        QFETCH(bool, onboarding);
        QFETCH(QString, error);
        FakeFolderChooser chooser;
        auto state = test::makeAppState(chooser);
        test::waitFor(state->initialize());
        QVERIFY(state->needsOnboarding());
        // A granted answer is a folder built with a Things database; the other answer is a bare
        // folder under the sandbox home. mkpath makes sure the chosen path exists in both cases.
        if (!answer.isEmpty()) {
            chooser.answer = withDatabase ? AppStateSandbox::makeThingsFolder(answer, {"Write report"})
                                          : QDir(AppStateSandbox::home()).filePath(answer);
            QDir().mkpath(*chooser.answer);
        }
        // connectDatabase asks the chooser exactly once in every row, including the cancelled one.
        test::waitFor(state->connectDatabase());
        QCOMPARE(chooser.calls, 1);
        QCOMPARE(state->needsOnboarding(), onboarding);
        // A schedule store exists exactly when onboarding has finished, and day-change watching
        // follows the same rule.
        QCOMPARE(state->scheduleStore() != nullptr, !onboarding);
        QCOMPARE(state->error() ? state->error()->description() : QString(), error);
        QCOMPARE(test::followsDayChange(*state), !onboarding);
    }

    // A folder whose database cannot be read: a file that is no Things 3 database (or one in
    // an older form) is said as the task list says it, not as a matter of access.
    void aFolderWhoseDataCannotBeReadSaysWhy_data()
    {
        QTest::addColumn<QByteArray>("contents"); // of main.sqlite; empty: an SQLite file without Things 3's tables
        QTest::newRow("not a database") << QByteArray("this is not a database");
        QTest::newRow("a database without Things 3's tables") << QByteArray();
    }

    void aFolderWhoseDataCannotBeReadSaysWhy()
    {
        QFETCH(QByteArray, contents);
        const QString folder = QDir(AppStateSandbox::home()).filePath("broken");
        QDir().mkpath(folder);
        const QString path = QDir(folder).filePath("main.sqlite");
        // Any main.sqlite already in the folder is removed, since both rows use the same "broken"
        // folder.
        QFile::remove(path);
        if (contents.isEmpty()) {
            // Builds a valid SQLite file holding only an unrelated table, so it opens but lacks
            // Things 3's tables.
            SQLite::Database other(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            other.exec("CREATE TABLE notes (body TEXT)");
        } else {
            // The other row writes plain bytes that SQLite will not accept as a database.
            QFile notADatabase(path);
            QVERIFY(notADatabase.open(QIODevice::WriteOnly));
            notADatabase.write(contents);
        }
        FakeFolderChooser chooser;
        chooser.answer = folder;
        auto state = test::makeAppState(chooser);
        test::waitFor(state->connectDatabase());
        // The connection still completes (onboarding done, store created), while the provider
        // carries an error whose text is the readFailed message, and AppState shows that same
        // text.
        QVERIFY(state->taskProvider()->error());
        QVERIFY(!state->needsOnboarding());
        QVERIFY(state->scheduleStore());
        QCOMPARE(state->error()->description(), sources::Things3Error::readFailed().description());
        QCOMPARE(state->error()->description(), state->taskProvider()->error()->description());
    }

    // In demo mode connectDatabase returns without asking the chooser and demo mode stays on.
    void connectingIsIgnoredInDemoMode()
    {
        FakeFolderChooser chooser;
        auto state = test::makeAppState(chooser);
        test::waitFor(state->enterDemoMode());
        test::waitFor(state->connectDatabase());
        QCOMPARE(chooser.calls, 0);
        QVERIFY(state->isDemoMode());
    }

    // From demo mode, changing the database with a folder saved goes back to that folder without
    // asking.
    void changingTheDatabaseInDemoModeReturnsToTheSavedFolder()
    {
        const QString folder = AppStateSandbox::makeThingsFolder("saved", {"Write report"});
        AppStateSandbox::saveThingsFolder(folder);
        FakeFolderChooser chooser;
        auto state = test::makeAppState(chooser);
        test::waitFor(state->enterDemoMode());
        test::waitFor(state->changeDatabase());
        QVERIFY(!state->isDemoMode());
        QVERIFY(!state->needsOnboarding());
        QVERIFY(state->scheduleStore());
        QCOMPARE(chooser.calls, 0);
    }

    // With no folder saved, changing the database from demo mode asks once and opens the chosen
    // folder.
    void changingTheDatabaseInDemoModeWithoutASavedFolderAsksForOne()
    {
        FakeFolderChooser chooser;
        chooser.answer = AppStateSandbox::makeThingsFolder("chosen", {"Write report"});
        auto state = test::makeAppState(chooser);
        test::waitFor(state->enterDemoMode());
        test::waitFor(state->changeDatabase());
        QCOMPARE(chooser.calls, 1);
        QVERIFY(!state->isDemoMode());
        QVERIFY(!state->needsOnboarding());
        QVERIFY(state->scheduleStore());
    }

    // The day's read fails at start-up: the failure is shown, no demo seed is made, and the
    // watches are set up all the same.
    void aFailedDayLoadAtStartUpIsShown_data()
    {
        QTest::addColumn<bool>("demo");
        QTest::newRow("real schedule") << false;
        QTest::newRow("demo schedule") << true;
    }

    void aFailedDayLoadAtStartUpIsShown()
    {
        QFETCH(bool, demo);
        FakeFolderChooser chooser;
        auto state = test::makeAppState(chooser);
        state->setTaskProvider(std::make_shared<test::FakeTaskProvider>());
        // Connected before start-up so that each store the state creates immediately gets an
        // interceptor making its asynchronous reads throw a DatabaseError.
        QObject::connect(state.get(), &AppState::scheduleStoreChanged, state.get(), [&state] {
            if (const auto store = state->scheduleStore())
                store->dbPool().setAsyncReadInterceptor([] { throw platform::db::DatabaseError("disk I/O error"); });
        });
        if (demo)
            test::waitFor(state->enterDemoMode());
        else
            test::waitFor(state->initialize());
        QVERIFY(state->scheduleStore());
        QVERIFY(state->error());
        // The shown error is the thrown exception's message as it stands.
        QCOMPARE(state->error()->description(), QStringLiteral("disk I/O error"));
        // Neither path seeds blocks after the failed read, and the database check below confirms
        // no standalone blocks were written.
        QCOMPARE(blockCount(*state), 0);
        QVERIFY(state->scheduleStore()->fetchAllStandaloneBlocks().isEmpty());
        // Day-change watching starts even though the day's load failed.
        QVERIFY(test::followsDayChange(*state));
    }

    // The carry-forward fails at start-up: shown, the day is remembered as not done, the day
    // still loads, and the next maintenance tries again.
    void aFailedCarryForwardAtStartUpIsShownAndTriedAgain()
    {
        const QDateTime now = QDateTime::currentDateTime();
        {
            // The schedule is prepared directly before AppState exists: a standalone block
            // yesterday, one tomorrow, and a trigger that aborts every insert into standaloneBlock
            // with "the disk is full". The store closes at the end of the block.
            store::ScheduleStore schedule(false);
            schedule.addStandaloneBlock("Stand-up", now.addDays(-1), 540, 15, 3);
            schedule.addStandaloneBlock("Planned tomorrow", now.addDays(1), 600, 30, 0);
            schedule.dbPool().write([](SQLite::Database& db) {
                db.exec("CREATE TRIGGER refuse BEFORE INSERT ON standaloneBlock "
                        "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END");
            });
        }
        auto& defaults = platform::UserDefaults::standard();
        // clearAtMidnight is stored as false before the state is built, for the carry-forward this
        // test exercises.
        defaults.setBool(false, "clearAtMidnight");
        FakeFolderChooser chooser;
        auto state = test::makeAppState(chooser);
        state->setTaskProvider(std::make_shared<test::FakeTaskProvider>());
        test::waitFor(state->initialize());

        // Start-up shows the trigger's message, leaves lastCarryForwardDate unset so the day
        // counts as not done, and still loads today as the current day.
        QVERIFY(state->error());
        QVERIFY2(state->error()->description().contains("the disk is full"), qPrintable(state->error()->description()));
        QCOMPARE(defaults.stringForKey("lastCarryForwardDate"), std::nullopt);
        QCOMPARE(state->scheduleStore()->currentDateString(), store::ScheduleStore::dateFormatter().string(now));

        // With the trigger dropped, dailyMaintenance retries. Today then holds one standalone
        // block, "Stand-up" from yesterday, while tomorrow's block stays off today, and today's
        // date is recorded as carried forward.
        state->scheduleStore()->dbPool().write([](SQLite::Database& db) { db.exec("DROP TRIGGER refuse"); });
        state->dailyMaintenance();
        QCOMPARE(state->scheduleStore()->standaloneBlocks().size(), 1);
        QCOMPARE(state->scheduleStore()->standaloneBlocks().first().title, QStringLiteral("Stand-up"));
        QCOMPARE(defaults.stringForKey("lastCarryForwardDate"), store::ScheduleStore::dateFormatter().string(now));
        QVERIFY(test::followsDayChange(*state));
    }

    void aScheduleThatCannotBeOpenedIsShownAndTheWatchesStillStart()
    {
        // A directory is created where the schedule database file belongs, so opening the store
        // fails.
        QDir().mkpath(AppStateSandbox::scheduleDatabasePath()); // a folder where the file should be
        FakeFolderChooser chooser;
        auto state = test::makeAppState(chooser);
        state->setTaskProvider(std::make_shared<test::FakeTaskProvider>());
        // Start-up reports the failure and leaves no store, yet day-change watching still begins.
        test::waitFor(state->initialize());
        QVERIFY(!state->scheduleStore());
        QVERIFY(state->error());
        QVERIFY(test::followsDayChange(*state));
    }
};

// QTEST_MAIN supplies main(); the .moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestAppStartup)
#include "tst_appstartup.moc"
