/*
 * Qt Test suite for the settings AppState keeps in platform::UserDefaults. It checks the defaults
 * on a first launch and that merely reading them stores nothing. It checks how out-of-order hours,
 * a bad text scale and an unknown appearance value are handled on load, and that each property
 * setter writes back and notifies only on a real change. It also covers locale-driven revision
 * bumps, scheduled task IDs, the error slot and the exact wording of each user-facing error.
 * initTestCase enters the AppStateSandbox once and init resets it before every test function.
 * Stored values are read both through UserDefaults and through a raw QSettings opened under the
 * same organization and application pair, so a written key can be told apart from a registered
 * default.
 */
#include "AppStateSandbox.h"
#include "TestSupport.h"

#include "state/CalendarError.h"
#include "state/OnboardingError.h"
#include "platform/HelpPages.h"
#include "sources/Things3Error.h"
#include "state/SyncError.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using namespace hourlet;
using namespace hourlet::state;
using hourlet::test::AppStateSandbox;

namespace {

// Shorthand for the standard UserDefaults instance that every test below uses to write and read
// stored values.
platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

// Whether a value is stored under the key (a registered default does not count).
bool isStored(const QString& key)
{
    // A new QSettings is opened on each call, under the same organization and application pair the
    // tests write through; contains() sees only keys actually present in that store.
    return QSettings(QStringLiteral("Dayslab"), QStringLiteral("Hourlet")).contains(key);
}

// The twelve keys the first-launch test expects to be absent after an AppState is built and its
// getters are read.
const QStringList settingKeys{"startHour", "endHour", "appearanceMode", "textScale", "hideEmptyCategories",
                              "hideEmptyProjects", "showCurrentTimeLine", "showDates", "clearAtMidnight",
                              "hideScheduledTasks", "showCalendarEvents", "iCloudSyncEnabled"};

} // namespace

class TestAppSettings : public QObject {
    Q_OBJECT

private slots:
    // Runs once before any test function.
    void initTestCase() { AppStateSandbox::enter(); }
    // Runs before each test function, so each AppState below is built against the sandbox after a
    // reset.
    void init() { AppStateSandbox::reset(); }

    // Building an AppState and reading every getter must yield the defaults (hours 9 to 17,
    // automatic appearance, scale 1.0, calendar events and sync off, the other toggles on) without
    // creating any stored key. Before initialize() runs there is no onboarding, no demo mode and
    // no schedule store.
    void firstLaunchHasTheDefaultsAndWritesNothing()
    {
        AppState state;
        QCOMPARE(state.startHour(), 9);
        QCOMPARE(state.endHour(), 17);
        QCOMPARE(state.appearanceMode(), AppearanceMode::automatic);
        QCOMPARE(state.textScale(), 1.0);
        QVERIFY(state.hideEmptyCategories());
        QVERIFY(state.hideEmptyProjects());
        QVERIFY(state.showCurrentTimeLine());
        QVERIFY(state.showDates());
        QVERIFY(state.clearAtMidnight());
        QVERIFY(state.hideScheduledTasks());
        QVERIFY(!state.showCalendarEvents());
        QVERIFY(!state.iCloudSyncEnabled());
        // QVERIFY2 prints the offending key if one was stored.
        for (const QString& key : settingKeys)
            QVERIFY2(!isStored(key), qPrintable(key));
        QVERIFY(!state.needsOnboarding());
        QVERIFY(!state.isDemoMode());
        QVERIFY(!state.hasInitialized());
        QVERIFY(!state.scheduleStore());
        // On a fresh state the date-change and sync-start tokens are expected to differ.
        QVERIFY(state.dateChangeToken() != state.syncStartToken());
    }

    // Each row gives a stored start/end pair, the pair AppState should report and whether the
    // result is stored. Stored 5 and 5 becomes 5 to 6, one hour long. Stored 23 and 5 becomes 22
    // to 23: the end stays at 23 and the start is pulled back one hour. An in-order pair is kept
    // as it is.
    void storedHoursAreCorrected_data()
    {
        QTest::addColumn<qint64>("storedStart");
        QTest::addColumn<qint64>("storedEnd");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<bool>("writtenBack");
        QTest::newRow("start after end") << qint64(23) << qint64(5) << qint64(22) << qint64(23) << true;
        QTest::newRow("start equals end") << qint64(5) << qint64(5) << qint64(5) << qint64(6) << true;
        QTest::newRow("in order") << qint64(8) << qint64(20) << qint64(8) << qint64(20) << false;
    }

