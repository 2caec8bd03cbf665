/*
 * Tests how the application state handles days: selecting a day and moving between days, following
 * the system's change of day, daily maintenance that purges old blocks and carries blocks forward,
 * the sweep that removes time blocks whose task stays missing, and the calendar events loaded for
 * the selected day. Each test starts from the sandbox cleared in init(), mostly through Running,
 * which is a state initialized over the real schedule database with a fake task source. A
 * ScopedClock fixes the time the state reads. Many checks depend on order, because signals arrive
 * on later turns of the event loop and reads run off the main thread, so the tests use settle(),
 * QTRY_ and read gates to force one read to finish after another.
 */
#include "AppStateSandbox.h"
#include "FirstReadGate.h"
#include "TestSupport.h"
#include "ThingsDatabaseBuilder.h"

#include "state/CalendarError.h"
#include "platform/Clock.h"
#include "platform/DayChangeNotifier.h"
#include "platform/UserDefaults.h"
#include "sources/Things3Database.h"
#include "sources/Things3Provider.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <atomic>


using namespace hourlet;
using namespace hourlet::state;
using hourlet::test::AppStateSandbox;
using hourlet::test::FakeTaskProvider;

namespace {

// The day the clock is set to in most tests; the other days are counted in offsets from it.
const QDate today(2025, 3, 20);

// Local date and time, in the zone that initTestCase sets through TZ.
QDateTime at(const QDate& day, int hour, int minute = 0)
{
    return QDateTime(day, QTime(hour, minute));
}

QString dayKey(const QDate& day)
{
    return day.toString(Qt::ISODate);
}

// Three turns of the event loop, so work that one turn queues for the next can still finish before
// the checks run.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// A state on the real schedule database with a task source of the test's own.
struct Running {
    test::FakeFolderChooser chooser;
    // Declared after chooser, which the state's folder chooser refers to, so chooser is built
    // first and destroyed last.
    std::unique_ptr<AppState> state = test::makeAppState(chooser);
    std::shared_ptr<FakeTaskProvider> provider = std::make_shared<FakeTaskProvider>();

    Running()
    {
        state->setTaskProvider(provider);
        // Blocks until initialization ends, so every test begins with an initialized state and its
        // schedule store.
        test::waitFor(state->initialize());
    }
    store::ScheduleStore& store() const { return *state->scheduleStore(); }
    // The dates of the standalone blocks on all days, sorted, with one entry per block, so a
    // copied block shows up as a repeated date.
    QStringList standaloneDays() const
    {
        QStringList days;
        for (const auto& block : store().fetchAllStandaloneBlocks())
            days.append(block.date);
        days.sort();
        return days;
    }
};

qint64 orphanCandidates(store::ScheduleStore& store)
{
    return store.dbPool().read([](SQLite::Database& db) {
        // Counts the rows in the orphan-candidate table: a time block gets a row when its task
        // goes missing, and the row goes when the task comes back or the block is deleted.
        return db.execAndGet("SELECT COUNT(*) FROM timeBlockOrphanCandidate").getInt64();
    });
}

void writeCalendar(const QString& events)
{
    const QString folder = QDir(AppStateSandbox::home()).filePath(".calendars/work");
    QDir().mkpath(folder);
    QFile file(QDir(folder).filePath("events.ics"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file is truncated and written whole each time, so the events passed replace all earlier
    // ones.
    file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Hourlet tests//EN\r\n" + events.toUtf8() + "END:VCALENDAR\r\n");
}

QString calendarEvent(const QString& uid, const QString& title, const QString& start, const QString& end)
{
    // Start and end times without a zone suffix are floating local times, read in the zone set
    // through TZ.
    return QStringLiteral("BEGIN:VEVENT\r\nUID:%1\r\nDTSTAMP:20250101T000000Z\r\nSUMMARY:%2\r\nDTSTART:%3\r\nDTEND:%4\r\nEND:VEVENT\r\n")
        .arg(uid, title, start, end);
}

} // namespace

class TestAppDays : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        AppStateSandbox::enter();
        // A fixed zone, so local day boundaries and the clock change in
        // changeDayKeepsTheTimeAcrossTheSpringChange are the same on every machine.
        qputenv("TZ", "Europe/Berlin");
    }
    // Each test begins with the listed settings removed and an empty data folder.
    void init() { AppStateSandbox::reset(); }
    void cleanup()
    {
        // The calendar folders lie outside the data folder that reset() clears, so each test
        // removes them here.
        QDir(QDir(AppStateSandbox::home()).filePath(".calendars")).removeRecursively();
        QDir(QDir(AppStateSandbox::home()).filePath(".local/share/evolution")).removeRecursively();
    }

