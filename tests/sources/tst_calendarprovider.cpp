/*
 * Tests CalendarProvider in two parts. makeCalendarEvent cuts a timed event to the minutes of one
 * local day, builds its id and fills in title and colour defaults. The provider asks for access
 * and loads a day from calendar files. Loading runs against a temporary home that CalendarHome
 * points HOME and XDG_DATA_HOME at, with vdir folders under .calendars and an Evolution calendar
 * file that can be made unreadable. All times are local to Berlin, set once in initTestCase.
 */
#include "TestSupport.h"

#include "sources/CalendarProvider.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>

using hourlet::platform::calendar::Calendar;
using hourlet::platform::calendar::Event;
using hourlet::sources::CalendarEvent;
using hourlet::sources::CalendarProvider;

namespace {

// The colour expected when an event has no calendar or its calendar has no colour.
const QColor grey = QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1.0f);

// A local time in 2024, the year all rows use.
QDateTime at(int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2024, month, day), QTime(hour, minute, second));
}

// A timed event with a fixed identifier and title and no calendar, so only its times vary.
Event timedEvent(const QDateTime& start, const QDateTime& end)
{
    return Event{QStringLiteral("cal:uid"), start, end, false, QStringLiteral("Meeting"), nullptr};
}

std::shared_ptr<const Calendar> calendarWithColor(std::optional<QColor> color)
{
    return std::make_shared<Calendar>(Calendar{QStringLiteral("vdir:work"), QStringLiteral("Work"), color});
}

// A temporary home whose ~/.calendars and Evolution folder the provider's store reads.
class CalendarHome {
public:
    // The old values are saved first so the destructor can put them back when the test ends.
    CalendarHome() : m_oldHome(qgetenv("HOME")), m_oldDataHome(qgetenv("XDG_DATA_HOME"))
    {
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/share")));
    }
    ~CalendarHome()
    {
        qputenv("HOME", m_oldHome);
        qputenv("XDG_DATA_HOME", m_oldDataHome);
    }

    // Writes relativePath under the home with the given VEVENTs wrapped in a calendar.
    QString write(const QString& relativePath, const QByteArray& events) const
    {
        const QString path = m_home.path() + QLatin1Char('/') + relativePath;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        // Every file, even one with no events, gets the calendar header and footer; callers that
        // need other content reopen and overwrite it, as the colour file below does.
        file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Hourlet tests//EN\r\n" + events
                   + "END:VCALENDAR\r\n");
        return path;
    }

private:
    QTemporaryDir m_home;
    QByteArray m_oldHome;
    QByteArray m_oldDataHome;
};

// start and end carry their own separator, so a caller can add parameters: ":20240510T070000Z" or
// ";VALUE=DATE:20240510".
QByteArray vevent(const QByteArray& uid, const QByteArray& summary, const QByteArray& start,
                  const QByteArray& end)
{
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:" + summary + "\r\nDTSTART" + start + "\r\nDTEND"
           + end + "\r\nEND:VEVENT\r\n";
}

void requestAccess(CalendarProvider& provider)
{
    // Runs the access request to its end before the test goes on.
    hourlet::test::waitFor(provider.requestAccess());
}

} // namespace

class TestCalendarProvider : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cutsEventsToTheDay_data();
    void cutsEventsToTheDay();
    void identifiers_data();
    void identifiers();
    void titlesAndColours();
    void demoModeServesBuiltInEvents();
    void withoutAccessTheListStays();
    void loadsTheDayFromTheCalendars();
    void refusedAccess();
};

void TestCalendarProvider::initTestCase()
{
    // Minutes are counted on the local clock; one fixed zone with a daylight-saving change.
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
}