    void storedHoursAreCorrected()
    {
        QFETCH(qint64, storedStart);
        QFETCH(qint64, storedEnd);
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(bool, writtenBack);
        // Writes the raw hours through UserDefaults before any AppState exists, so the constructor
        // is what reads and corrects them.
        defaults().setInteger(storedStart, "startHour");
        defaults().setInteger(storedEnd, "endHour");
        // sync() writes the pending values to permanent storage before AppState loads them.
        QSettings(QStringLiteral("Dayslab"), QStringLiteral("Hourlet")).sync();

        AppState state;
        QCOMPARE(state.startHour(), start);
        QCOMPARE(state.endHour(), end);
        // The corrected values, not the stored ones, must now be what UserDefaults returns.
        QCOMPARE(defaults().integerForKey("startHour"), start);
        QCOMPARE(defaults().integerForKey("endHour"), end);
        if (!writtenBack) {
            // Unchanged values are not written: the stored ones are still the test's own writes.
            defaults().removeObjectForKey("startHour");
            defaults().removeObjectForKey("endHour");
            // A second AppState loads with both keys removed; if loading stored unchanged hours,
            // isStored would turn true here.
            AppState again;
            QVERIFY(!isStored("startHour"));
            QVERIFY(!isStored("endHour"));
        }
    }