    void refusedCalendarAccessIsShownAndSwitchesEventsOff()
    {
        // A calendar file that cannot be opened (a link that leads nowhere) refuses access.
        const QString folder = QDir(AppStateSandbox::home()).filePath(".local/share/evolution/calendar/personal");
        QDir().mkpath(folder);
        // A symbolic link to a file that does not exist.
        QVERIFY(QFile::link(QDir(AppStateSandbox::home()).filePath("nowhere.ics"), QDir(folder).filePath("calendar.ics")));
        Running running;
        running.state->setShowCalendarEvents(true);
        // A refused access must switch the setting off by itself, both in the state and in the
        // stored settings.
        QTRY_VERIFY(!running.state->showCalendarEvents());
        QCOMPARE(running.state->error()->description(), CalendarError::message(CalendarError::accessDenied));
        QVERIFY(!platform::UserDefaults::standard().boolForKey("showCalendarEvents"));
    }

    // Switched on and off again before access was answered: when the answer comes, no events
    // are loaded for a setting that is off.
    void switchingEventsOffBeforeAccessIsAnsweredLeavesNoEvents()
    {
        platform::ScopedClock clock(at(today, 9));
        writeCalendar(calendarEvent("a", "Planning", "20250320T100000", "20250320T110000"));
        Running running;
        running.state->setShowCalendarEvents(true);
        running.state->setShowCalendarEvents(false);
        // Waits for the access answer, then lets any load that the answer starts run before the
        // checks.
        QTRY_VERIFY(running.state->calendarProvider()->accessGranted());
        settle();
        QTest::qWait(20);
        QVERIFY(running.state->calendarProvider()->events().isEmpty());
        QVERIFY(!running.state->error());
    }