void TestCalendarProvider::cutsEventsToTheDay_data()
{
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<bool>("placed");
    QTest::addColumn<qint64>("startMinutes");
    QTest::addColumn<qint64>("duration");

    const QDateTime may10 = at(5, 10, 12, 0);
    // 23:30 the evening before to 00:20 is cut at midnight: start 0, 20 minutes.
    QTest::newRow("from the evening before") << may10 << at(5, 9, 23, 30) << at(5, 10, 0, 20) << true << 0LL << 20LL;
    // 22:00 to 02:00 the next day keeps 22 × 60 = 1320 and the 120 minutes up to midnight.
    QTest::newRow("into the next day") << may10 << at(5, 10, 22, 0) << at(5, 11, 2, 0) << true << 1320LL << 120LL;
    // Five minutes are shown as 15, the shortest length seen in these rows.
    QTest::newRow("five minutes") << may10 << at(5, 10, 10, 0) << at(5, 10, 10, 5) << true << 600LL << 15LL;
    QTest::newRow("twenty seconds") << may10 << at(5, 10, 10, 0, 30) << at(5, 10, 10, 0, 50) << true << 600LL << 15LL;
    // Seconds are dropped from both ends: 10:00:59 to 10:30:10 counts as 10:00 to 10:30.
    QTest::newRow("seconds dropped") << may10 << at(5, 10, 10, 0, 59) << at(5, 10, 10, 30, 10) << true << 600LL << 30LL;
    QTest::newRow("the whole day") << may10 << at(5, 10, 0, 0) << at(5, 11, 0, 0) << true << 0LL << 1440LL;
    // Events without length, outside the day, reversed or missing a time give no event.
    QTest::newRow("no length") << may10 << at(5, 10, 10, 0) << at(5, 10, 10, 0) << false << 0LL << 0LL;
    QTest::newRow("ends at the day start") << may10 << at(5, 9, 23, 0) << at(5, 10, 0, 0) << false << 0LL << 0LL;
    QTest::newRow("starts at the day end") << may10 << at(5, 11, 0, 0) << at(5, 11, 1, 0) << false << 0LL << 0LL;
    QTest::newRow("ends before it starts") << may10 << at(5, 10, 11, 0) << at(5, 10, 10, 0) << false << 0LL << 0LL;
    QTest::newRow("no start") << may10 << QDateTime() << at(5, 10, 10, 0) << false << 0LL << 0LL;
    QTest::newRow("no end") << may10 << at(5, 10, 10, 0) << QDateTime() << false << 0LL << 0LL;

    // 2024-03-31: the clocks go from 02:00 to 03:00 in Berlin.
    const QDateTime springForward = at(3, 31, 12, 0);
    // Minutes follow the wall clock: 01:00 to 04:00 counts 180 although only two real hours pass,
    // and the 23-hour day still spans 1440.
    QTest::newRow("over the skipped hour") << springForward << at(3, 31, 1, 0) << at(3, 31, 4, 0) << true << 60LL << 180LL;
    QTest::newRow("the whole short day") << springForward << at(3, 31, 0, 0) << at(4, 1, 0, 0) << true << 0LL << 1440LL;
}

void TestCalendarProvider::cutsEventsToTheDay()
{
    QFETCH(QDateTime, date);
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, end);
    QFETCH(bool, placed);
    QFETCH(qint64, startMinutes);
    QFETCH(qint64, duration);

    const std::optional<CalendarEvent> event = CalendarProvider::makeCalendarEvent(timedEvent(start, end), date);
    QCOMPARE(event.has_value(), placed);
    if (!placed)
        return;
    QCOMPARE(event->startMinutes, startMinutes);
    QCOMPARE(event->duration, duration);
    QVERIFY(!event->isAllDay);
}

void TestCalendarProvider::identifiers_data()
{
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QString>("id");

    // 08:00 UTC on 10 May 2024 is 1715328000 seconds since 1970; the id joins the identifier and
    // that number with a dash.
    const QDateTime eight = QDateTime(QDate(2024, 5, 10), QTime(8, 0), Qt::UTC);
    QTest::newRow("identifier and start") << QStringLiteral("vdir:work:abc-1") << eight
                                          << QStringLiteral("vdir:work:abc-1-1715328000");
    QTest::newRow("same identifier, next day") << QStringLiteral("vdir:work:abc-1") << eight.addDays(1)
                                               << QStringLiteral("vdir:work:abc-1-1715414400");
    // The 999 ms are dropped, so the number stays 1715328000.
    QTest::newRow("fraction of a second dropped") << QStringLiteral("x") << eight.addMSecs(999)
                                                  << QStringLiteral("x-1715328000");
    // -1.5 s becomes -1, joined as "x--1".
    QTest::newRow("before 1970 truncates toward zero")
        << QStringLiteral("x") << QDateTime::fromMSecsSinceEpoch(-1500, Qt::UTC) << QStringLiteral("x--1");
    // A null identifier is replaced by "event"; a null start counts as 0.
    QTest::newRow("no identifier") << QString() << eight << QStringLiteral("event-1715328000");
    QTest::newRow("no start") << QStringLiteral("x") << QDateTime() << QStringLiteral("x-0");
}

