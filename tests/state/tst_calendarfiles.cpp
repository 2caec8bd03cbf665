/*
 * Tests that the calendar events shown for the selected day follow .ics files under the sandbox
 * home's .calendars folder. The files are edited in place, replaced by rename, removed, or added
 * in a collection folder created later. Helpers build iCalendar text and write it. CalendarState
 * starts an app state on shownDay with calendar events switched on. shownEvents renders the
 * provider's events as strings, so QTRY_COMPARE can poll until the file watching catches up.
 */
#include "AppStateSandbox.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace hourlet;
using hourlet::test::AppStateSandbox;

namespace {

// Every expected event is on this day; events dated the 22nd must not show.
const QDate shownDay(2025, 3, 21);

QString collectionFolder()
{
    return QDir(AppStateSandbox::home()).filePath(".calendars/work");
}

QByteArray calendarText(const QByteArrayList& events)
{
    // Lines end in CRLF as iCalendar requires; events are joined with no separator because each
    // already ends in CRLF.
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Hourlet tests//EN\r\n" + events.join()
           + "END:VCALENDAR\r\n";
}

QByteArray calendarEvent(const QByteArray& uid, const QByteArray& title, const QByteArray& start, const QByteArray& end)
{
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:" + title + "\r\nDTSTART:" + start + "\r\nDTEND:" + end
           + "\r\nEND:VEVENT\r\n";
}

// QVERIFY and QCOMPARE return only from this helper on failure; the test is marked failed but the
// caller goes on.
void writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(contents), contents.size());
}

// "title start-minute+duration" of each event the provider holds.
QStringList shownEvents(state::AppState& state)
{
    QStringList result;
    for (const sources::CalendarEvent& event : state.calendarProvider()->events())
        result.append(QStringLiteral("%1 %2+%3").arg(event.title).arg(event.startMinutes).arg(event.duration));
    return result;
}

// A state with calendar events switched on, showing shownDay.
struct CalendarState {
    test::FakeFolderChooser chooser;
    std::unique_ptr<state::AppState> state = test::makeAppState(chooser);

    CalendarState()
    {
        state->setTaskProvider(std::make_shared<test::FakeTaskProvider>());
        test::waitFor(state->initialize());
        test::waitFor(state->selectDate(QDateTime(shownDay, QTime(9, 0))));
        state->setShowCalendarEvents(true);
    }
};

} // namespace

class TestCalendarFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        AppStateSandbox::enter();
        // Start times are written in UTC. On 21 March Berlin is UTC+1, so 09:00Z shows as 10:00,
        // that is 600 minutes, and 17:00Z as 1080.
        qputenv("TZ", "Europe/Berlin");
    }
    void init()
    {
        AppStateSandbox::reset();
        QDir().mkpath(collectionFolder());
    }
    // Removes every collection, so no calendar file leaks into the next test.
    void cleanup() { QDir(QDir(AppStateSandbox::home()).filePath(".calendars")).removeRecursively(); }

    void editedFileChangesTheSelectedDay()
    {
        const QString path = QDir(collectionFolder()).filePath("plan.ics");
        writeFile(path, calendarText({calendarEvent("a", "Review", "20250321T090000Z", "20250321T100000Z"),
                                      calendarEvent("b", "Other day", "20250322T090000Z", "20250322T100000Z")}));
        CalendarState running;
        // Only the event on shownDay shows; "Other day" falls on the 22nd.
        QTRY_COMPARE(shownEvents(*running.state), QStringList{"Review 600+60"});

        // Rewritten in place: the event moves and gets a new title; another one arrives.
        writeFile(path, calendarText({calendarEvent("a", "Review moved", "20250321T130000Z", "20250321T140000Z"),
                                      calendarEvent("c", "Lunch", "20250321T110000Z", "20250321T113000Z")}));
        QTRY_COMPARE_WITH_TIMEOUT(shownEvents(*running.state), (QStringList{"Lunch 720+30", "Review moved 840+60"}),
                                  10000);

        // Replaced by rename, as sync tools write: the new contents count.
        const QString temporary = QDir(collectionFolder()).filePath(".plan.ics.tmp");
        writeFile(temporary, calendarText({calendarEvent("a", "Review", "20250321T070000Z", "20250321T073000Z")}));
        // rename replaces the watched file with a new one in a single step, rather than writing
        // into the old file.
        QVERIFY(::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0);
        QTRY_COMPARE_WITH_TIMEOUT(shownEvents(*running.state), QStringList{"Review 480+30"}, 10000);

        // Removed: the day is empty again.
        QVERIFY(QFile::remove(path));
        QTRY_COMPARE_WITH_TIMEOUT(shownEvents(*running.state), QStringList{}, 10000);
    }

    void newCalendarAppearsOnTheSelectedDay()
    {
        CalendarState running;
        // Waits for access, then processes the pending events so the initial empty load has
        // finished before anything is written.
        QTRY_VERIFY(running.state->calendarProvider()->accessGranted());
        QCoreApplication::processEvents();
        QVERIFY(running.state->calendarProvider()->events().isEmpty());

        // A collection created after calendars were switched on.
        const QString folder = QDir(AppStateSandbox::home()).filePath(".calendars/family");
        QVERIFY(QDir().mkpath(folder));
        writeFile(QDir(folder).filePath("party.ics"),
                  calendarText({calendarEvent("p", "Party", "20250321T170000Z", "20250321T200000Z")}));
        QTRY_COMPARE_WITH_TIMEOUT(shownEvents(*running.state), QStringList{"Party 1080+180"}, 10000);
    }
};

QTEST_GUILESS_MAIN(TestCalendarFiles)
#include "tst_calendarfiles.moc"