    // A changed calendar reloads the selected day's events while they are shown, and does
    // nothing once they are switched off (the watch stays installed).
    void aCalendarChangeReloadsTheEventsOnlyWhileShown_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::newRow("events shown") << true;
        QTest::newRow("events switched off") << false;
    }

    void aCalendarChangeReloadsTheEventsOnlyWhileShown()
    {
        QFETCH(bool, shown);
        platform::ScopedClock clock(at(today, 9));
        const QString planning = calendarEvent("a", "Planning", "20250320T100000", "20250320T110000");
        writeCalendar(planning);
        Running running;
        sources::CalendarProvider& calendar = *running.state->calendarProvider();
        // A short debounce keeps the wait for the change notice brief.
        calendar.store()->setChangeDebounceInterval(20);
        running.state->setShowCalendarEvents(true);
        QTRY_COMPARE(calendar.events().size(), 1);
        if (!shown)
            running.state->setShowCalendarEvents(false);

        QSignalSpy notices(calendar.store(), &sources::CalendarProvider::EventStore::changed);
        writeCalendar(planning + calendarEvent("b", "Review", "20250320T140000", "20250320T150000"));
        // One notice in both rows: the watch stays installed even when events are switched off.
        QTRY_COMPARE(notices.count(), 1);
        settle();
        if (shown) {
            QTRY_COMPARE(calendar.events().size(), 2);
            QCOMPARE(calendar.events().last().title, "Review");
        } else {
            // Gives a reload time to happen, so an empty list means that none came.
            QTest::qWait(20);
            QVERIFY(calendar.events().isEmpty());
        }
    }

    void onlyTheNewestSelectionLoadsCalendarEvents()
    {
        const QDate first(2025, 3, 21), second(2025, 3, 22);
        writeCalendar(calendarEvent("a", "First day meeting", "20250321T100000", "20250321T110000")
                      + calendarEvent("b", "Second day meeting", "20250322T140000", "20250322T150000"));
        Running running;
        running.state->setShowCalendarEvents(true);
        QTRY_VERIFY(running.state->calendarProvider()->accessGranted());
        settle();

        // The first selection's read is held back until the second selection has finished.
        test::FirstReadGate gate(running.store().dbPool());
        // The gate holds the first selection's read, so the second selection completes while the
        // first is still under way; the first selection's late result must then change nothing.
        auto firstSelection = running.state->selectDate(at(first, 9));
        QVERIFY(gate.waitUntilHeld());
        auto secondSelection = running.state->selectDate(at(second, 9));
        test::waitFor(std::move(secondSelection));
        gate.release();
        test::waitFor(std::move(firstSelection));
        // Clears the read interceptor, so later reads on this pool run without a hold.
        running.store().dbPool().setAsyncReadInterceptor({});

        QCOMPARE(running.state->selectedDate(), at(second, 9));
        QCOMPARE(running.store().currentDateString(), dayKey(second));
        const auto events = running.state->calendarProvider()->events();
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().title, "Second day meeting");
    }

    void changeDayKeepsTheTimeAcrossTheSpringChange()
    {
        Running running;
        // The next day has a clock change in this zone; stepping by calendar days keeps 14:30,
        // whereas adding 24 hours would land at 15:30.
        test::waitFor(running.state->selectDate(at(QDate(2025, 3, 29), 14, 30)));
        test::waitFor(running.state->changeDay(1));
        QCOMPARE(running.state->selectedDate(), at(QDate(2025, 3, 30), 14, 30));
        // Going back two days crosses the same change in the other direction and still lands at
        // 14:30.
        test::waitFor(running.state->changeDay(-2));
        QCOMPARE(running.state->selectedDate(), at(QDate(2025, 3, 28), 14, 30));
    }

    // The notice comes at midnight, or later: after a suspend, or a time-zone change. A past
    // selection moves to the moment the change was seen; today or a later day stays selected as
    // it was and is loaded again.
    void aDayChangeMovesAPastSelectionToTodayAndReloadsAFutureOne_data()
    {
        QTest::addColumn<QTime>("seenAt");
        QTest::addColumn<int>("selectedOffset");
        QTest::addColumn<QTime>("selectedTime");
        QTest::newRow("yesterday selected, seen at midnight") << QTime(0, 0) << -1 << QTime(15, 0);
        QTest::newRow("a week ago selected, seen at midnight") << QTime(0, 0) << -7 << QTime(15, 0);
        QTest::newRow("tomorrow selected, seen at midnight") << QTime(0, 0) << 1 << QTime(15, 0);
        QTest::newRow("late last night selected, seen after a suspend") << QTime(7, 45) << -1 << QTime(23, 30);
        QTest::newRow("earlier today selected, seen after a suspend") << QTime(7, 45) << 0 << QTime(6, 0);
        QTest::newRow("tomorrow selected, seen in the evening") << QTime(21, 10) << 1 << QTime(8, 0);
    }

    void aDayChangeMovesAPastSelectionToTodayAndReloadsAFutureOne()
    {
        QFETCH(QTime, seenAt);
        QFETCH(int, selectedOffset);
        QFETCH(QTime, selectedTime);
        const QDateTime now(today, seenAt);
        platform::ScopedClock clock(now);
        Running running;
        const QDateTime selected(today.addDays(selectedOffset), selectedTime);
        test::waitFor(running.state->selectDate(selected));
        // Blocks from eight and from seven days ago bracket the purge cutoff: maintenance keeps
        // only the one from seven days ago.
        running.store().addStandaloneBlock("Old", at(today.addDays(-8), 9), 540, 30, 0);
        running.store().addStandaloneBlock("Kept", at(today.addDays(-7), 9), 540, 30, 0);

        QSignalSpy selections(running.state.get(), &AppState::dateChangeTokenChanged);
        emit platform::DayChangeNotifier::instance()->dayChanged();
        QTRY_COMPARE(selections.count(), 1);
        // A past day gives way to now; today or a later day stays as it was selected, so tomorrow
        // at 15:00, seen at midnight, stays tomorrow at 15:00.
        const QDateTime expected = selectedOffset < 0 ? now : selected;
        QCOMPARE(running.state->selectedDate(), expected);
        QTRY_COMPARE(running.store().currentDateString(), dayKey(expected.date()));
        // The maintenance ran first, with the cutoff counted from the moment the change was seen.
        QCOMPARE(running.standaloneDays(), QStringList{dayKey(today.addDays(-7))});
    }

    void aDayChangeInDemoModeCarriesTheDemoScheduleForward()
    {
        platform::ScopedClock clock(at(today, 23, 50));
        test::FakeFolderChooser chooser;
        auto state = test::makeAppState(chooser);
        state->setClearAtMidnight(false);
        test::waitFor(state->enterDemoMode());
        // The demo schedule starts with four standalone blocks.
        QCOMPARE(state->scheduleStore()->standaloneBlocks().size(), 4);

        // Five minutes past the next midnight, so the notice moves the state to the new day.
        clock.set(at(today.addDays(1), 0, 5));
        emit platform::DayChangeNotifier::instance()->dayChanged();
        QTRY_COMPARE(state->scheduleStore()->currentDateString(), dayKey(today.addDays(1)));
        // The new day's load has arrived once the demo time blocks are gone: they are never carried.
        QTRY_VERIFY(state->scheduleStore()->timeBlocks().isEmpty());
        QCOMPARE(state->scheduleStore()->standaloneBlocks().size(), 4);
        QCOMPARE(state->scheduleStore()->standaloneBlocks().first().date, dayKey(today.addDays(1)));
        // The carry-forward records the new day as the day it ran for.
        QCOMPARE(platform::UserDefaults::standard().stringForKey("lastCarryForwardDate"), dayKey(today.addDays(1)));
    }

    void thereIsOneDayChangeObserverHoweverOftenItIsInstalled()
    {
        Running running;
        test::waitFor(running.state->loadSchedule());
        // A second install must not add an observer: one notice gives one selection, and the count
        // is checked again after a wait for a late second one.
        running.state->installDayChangeObserver();
        running.state->installDayChangeObserver();
        QSignalSpy selections(running.state.get(), &AppState::dateChangeTokenChanged);
        emit platform::DayChangeNotifier::instance()->dayChanged();
        QTRY_COMPARE(selections.count(), 1);
        QTest::qWait(50);
        QCOMPARE(selections.count(), 1);
    }

    void purgeKeepsTheLastSevenDays()
    {
        platform::ScopedClock clock(at(today, 10));
        Running running;
        // Counted back from today, the block from eight days ago is purged and the one from seven
        // days ago is kept; the much older time block goes too.
        for (const QDate& day : {QDate(2025, 3, 12), QDate(2025, 3, 13), today})
            running.store().addStandaloneBlock("Block", at(day, 9), 540, 30, 0);
        running.store().addTimeBlock("TASK", at(QDate(2025, 3, 1), 9), 540, 30);
        running.state->dailyMaintenance();
        QCOMPARE(running.standaloneDays(), (QStringList{"2025-03-13", "2025-03-20"}));
        QVERIFY(running.store().fetchAllTimeBlocks().isEmpty());
        QVERIFY(!running.state->error());
    }

    void carryForwardRunsOncePerDay_data()
    {
        QTest::addColumn<QString>("storedDay"); // empty: nothing stored
        QTest::addColumn<QDate>("sourceDay");
        QTest::addColumn<int>("copied");
        QTest::addColumn<QString>("storedAfter");
        // Copies only when the stored day is absent or earlier than today; a source day earlier
        // than the stored day is not copied, although the stored day still moves on to today.
        QTest::newRow("nothing stored") << QString() << QDate(2025, 3, 17) << 1 << "2025-03-20";
        QTest::newRow("stored yesterday") << "2025-03-19" << QDate(2025, 3, 19) << 1 << "2025-03-20";
        QTest::newRow("stored today") << "2025-03-20" << QDate(2025, 3, 19) << 0 << "2025-03-20";
        QTest::newRow("stored a later day") << "2025-03-25" << QDate(2025, 3, 19) << 0 << "2025-03-25";
        QTest::newRow("source before the stored day") << "2025-03-18" << QDate(2025, 3, 17) << 0 << "2025-03-20";
    }

    void carryForwardRunsOncePerDay()
    {
        QFETCH(QString, storedDay);
        QFETCH(QDate, sourceDay);
        QFETCH(int, copied);
        QFETCH(QString, storedAfter);
        // Just after midnight, with clearing at midnight switched off so that the blocks stay to
        // be carried.
        platform::ScopedClock clock(at(today, 0, 5));
        Running running;
        running.state->setClearAtMidnight(false);
        if (!storedDay.isEmpty())
            platform::UserDefaults::standard().setString(storedDay, "lastCarryForwardDate");
        // One block at minute 540, which is 9:00, on the row's source day; where that day is
        // carried, today gets exactly one copy.
        running.store().addStandaloneBlock("Stand-up", at(sourceDay, 9), 540, 15, 3);

        running.state->dailyMaintenance();
        // A second run on the same day must find the stored day equal to today and copy nothing
        // more.
        running.state->dailyMaintenance();
        const QStringList days = running.standaloneDays();
        QCOMPARE(days.count(dayKey(today)), copied);
        QCOMPARE(platform::UserDefaults::standard().stringForKey("lastCarryForwardDate"), storedAfter);
    }

    void orphanedTimeBlocksGoAfterAnHourMissing_data()
    {
        QTest::addColumn<bool>("taskBackAtHalfPast");
        QTest::addColumn<bool>("keptAtFivePastEleven");
        QTest::newRow("task stays missing") << false << false;
        QTest::newRow("task comes back") << true << true;
    }

    void orphanedTimeBlocksGoAfterAnHourMissing()
    {
        QFETCH(bool, taskBackAtHalfPast);
        QFETCH(bool, keptAtFivePastEleven);
        platform::ScopedClock clock(at(today, 9));
        Running running;
        running.provider->setTaskIDs({"A", "B"});
        settle();
        // A block for task B at minute 600, which is 10:00.
        const QString block = running.store().addTimeBlock("B", at(today, 9), 600, 30).id;
        QList<store::SyncChange> notices;
        // Records each sync change the store reports, so a deletion can be counted.
        running.store().setOnSyncChange([&](const store::SyncChange& change) { notices.append(change); });

        clock.set(at(today, 10));
        running.provider->setTaskIDs({"A"});
        settle();
        // B missing at 10:00 marks its block as a candidate without deleting it.
        QCOMPARE(orphanCandidates(running.store()), 1);

        clock.set(at(today, 10, 30));
        // At 10:30, B coming back removes the mark; if B is still missing, the new task C is just
        // another change and the 10:00 mark stays.
        running.provider->setTaskIDs(taskBackAtHalfPast ? QStringList{"A", "B"} : QStringList{"A", "C"});
        settle();
        QVERIFY(running.store().fetchTimeBlock(block));
        QCOMPARE(orphanCandidates(running.store()), taskBackAtHalfPast ? 0 : 1);

        clock.set(at(today, 11, 5));
        // At 11:05, more than an hour after B was first missed at 10:00, a list without B deletes
        // the block, which leaves a tombstone and one sync change; if B is present, the block
        // stays.
        running.provider->setTaskIDs(taskBackAtHalfPast ? QStringList{"A", "B", "D"} : QStringList{"A", "D"});
        settle();
        QCOMPARE(running.store().fetchTimeBlock(block).has_value(), keptAtFivePastEleven);
        QCOMPARE(running.store().hasTombstone(block), !keptAtFivePastEleven);
        QCOMPARE(notices.size(), keptAtFivePastEleven ? 0 : 1);
        // No candidate is left in either row.
        QCOMPARE(orphanCandidates(running.store()), 0);
    }

    void anEmptyOrFailedTaskListTouchesNoBlock()
    {
        platform::ScopedClock clock(at(today, 9));
        Running running;
        running.provider->setTaskIDs({"A"});
        settle();
        const QString block = running.store().addTimeBlock("A", at(today, 9), 600, 30).id;
        // An empty list, and a list that arrives with an error, must both leave the block
        // unmarked.
        running.provider->setTaskIDs({});
        settle();
        running.provider->setError(std::make_shared<Error>("read failed"));
        running.provider->setTaskIDs({"Z"});
        settle();
        clock.set(at(today, 12));
        // Even at noon, when more than an hour has passed, a sweep run by hand finds nothing to
        // mark.
        running.state->reconcileOrphans();
        QCOMPARE(orphanCandidates(running.store()), 0);
        QVERIFY(running.store().fetchTimeBlock(block));
    }

    // With the Things folder's own provider, the identifiers the sweep goes by are made with the
    // list off the main thread. They are those of the list on show also when an older read ends
    // after a newer one and puts back a task the newer one had found gone, and a block added
    // while a read is under way is judged by the list on show when the sweep runs.
    void orphanSweepFollowsTheThingsListOnShow()
    {
        platform::ScopedClock clock(at(today, 9));
        const QString folder = QDir(AppStateSandbox::home()).filePath("things/sweep");
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        test::ThingsDatabaseBuilder things(QDir(folder).filePath("main.sqlite"));
        const QString a = things.addTask({.title = "A"});
        const QString b = things.addTask({.title = "B"});
        AppStateSandbox::saveThingsFolder(folder);
        test::FakeFolderChooser chooser;
        const std::unique_ptr<AppState> state = test::makeAppState(chooser);
        test::waitFor(state->initialize());
        // The saved folder makes initialize() install the database-backed provider, so the sweep
        // follows real reads.
        const auto provider = std::dynamic_pointer_cast<sources::Things3Provider>(state->taskProvider());
        QVERIFY(provider);
        QCOMPARE(provider->tasks().size(), 2);
        provider->stopObserving(); // reads only when the test asks
        store::ScheduleStore& store = *state->scheduleStore();
        const QString blockOfB = store.addTimeBlock(b, at(today, 9), 600, 30).id;

        // An older read has read the tasks with B and is held before its next statement.
        struct Hold {
            std::atomic<int> reads{0};
            QSemaphore held;
            QSemaphore gate;
        };
        auto hold = std::make_shared<Hold>();
        // The second read that passes through the pool releases held and then blocks on gate; the
        // first passes freely, so the older refresh stops between its statements.
        provider->database()->dbPool()->setAsyncReadInterceptor([hold] {
            if (hold->reads.fetch_add(1) == 1) {
                hold->held.release();
                hold->gate.acquire();
            }
        });
        // Opens the gate if the test leaves early, so the held read is not left waiting.
        auto release = qScopeGuard([hold] { hold->gate.release(); });
        bool olderDone = false;
        // Takes the provider by value, so it stays alive while the coroutine is suspended, and
        // sets done once the refresh returns.
        auto older = [](std::shared_ptr<sources::Things3Provider> p, bool& done) -> QCoro::Task<> {
            QCoro::Task<> refreshing = p->refresh();
            co_await std::move(refreshing);
            done = true;
        }(provider, olderDone);
        // The older read resumes on the main thread between its statements.
        QTRY_VERIFY_WITH_TIMEOUT(hold->held.available() == 1, 10000);

        // B is done in Things; a newer read publishes the list without it and the sweep marks
        // B's block.
        things.exec(QStringLiteral("UPDATE TMTask SET status = 3 WHERE uuid = '%1'").arg(b));
        // The newer refresh runs while the older one is held; its list lacks B, so B's block is
        // marked at 9:00.
        test::waitFor(provider->refresh());
        settle();
        QCOMPARE(provider->tasks().size(), 1);
        QCOMPARE(orphanCandidates(store), 1);

        // A block of A added while the older read is still out, then the older read ends: its list
        // (with B) is on show, so B's mark goes and A's block is never marked.
        clock.set(at(today, 9, 30));
        const QString blockOfA = store.addTimeBlock(a, at(today, 9), 660, 30).id;
        // The guard is dismissed before the gate is opened by hand, so the gate is released only
        // once.
        release.dismiss();
        hold->gate.release();
        QTRY_VERIFY(olderDone);
        settle();
        QCOMPARE(provider->tasks().size(), 2);
        // The older list, which has B, is now on show, so B's mark is removed and A's new block
        // was never marked.
        QCOMPARE(orphanCandidates(store), 0);

        // The next read finds B gone again: marked from now, so still there more than an hour
        // after it was first missed, and gone at the first change an hour later.
        clock.set(at(today, 10, 15));
        test::waitFor(provider->refresh());
        settle();
        // B is missed again at 10:15, and the mark now counts from then rather than from 9:00.
        QCOMPARE(orphanCandidates(store), 1);
        clock.set(at(today, 11, 10));
        things.addTask({.title = "C"});
        test::waitFor(provider->refresh());
        settle();
        // At 11:10 the block stays: only 55 minutes have passed since 10:15, even though B was
        // first missed over two hours ago.
        QVERIFY(store.fetchTimeBlock(blockOfB));
        clock.set(at(today, 11, 20));
        things.addTask({.title = "D"});
        test::waitFor(provider->refresh());
        settle();
        // At 11:20 more than an hour has passed since 10:15, so B's block goes while A's block
        // stays.
        QVERIFY(!store.fetchTimeBlock(blockOfB));
        QVERIFY(store.fetchTimeBlock(blockOfA));
        QCOMPARE(orphanCandidates(store), 0);
    }

    void thereIsOneTaskWatchHoweverOftenTheScheduleLoads()
    {
        Running running;
        // Initialization already installed one watch; later loads and observeTasks() must not add
        // another.
        QCOMPARE(running.provider->taskListWatchers(), 1);
        test::waitFor(running.state->loadSchedule());
        test::waitFor(running.state->loadSchedule());
        running.state->observeTasks();
        QCOMPARE(running.provider->taskListWatchers(), 1);

        running.provider->setTaskIDs({"A"});
        settle();
        QCOMPARE(running.provider->taskListWatchers(), 1);

        // A new provider moves the watch onto it.
        auto next = std::make_shared<FakeTaskProvider>();
        // A new provider takes the watch away from the old provider and puts a single watch on the
        // new one.
        running.state->setTaskProvider(next);
        settle();
        QCOMPARE(running.provider->taskListWatchers(), 0);
        QCOMPARE(next->taskListWatchers(), 1);
    }

    void newTimeBlockStartsAtTheCurrentQuarterWithinTheShownHours_data()
    {
        QTest::addColumn<QTime>("now");
        QTest::addColumn<int>("dayOffset");
        QTest::addColumn<qint64>("start");
        // start is in minutes from midnight: 07:10 gives 540 (9:00), 10:07 rounds down to 600, a
        // late time is held at 990 (16:30) within the shown hours, and any day other than today
        // starts at 540.
        QTest::newRow("07:10") << QTime(7, 10) << 0 << qint64(9 * 60);
        QTest::newRow("10:07") << QTime(10, 7) << 0 << qint64(10 * 60);
        QTest::newRow("10:15") << QTime(10, 15) << 0 << qint64(10 * 60 + 15);
        QTest::newRow("16:50") << QTime(16, 50) << 0 << qint64(16 * 60 + 30);
        QTest::newRow("23:50") << QTime(23, 50) << 0 << qint64(16 * 60 + 30);
        QTest::newRow("tomorrow at 10:07") << QTime(10, 7) << 1 << qint64(9 * 60);
        QTest::newRow("yesterday at 16:50") << QTime(16, 50) << -1 << qint64(9 * 60);
    }

    void newTimeBlockStartsAtTheCurrentQuarterWithinTheShownHours()
    {
        QFETCH(QTime, now);
        QFETCH(int, dayOffset);
        QFETCH(qint64, start);
        platform::ScopedClock clock(QDateTime(today, now));
        Running running;
        // Noon on the chosen day; only the day and the clock's time decide the start.
        test::waitFor(running.state->selectDate(QDateTime(today.addDays(dayOffset), QTime(12, 0))));
        running.state->newStandaloneBlock();
        const auto blocks = running.store().standaloneBlocks();
        QCOMPARE(blocks.size(), 1);
        QCOMPARE(blocks.first().startTime, start);
        QCOMPARE(blocks.first().duration, 30);
        QCOMPARE(blocks.first().title, "Untitled");
        QCOMPARE(blocks.first().colorIndex, 0);
        QCOMPARE(blocks.first().date, dayKey(today.addDays(dayOffset)));
        // The new block becomes the selected block.
        QCOMPARE(running.state->selectedBlockID(), blocks.first().id);
    }

    void newTimeBlockWithoutAStoreDoesNothing()
    {
        test::FakeFolderChooser chooser;
        auto state = test::makeAppState(chooser);
        // Without initialize() there is no store, so both commands must do nothing and leave no
        // error.
        state->newStandaloneBlock();
        state->clearSelectedDay();
        QVERIFY(!state->selectedBlockID());
        QVERIFY(!state->error());
    }

    // A failed New Time Block or Clear Day is shown and logged; the selection and the lists
    // stay as they were.
    void failedBlockCommandsAreShownAndLogged_data()
    {
        QTest::addColumn<bool>("newBlock");
        QTest::addColumn<QString>("trigger");
        QTest::newRow("New Time Block") << true << "BEFORE INSERT ON standaloneBlock";
        QTest::newRow("Clear Day") << false << "BEFORE DELETE ON standaloneBlock";
    }

    void failedBlockCommandsAreShownAndLogged()
    {
        QFETCH(bool, newBlock);
        QFETCH(QString, trigger);
        Running running;
        const QString kept = running.store().addStandaloneBlock("Kept", running.state->selectedDate(), 540, 30, 0).id;
        running.state->setSelectedBlockID(kept);
        running.store().dbPool().write([&](SQLite::Database& db) {
            // A trigger that aborts the insert or the delete makes the store operation fail with a
            // known message.
            db.exec(QStringLiteral("CREATE TRIGGER refuse %1 BEGIN SELECT RAISE(ABORT, 'the disk is full'); END")
                        .arg(trigger)
                        .toStdString());
        });
        // The failure must be logged as critical; ignoreMessage also fails the test if that
        // message never comes.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Store operation failed: .*the disk is full"));
        if (newBlock)
            running.state->newStandaloneBlock();
        else
            running.state->clearSelectedDay();
        QVERIFY(running.state->error());
        QVERIFY2(running.state->error()->description().contains("the disk is full"),
                 qPrintable(running.state->error()->description()));
        // The selection, the day's list and the whole table are all as they were before the failed
        // command.
        QCOMPARE(running.state->selectedBlockID(), kept);
        QCOMPARE(running.store().standaloneBlocks().size(), 1);
        QCOMPARE(running.store().fetchAllStandaloneBlocks().size(), 1);
    }

    void clearingTheSelectedDayLeavesOtherDays()
    {
        Running running;
        const QDateTime day = running.state->selectedDate();
        running.store().addStandaloneBlock("Today", day, 540, 30, 0);
        running.store().addTimeBlock("A", day, 600, 30);
        running.store().addStandaloneBlock("Tomorrow", day.addDays(1), 540, 30, 0);
        // Clears both kinds of block on the selected day; the next day's block stays.
        running.state->clearSelectedDay();
        QVERIFY(running.store().standaloneBlocks().isEmpty());
        QVERIFY(running.store().timeBlocks().isEmpty());
        QCOMPARE(running.store().fetchAllStandaloneBlocks().size(), 1);
    }
};

QTEST_MAIN(TestAppDays)
#include "tst_appdays.moc"