void TestCalendarProvider::identifiers()
{
    QFETCH(QString, identifier);
    QFETCH(QDateTime, start);
    QFETCH(QString, id);

    // All-day, so that the event is placed whatever its dates.
    const Event event{identifier, start, start, true, std::nullopt, nullptr};
    QCOMPARE(CalendarProvider::makeCalendarEvent(event, at(5, 10, 12, 0))->id, id);
}

void TestCalendarProvider::titlesAndColours()
{
    const QDateTime date = at(5, 10, 12, 0);
    const QColor orange(0xff, 0x88, 0x00);

    Event allDay{QStringLiteral("a"), at(5, 10, 0, 0), at(5, 11, 0, 0), true, QStringLiteral("Holiday"),
                 calendarWithColor(orange)};
    // An all-day event is placed at minute 0 with length 0, keeping its title and calendar colour.
    const CalendarEvent expectedAllDay{QStringLiteral("a-") + QString::number(allDay.startDate.toSecsSinceEpoch()),
                                       QStringLiteral("Holiday"), 0, 0, orange, true};
    QCOMPARE(CalendarProvider::makeCalendarEvent(allDay, date), expectedAllDay);
    // An all-day event of another day is placed all the same: its dates are not looked at.
    allDay.startDate = allDay.startDate.addDays(-30);
    allDay.endDate = allDay.endDate.addDays(-30);
    QVERIFY(CalendarProvider::makeCalendarEvent(allDay, date).has_value());

    Event event = timedEvent(at(5, 10, 9, 0), at(5, 10, 10, 0));
    // Without a title the event is named Untitled; the colour falls back to grey both without a
    // calendar and with a colourless one.
    event.title.reset();
    QCOMPARE(CalendarProvider::makeCalendarEvent(event, date)->title, QStringLiteral("Untitled"));
    QCOMPARE(CalendarProvider::makeCalendarEvent(event, date)->calendarColor, grey);
    event.calendar = calendarWithColor(std::nullopt);
    QCOMPARE(CalendarProvider::makeCalendarEvent(event, date)->calendarColor, grey);
    event.calendar = calendarWithColor(orange);
    QCOMPARE(CalendarProvider::makeCalendarEvent(event, date)->calendarColor, orange);
}

void TestCalendarProvider::demoModeServesBuiltInEvents()
{
    // A home whose calendar cannot be read: asking it would refuse access.
    CalendarHome home;
    // The Evolution calendar is made a link to itself, so reading it fails.
    const QString calendar = home.write(QStringLiteral("share/evolution/calendar/system/calendar.ics"), {});
    QFile::remove(calendar);
    QVERIFY(QFile::link(QStringLiteral("calendar.ics"), calendar));

    CalendarProvider provider;
    // In demo mode access is granted without reading that file.
    provider.setIsDemoMode(true);
    requestAccess(provider);
    QVERIFY(provider.accessGranted());
    QVERIFY(!provider.accessDenied());

    // Three fixed events at 08:30, 11:30 and 16:00 (510, 690 and 960 minutes).
    const QList<CalendarEvent> expected = {
        {QStringLiteral("demo-standup"), QStringLiteral("Team standup"), 510, 15, QColor::fromRgbF(0.85f, 0.35f, 0.35f), false},
        {QStringLiteral("demo-design-review"), QStringLiteral("Design review"), 690, 30, QColor::fromRgbF(0.3f, 0.5f, 0.85f), false},
        {QStringLiteral("demo-one-on-one"), QStringLiteral("1:1 with Mira"), 960, 30, QColor::fromRgbF(0.45f, 0.65f, 0.4f), false},
    };
    provider.loadEvents(at(5, 10, 12, 0));
    QCOMPARE(provider.events(), expected);
    provider.setEvents({});
    // Cleared and reloaded for another date, the list is the same: demo events do not depend on
    // the day.
    provider.loadEvents(QDateTime(QDate(1999, 12, 31), QTime(23, 59)));
    QCOMPARE(provider.events(), expected);
}