    // Two bad stored values: a zero, and a string that does not convert to a number.
    void storedTextScaleThatIsZeroOrNotANumberBecomesOne_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("zero") << QVariant(0.0);
        QTest::newRow("text") << QVariant(QStringLiteral("large"));
    }

    void storedTextScaleThatIsZeroOrNotANumberBecomesOne()
    {
        QFETCH(QVariant, stored);
        // Written straight through QSettings as a raw QVariant, so a non-numeric value can sit
        // under the key.
        QSettings(QStringLiteral("Dayslab"), QStringLiteral("Hourlet")).setValue("textScale", stored);
        AppState state;
        // Unlike in-order hours, the replaced scale is written back: the key is stored and holds
        // 1.0.
        QCOMPARE(state.textScale(), 1.0);
        QCOMPARE(defaults().objectForKey("textScale").toDouble(), 1.0);
        QVERIFY(isStored("textScale"));
    }

    // The values 7 and -1 are not appearance modes and read as automatic; 2 reads as dark.
    void unknownAppearanceReadsAsAutoAndStaysStored_data()
    {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<AppearanceMode>("mode");
        QTest::newRow("7") << qint64(7) << AppearanceMode::automatic;
        QTest::newRow("-1") << qint64(-1) << AppearanceMode::automatic;
        QTest::newRow("dark") << qint64(2) << AppearanceMode::dark;
    }

    void unknownAppearanceReadsAsAutoAndStaysStored()
    {
        QFETCH(qint64, stored);
        QFETCH(AppearanceMode, mode);
        defaults().setInteger(stored, "appearanceMode");
        AppState state;
        QCOMPARE(state.appearanceMode(), mode);
        // The unknown raw integer stays stored; reading it as automatic does not overwrite it.
        QCOMPARE(defaults().integerForKey("appearanceMode"), stored);
        state.setAppearanceMode(AppearanceMode::light);
        // Choosing light stores the integer 1.
        QCOMPARE(defaults().integerForKey("appearanceMode"), 1);
    }

    // One row per property, holding its default value (current) and another valid value (other).
    // The six boolean toggles all default to true and are switched to false.
    void everyAssignmentIsWrittenBackAndOnlyChangesNotify_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("current");
        QTest::addColumn<QVariant>("other");
        QTest::newRow("startHour") << QByteArray("startHour") << QVariant(qint64(9)) << QVariant(qint64(7));
        QTest::newRow("endHour") << QByteArray("endHour") << QVariant(qint64(17)) << QVariant(qint64(19));
        QTest::newRow("appearanceMode") << QByteArray("appearanceMode")
                                        << QVariant::fromValue(AppearanceMode::automatic)
                                        << QVariant::fromValue(AppearanceMode::dark);
        QTest::newRow("textScale") << QByteArray("textScale") << QVariant(1.0) << QVariant(1.25);
        for (const char* key : {"hideEmptyCategories", "hideEmptyProjects", "showCurrentTimeLine", "showDates",
                                "clearAtMidnight", "hideScheduledTasks"})
            QTest::newRow(key) << QByteArray(key) << QVariant(true) << QVariant(false);
    }

    void everyAssignmentIsWrittenBackAndOnlyChangesNotify()
    {
        QFETCH(QByteArray, property);
        QFETCH(QVariant, current);
        QFETCH(QVariant, other);
        AppState state;
        // The property is looked up by name at runtime, so one test body covers every row through
        // QMetaProperty read, write and notifySignal.
        const QMetaProperty meta = state.metaObject()->property(state.metaObject()->indexOfProperty(property));
        QSignalSpy changed(&state, meta.notifySignal());

        // Assigning the value the state already holds must not notify, but must still store the
        // key.
        QVERIFY(meta.write(&state, current));
        QCOMPARE(changed.count(), 0);
        QVERIFY2(isStored(property), "an unchanged value is written back too");

        // A different value notifies exactly once and reads back as assigned.
        QVERIFY(meta.write(&state, other));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(meta.read(&state), other);
        // The expected stored text depends on the type. Integers and enums (convertible to qint64
        // but neither bool nor double) compare as decimal numbers, so qint64(7) expects "7" and
        // AppearanceMode::dark expects its integer value. Bools and doubles use
        // QVariant::toString, so false gives "false" and 1.25 gives "1.25".
        QCOMPARE(defaults().objectForKey(property).toString(),
                 other.canConvert<qint64>() && other.typeId() != QMetaType::Bool && other.typeId() != QMetaType::Double
                     ? QString::number(other.value<qint64>())
                     : other.toString());
    }

    // NaN compares unequal to itself, so the test expects each of two NaN assignments to count as
    // a change and emit textScaleChanged: two writes, two signals.
    void textScaleThatIsNotANumberAlwaysNotifies()
    {
        AppState state;
        QSignalSpy changed(&state, &AppState::textScaleChanged);
        state.setTextScale(qQNaN());
        state.setTextScale(qQNaN());
        QCOMPARE(changed.count(), 2);
    }

    // Switching calendar events off empties the provider's event list and stores false explicitly,
    // even though false is also the default.
    void switchingCalendarEventsOffEmptiesTheEvents()
    {
        AppState state;
        state.calendarProvider()->setEvents(sources::CalendarProvider::demoEvents());
        state.setShowCalendarEvents(false);
        QVERIFY(state.calendarProvider()->events().isEmpty());
        QVERIFY(isStored("showCalendarEvents"));
        QVERIFY(!defaults().boolForKey("showCalendarEvents"));
    }

    // Two LocaleChange events go to the application object; the revision must move from 0 to 2
    // with one signal per event. QTRY_COMPARE spins the event loop until the count is reached, so
    // delivery may be queued.
    void eachLocaleChangeRaisesTheRevisionByOne()
    {
        AppState state;
        QSignalSpy changed(&state, &AppState::timeFormatRevisionChanged);
        for (int i = 0; i < 2; ++i) {
            QEvent change(QEvent::LocaleChange);
            QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
        }
        QTRY_COMPARE(state.timeFormatRevision(), 2);
        QCOMPARE(changed.count(), 2);
    }

    // With no store the set is empty. After initialize() with a fake provider, two blocks for the
    // same task on the selected day leave "TASK-1" in the set once, while the change signal fires
    // once for each added block, giving 2.
    void scheduledTaskIDsListEachTaskOfTheLoadedDayOnce()
    {
        AppState state;
        QVERIFY(state.scheduledTaskIDs().isEmpty());
        auto provider = std::make_shared<test::FakeTaskProvider>();
        state.setTaskProvider(provider);
        test::waitFor(state.initialize());
        QVERIFY(state.scheduleStore());
        QSignalSpy changed(&state, &AppState::scheduledTaskIDsChanged);
        const QDateTime day = state.selectedDate();
        state.scheduleStore()->addTimeBlock("TASK-1", day, 540, 30);
        state.scheduleStore()->addTimeBlock("TASK-1", day, 600, 30);
        QCOMPARE(state.scheduledTaskIDs(), QSet<QString>{"TASK-1"});
        QCOMPARE(changed.count(), 2);
    }

    // Every setError call notifies and the latest error replaces the earlier one; an empty pointer
    // clears the slot.
    void theErrorSlotKeepsTheLastError()
    {
        AppState state;
        QSignalSpy changed(&state, &AppState::errorChanged);
        state.setError(std::make_shared<SyncError>(SyncError::iCloudUnavailable));
        state.setError(std::make_shared<CalendarError>(CalendarError::accessDenied));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(state.error()->description(), CalendarError::message(CalendarError::accessDenied));
        state.setError({}); // the alert's "OK"
        QVERIFY(!state.error());
    }

    // Every text the user may read about the Things data, the calendars and sync, named by what
    // brings it up; none names a service, place or key of another system.
    void errorTexts_data()
    {
        // Each row pairs the description built by an error type with the literal text the user
        // should see.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a chosen folder holds no Things 3 database")
            << OnboardingError(OnboardingError::invalidSelection).description()
            << QString::fromUtf8("That folder doesn't contain a Things 3 database. Select the Things folder you copied from "
                                 "your Mac (the one that holds \"Things Database.thingsdatabase\" or a \"ThingsData-\" "
                                 "folder) and try again.");
        QTest::newRow("the chosen folder cannot be remembered")
            << OnboardingError(OnboardingError::bookmarkNotSaved).description()
            << QString::fromUtf8("Access to the Things 3 database works for now, but couldn't be saved permanently. You may need to grant access again the next time Hourlet launches.");
        // The expected text ends with a link built at runtime from HelpPages::folder(), guide.html
        // and the #troubleshooting anchor, so the row does not depend on where the help pages are
        // installed.
        QTest::newRow("the database file's permissions keep this user out")
            << OnboardingError(OnboardingError::appDataBlocked, u"/home/me/Things/main.sqlite"_qs).description()
            << QString::fromUtf8("File permissions are blocking Hourlet from reading your Things 3 data at "
                                 "/home/me/Things/main.sqlite. Give your user read access to that file and the "
                                 "folders above it; Hourlet will try again by itself. If it still can't read it, see ")
                   + QDir(platform::HelpPages::folder()).filePath(u"guide.html"_qs) + u"#troubleshooting."_qs;
        QTest::newRow("the calendar folders cannot be read")
            << CalendarError(CalendarError::accessDenied).description()
            << QString::fromUtf8("Hourlet doesn't have calendar access. Make the calendar folders it reads, ~/.calendars/ and "
                                 "~/.local/share/evolution/calendar/, readable for your user, then turn \"Show calendar "
                                 "events\" back on.");
        QTest::newRow("sync on without a usable WebDAV account")
            << SyncError(SyncError::iCloudUnavailable).description()
            << QString::fromUtf8("Sync is unavailable. Make sure your WebDAV account is set up in "
                                 "~/.config/Dayslab/cloud-account.conf with its password in the Secret Service "
                                 "\u2014 sync will resume automatically.");
        QTest::newRow("the account file names another account or none")
            << SyncError(SyncError::accountChanged).description()
            << QString::fromUtf8("The WebDAV account changed. Sync will resume automatically with the current account.");
        QTest::newRow("the Things 3 database is no Things 3 database or an older form")
            << sources::Things3Error::readFailed().description()
            << QString::fromUtf8("Couldn't read the Things 3 database. Things 3 may have updated its data format \u2014 "
                                 "check for a Hourlet update, or re-select the database in case it moved.");
        QTest::newRow("another program holds the Things 3 database locked")
            << sources::Things3Error::busy().description()
            << QString::fromUtf8("The Things 3 database is busy: another program holds a lock on it. Hourlet will try "
                                 "again and show your tasks once it can read them.");
        QTest::newRow("this user may not read the Things 3 database")
            << sources::Things3Error::accessDenied(u"/home/me/Things/main.sqlite"_qs).description()
            << QString::fromUtf8("Hourlet isn't allowed to read the Things 3 database at /home/me/Things/main.sqlite. "
                                 "Give your user read access to that file and its folders; Hourlet will try again.");
    }

    // A plain string comparison, so any change to a message's wording or punctuation fails its
    // row.
    void errorTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }
};

// QTEST_MAIN supplies main(); including the .moc file is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_MAIN(TestAppSettings)
#include "tst_appsettings.moc"