void TestCalendarProvider::withoutAccessTheListStays()
{
    CalendarHome home;
    CalendarProvider provider;
    // Access is never requested here, so loading must leave this list as set.
    const QList<CalendarEvent> shown = {{QStringLiteral("x-0"), QStringLiteral("Shown"), 60, 15, grey, false}};
    provider.setEvents(shown);
    QSignalSpy eventsChanged(&provider, &CalendarProvider::eventsChanged);
    provider.loadEvents(at(5, 10, 12, 0));
    QCOMPARE(provider.events(), shown);
    provider.setEvents(shown);
    // Setting an equal list emits no eventsChanged, and the load without access emitted none
    // either.
    QCOMPARE(eventsChanged.count(), 0);
}

void TestCalendarProvider::loadsTheDayFromTheCalendars()
{
    CalendarHome home;
    // The same uid on two days; only the 10 May one falls on the loaded day.
    home.write(QStringLiteral(".calendars/work/standup.ics"),
               vevent("standup", "Standup", ":20240510T070000Z", ":20240510T071000Z")
                   + vevent("standup", "Standup", ":20240511T070000Z", ":20240511T071000Z"));
    home.write(QStringLiteral(".calendars/work/holiday.ics"),
               vevent("holiday", "Holiday", ";VALUE=DATE:20240510", ";VALUE=DATE:20240511"));
    // write only creates the path here; reopening with WriteOnly truncates it before the colour is
    // written.
    QFile colorFile(home.write(QStringLiteral(".calendars/work/color"), {}));
    QVERIFY(colorFile.open(QIODevice::WriteOnly));
    colorFile.write("#FF8800\n");
    colorFile.close();
    home.write(QStringLiteral(".calendars/other/late.ics"),
               vevent("late", "Late", ";TZID=Europe/Berlin:20240510T220000", ";TZID=Europe/Berlin:20240511T020000"));

    CalendarProvider provider;
    requestAccess(provider);
    QVERIFY(provider.accessGranted());
    QVERIFY(!provider.accessDenied());
    provider.loadEvents(at(5, 10, 15, 30));

    const QColor orange(0xff, 0x88, 0x00);
    // Standup at 07:00 UTC is 09:00 in Berlin summer time, 540 minutes, lengthened from 10 to 15.
    // The holiday's id uses local midnight, 1715292000, and the late event is cut at midnight to
    // 120 minutes. The work folder's colour file gives orange; the other folder gets grey.
    const QList<CalendarEvent> expected = {
        {QStringLiteral("vdir:work:holiday-1715292000"), QStringLiteral("Holiday"), 0, 0, orange, true},
        {QStringLiteral("vdir:work:standup-1715324400"), QStringLiteral("Standup"), 540, 15, orange, false},
        {QStringLiteral("vdir:other:late-1715371200"), QStringLiteral("Late"), 1320, 120, grey, false},
    };
    QCOMPARE(provider.events(), expected);

    QSignalSpy eventsChanged(&provider, &CalendarProvider::eventsChanged);
    provider.loadEvents(at(5, 10, 8, 0));
    // Another time on the same day emits nothing; a day without events empties the list with one
    // signal.
    QCOMPARE(eventsChanged.count(), 0);
    provider.loadEvents(at(5, 12, 8, 0));
    QCOMPARE(eventsChanged.count(), 1);
    QVERIFY(provider.events().isEmpty());
}

void TestCalendarProvider::refusedAccess()
{
    CalendarHome home;
    const QString calendar = home.write(QStringLiteral("share/evolution/calendar/system/calendar.ics"), {});
    QFile::remove(calendar);
    QVERIFY(QFile::link(QStringLiteral("calendar.ics"), calendar)); // a link to itself: unreadable

    CalendarProvider provider;
    QSignalSpy deniedChanged(&provider, &CalendarProvider::accessDeniedChanged);
    requestAccess(provider);
    QVERIFY(!provider.accessGranted());
    QVERIFY(provider.accessDenied());
    // The refusal is announced once.
    QCOMPARE(deniedChanged.count(), 1);
}

// Runs under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestCalendarProvider)
#include "tst_calendarprovider.moc"
