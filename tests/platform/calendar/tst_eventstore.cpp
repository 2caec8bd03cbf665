/*
 * Tests how EventStore reads the calendars in a CalendarFixture home and what it reports for
 * single days. Most tests set a zone with ScopedTimeZone, write files, create a store, wait for
 * requestFullAccessToEvents, then turn each event of a local day into one text line and compare
 * whole lists, so both order and values are checked. occurrences runs one data table through this
 * path: UTC, named, file-defined and floating times, all-day spans, rules with exceptions,
 * overrides, cancellations and SEQUENCE. Other tests cover unreadable and broken input, link
 * loops, change notices, partial rereads through loadCalendars and time bounds on costly rules.
 */
#include "CalendarFixture.h"
#include "TestSupport.h"

#include "platform/calendar/EventIndex.h"
#include "platform/calendar/EventStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using hourlet::platform::calendar::Event;
using hourlet::platform::calendar::EventStore;
using hourlet::test::CalendarFixture;
using hourlet::test::ScopedTimeZone;

namespace {

// "title MM-dd HH:mm/MM-dd HH:mm" in local time, with " all-day" for all-day events.
QString describe(const Event& event)
{
    // For example, an event titled A from 08:00Z to 09:00Z, seen in Berlin in May, gives "A 05-10
    // 10:00/05-10 11:00".
    const QString format = QStringLiteral("MM-dd HH:mm");
    // A missing title shows as "(none)", so an event without SUMMARY still shows up in the
    // compared lists.
    return event.title.value_or(QStringLiteral("(none)")) + QLatin1Char(' ')
           + event.startDate.toLocalTime().toString(format) + QLatin1Char('/')
           + event.endDate.toLocalTime().toString(format)
           + (event.isAllDay ? QStringLiteral(" all-day") : QString());
}

// Returns the events in the order the store gives them; the describeDay comparisons depend on that
// order.
QList<Event> eventsOfDay(const EventStore& store, QDate day)
{
    // The window runs from local midnight to the next local midnight, so in Berlin it is 23 hours
    // long on 2024-03-31.
    return store.events(store.predicateForEvents(day.startOfDay(), day.addDays(1).startOfDay()));
}

QStringList describeDay(const EventStore& store, QDate day)
{
    QStringList result;
    for (const Event& event : eventsOfDay(store, day))
        result.append(describe(event));
    return result;
}

bool requestAccess(EventStore& store)
{
    // Blocks until the store's first load ends and returns whether access was granted; the access
    // rows expect false once no calendar at all can be read.
    return hourlet::test::waitFor(store.requestFullAccessToEvents());
}

// Ten weekly Mondays from 2024-05-06 10:00 Berlin time. May 13 is removed by a zoned EXDATE and
// June 3 by a UTC one (08:00Z is 10:00 in Berlin summer time). The second VEVENT has the same UID
// and replaces the May 20 occurrence with one on May 21 at 14:00.
const QByteArray weeklyWithExceptions = CalendarFixture::event({
    "UID:weekly", "SUMMARY:Weekly",
    "DTSTART;TZID=Europe/Berlin:20240506T100000", "DTEND;TZID=Europe/Berlin:20240506T110000",
    "RRULE:FREQ=WEEKLY;COUNT=10", "EXDATE;TZID=Europe/Berlin:20240513T100000",
    "EXDATE:20240603T080000Z"})
    + CalendarFixture::event({
        "UID:weekly", "SUMMARY:Moved", "RECURRENCE-ID;TZID=Europe/Berlin:20240520T100000",
        "DTSTART;TZID=Europe/Berlin:20240521T140000", "DTEND;TZID=Europe/Berlin:20240521T150000"});

// A zone defined only inside the file, a fixed +05:30 with no daylight saving, so 12:00 there is
// 06:30Z, which is 08:30 in Berlin in summer.
const QByteArray customZone =
    "BEGIN:VTIMEZONE\r\nTZID:Custom/Zone\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
    "TZOFFSETFROM:+0530\r\nTZOFFSETTO:+0530\r\nTZNAME:CZT\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";

} // namespace

// Each slot builds its own fixture, zone and store, so no two tests share files or environment.
class TestEventStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void occurrences_data();
    void occurrences();
    void describesEventsAndCalendars();
    void skipsBadInput();
    void access_data();
    void access();
    void strangeRulesEndQuickly_data();
    void strangeRulesEndQuickly();
    void linksLeadToEachFolderOnce();
    void destroyedMidLoadDoesNotWait();
    void overlongLinesAreDropped();
    void changeNoticeOncePerBurst();
    void rereadsOnlyChangedFiles();
};

// Columns: the TZ for the run, the calendar body written as one item, the local day queried, and
// the expected describe() lines in store order.
void TestEventStore::occurrences_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QStringList>("expected");

    const QByteArray berlin = "Europe/Berlin";
    const QByteArray utcMeeting = CalendarFixture::event(
        {"UID:u", "SUMMARY:A", "DTSTART:20240510T080000Z", "DTEND:20240510T090000Z"});
    // 09:00 in New York in May is 13:00Z (UTC-4), which is 15:00 in Berlin.
    const QByteArray newYorkMeeting = CalendarFixture::event(
        {"UID:ny", "SUMMARY:A", "DTSTART;TZID=America/New_York:20240510T090000",
         "DTEND;TZID=America/New_York:20240510T100000"});
    // With no zone and no Z, the wall time stays 09:00 whatever TZ the process has, as the Berlin
    // and Tokyo rows check.
    const QByteArray floating = CalendarFixture::event(
        {"UID:f", "SUMMARY:A", "DTSTART:20240510T090000", "DTEND:20240510T100000"});
    const QByteArray overnight = CalendarFixture::event(
        {"UID:n", "SUMMARY:Night", "DTSTART;TZID=Europe/Berlin:20240509T220000",
         "DTEND;TZID=Europe/Berlin:20240510T020000"});
    // The series starts at 10:00 Berlin time, which is 08:00Z, so UNTIL equals the May 8 start and
    // that occurrence is kept: the bound is inclusive.
    const QByteArray dailyUntil = CalendarFixture::event(
        {"UID:d", "SUMMARY:Daily", "DTSTART;TZID=Europe/Berlin:20240506T100000",
         "DURATION:PT30M", "RRULE:FREQ=DAILY;UNTIL=20240508T080000Z"});
    // The plain rows use 2024-05-10 in Berlin, where summer time gives UTC+2.
    const QDate may10(2024, 5, 10);

    // 08:00Z plus the two hours of Berlin summer time gives 10:00.
    QTest::newRow("utc time") << berlin << utcMeeting << may10
                              << QStringList{"A 05-10 10:00/05-10 11:00"};
    QTest::newRow("zoned time in Berlin") << berlin << newYorkMeeting << may10
                                          << QStringList{"A 05-10 15:00/05-10 16:00"};
    QTest::newRow("zoned time in New York") << QByteArray("America/New_York") << newYorkMeeting << may10
                                            << QStringList{"A 05-10 09:00/05-10 10:00"};
    QTest::newRow("floating time in Berlin") << berlin << floating << may10
                                             << QStringList{"A 05-10 09:00/05-10 10:00"};
    QTest::newRow("floating time in Tokyo") << QByteArray("Asia/Tokyo") << floating << may10
                                            << QStringList{"A 05-10 09:00/05-10 10:00"};
    QTest::newRow("zone defined in the file")
        << berlin
        << customZone + CalendarFixture::event({"UID:c", "SUMMARY:A", "DTSTART;TZID=Custom/Zone:20240510T120000",
                                                "DTEND;TZID=Custom/Zone:20240510T130000"})
        << may10 << QStringList{"A 05-10 08:30/05-10 09:30"};
    // 2024-08-16 is fourteen weeks after 2024-05-10, and the fixed offset keeps 12:00 there at
    // 08:30 in Berlin.
    QTest::newRow("weekly in a zone defined in the file, weeks on")
        << berlin
        << customZone + CalendarFixture::event({"UID:c", "SUMMARY:A", "DTSTART;TZID=Custom/Zone:20240510T120000",
                                                "DTEND;TZID=Custom/Zone:20240510T130000", "RRULE:FREQ=WEEKLY"})
        << QDate(2024, 8, 16) << QStringList{"A 08-16 08:30/08-16 09:30"};
    // The expected 03:00 follows from reading the Windows name as +02:00 in May: 09:00 is 07:00Z,
    // and New York at UTC-4 shows that as 03:00.
    QTest::newRow("Windows zone name")
        << QByteArray("America/New_York")
        << CalendarFixture::event({"UID:w", "SUMMARY:A", "DTSTART;TZID=W. Europe Standard Time:20240510T090000",
                                   "DTEND;TZID=W. Europe Standard Time:20240510T100000"})
        << may10 << QStringList{"A 05-10 03:00/05-10 04:00"};

    // A date DTEND is exclusive, so the trip covers May 9 and May 10 but not May 11.
    const QByteArray twoDays = CalendarFixture::event(
        {"UID:a", "SUMMARY:Trip", "DTSTART;VALUE=DATE:20240509", "DTEND;VALUE=DATE:20240511"});
    QTest::newRow("all-day, second of two days") << berlin << twoDays << may10
                                                 << QStringList{"Trip 05-09 00:00/05-11 00:00 all-day"};
    QTest::newRow("all-day, day after its end") << berlin << twoDays << QDate(2024, 5, 11) << QStringList{};
    QTest::newRow("all-day without end lasts one day")
        << berlin << CalendarFixture::event({"UID:b", "SUMMARY:Day", "DTSTART;VALUE=DATE:20240510"}) << may10
        << QStringList{"Day 05-10 00:00/05-11 00:00 all-day"};
    // 2024-03-31 has only 23 hours in Berlin, yet the all-day event still ends at the next
    // midnight.
    QTest::newRow("all-day on the day clocks go forward")
        << berlin << CalendarFixture::event({"UID:b", "SUMMARY:Day", "DTSTART;VALUE=DATE:20240331"})
        << QDate(2024, 3, 31) << QStringList{"Day 03-31 00:00/04-01 00:00 all-day"};

    // An event from 22:00 to 02:00 shows on both days it touches with its full times, and not on
    // the day after.
    QTest::newRow("crossing midnight, first day") << berlin << overnight << QDate(2024, 5, 9)
                                                  << QStringList{"Night 05-09 22:00/05-10 02:00"};
    QTest::newRow("crossing midnight, second day") << berlin << overnight << may10
                                                   << QStringList{"Night 05-09 22:00/05-10 02:00"};
    QTest::newRow("crossing midnight, day after") << berlin << overnight << QDate(2024, 5, 11) << QStringList{};
    // The hour from 02:00 to 03:00 does not exist that night, so the event lasts two real hours
    // but keeps the clock times it was written with.
    QTest::newRow("over the skipped hour")
        << berlin
        << CalendarFixture::event({"UID:s", "SUMMARY:Early", "DTSTART;TZID=Europe/Berlin:20240331T010000",
                                   "DTEND;TZID=Europe/Berlin:20240331T040000"})
        << QDate(2024, 3, 31) << QStringList{"Early 03-31 01:00/03-31 04:00"};

    // May 27 is the fourth Monday and has no exception, so it shows the plain occurrence.
    QTest::newRow("weekly, plain week") << berlin << weeklyWithExceptions << QDate(2024, 5, 27)
                                        << QStringList{"Weekly 05-27 10:00/05-27 11:00"};
    QTest::newRow("weekly, zoned exception") << berlin << weeklyWithExceptions << QDate(2024, 5, 13) << QStringList{};
    QTest::newRow("weekly, UTC exception") << berlin << weeklyWithExceptions << QDate(2024, 6, 3) << QStringList{};
    // The override's RECURRENCE-ID takes May 20 away, and its DTSTART puts the occurrence on May
    // 21.
    QTest::newRow("weekly, moved away") << berlin << weeklyWithExceptions << QDate(2024, 5, 20) << QStringList{};
    QTest::newRow("weekly, moved here") << berlin << weeklyWithExceptions << QDate(2024, 5, 21)
                                        << QStringList{"Moved 05-21 14:00/05-21 15:00"};
    // COUNT=10 ends at July 8, the tenth Monday. Excluded and moved occurrences still count toward
    // the ten, otherwise the two EXDATEs would push the series past July 15.
    QTest::newRow("weekly, after its count") << berlin << weeklyWithExceptions << QDate(2024, 7, 15) << QStringList{};
    // The series keeps 10:00 local time across March 31, which is 09:00Z before the change and
    // 08:00Z after it.
    QTest::newRow("weekly across the clock change")
        << berlin
        << CalendarFixture::event({"UID:w", "SUMMARY:Weekly", "DTSTART;TZID=Europe/Berlin:20240318T100000",
                                   "DTEND;TZID=Europe/Berlin:20240318T110000", "RRULE:FREQ=WEEKLY"})
        << QDate(2024, 4, 1) << QStringList{"Weekly 04-01 10:00/04-01 11:00"};
    QTest::newRow("daily, last day of UNTIL") << berlin << dailyUntil << QDate(2024, 5, 8)
                                              << QStringList{"Daily 05-08 10:00/05-08 10:30"};
    QTest::newRow("daily, after UNTIL") << berlin << dailyUntil << QDate(2024, 5, 9) << QStringList{};
    // Both comma-separated dates, May 8 and May 9, are removed.
    QTest::newRow("exceptions listed in one line")
        << berlin
        << CalendarFixture::event({"UID:x", "SUMMARY:X", "DTSTART:20240506T100000Z", "DTEND:20240506T110000Z",
                                   "RRULE:FREQ=DAILY", "EXDATE:20240508T100000Z,20240509T100000Z"})
        << QDate(2024, 5, 9) << QStringList{};
    // A date-only EXDATE removes the timed occurrence on that local date, here the one at 23:30 on
    // May 8.
    QTest::newRow("exception by day on a timed event")
        << berlin
        << CalendarFixture::event({"UID:x", "SUMMARY:X", "DTSTART;TZID=Europe/Berlin:20240506T233000",
                                   "DTEND;TZID=Europe/Berlin:20240506T234500", "RRULE:FREQ=DAILY",
                                   "EXDATE;VALUE=DATE:20240508"})
        << QDate(2024, 5, 8) << QStringList{};
    // A weekly all-day series from Monday May 6; the override moves the May 13 occurrence to
    // Tuesday May 14.
    const QByteArray bins = CalendarFixture::event({"UID:b", "SUMMARY:Bins", "DTSTART;VALUE=DATE:20240506",
                                                    "RRULE:FREQ=WEEKLY"})
                            + CalendarFixture::event({"UID:b", "SUMMARY:Bins late", "RECURRENCE-ID;VALUE=DATE:20240513",
                                                      "DTSTART;VALUE=DATE:20240514"});
    QTest::newRow("all-day occurrence moved away") << berlin << bins << QDate(2024, 5, 13) << QStringList{};
    QTest::newRow("all-day occurrence moved here") << berlin << bins << QDate(2024, 5, 14)
                                                   << QStringList{"Bins late 05-14 00:00/05-15 00:00 all-day"};
    // RDATE adds 12:00Z, which is 14:00 in Berlin, with the same one-hour length as the first
    // occurrence.
    QTest::newRow("extra date")
        << berlin
        << CalendarFixture::event({"UID:r", "SUMMARY:R", "DTSTART:20240506T100000Z", "DTEND:20240506T110000Z",
                                   "RDATE:20240509T120000Z"})
        << QDate(2024, 5, 9) << QStringList{"R 05-09 14:00/05-09 15:00"};
    // Each occurrence spans three days from a Monday; the one on June 10, five weeks on, still
    // covers Wednesday June 12.
    QTest::newRow("long weekly all-day event begun days before")
        << berlin
        << CalendarFixture::event({"UID:l", "SUMMARY:Fair", "DTSTART;VALUE=DATE:20240506",
                                   "DTEND;VALUE=DATE:20240509", "RRULE:FREQ=WEEKLY"})
        << QDate(2024, 6, 12) << QStringList{"Fair 06-10 00:00/06-13 00:00 all-day"};
    // Monday 09:00Z to Wednesday 17:00Z is 11:00 to 19:00 in Berlin; it is queried on the
    // Wednesday of the sixth occurrence.
    QTest::newRow("long weekly timed event begun days before")
        << berlin
        << CalendarFixture::event({"UID:l", "SUMMARY:Shift", "DTSTART:20240506T090000Z",
                                   "DTEND:20240508T170000Z", "RRULE:FREQ=WEEKLY"})
        << QDate(2024, 6, 12) << QStringList{"Shift 06-10 11:00/06-12 19:00"};

    // February never has a 30th, so the rule adds nothing, but the start itself still counts as
    // one occurrence.
    const QByteArray neverMatching = CalendarFixture::event(
        {"UID:nm", "SUMMARY:Strange", "DTSTART:20240510T080000Z", "DTEND:20240510T090000Z",
         "RRULE:FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=30"});
    // A weekly series from Friday May 3 at 22:00 reaches Friday May 31, whose occurrence ends on
    // June 1 at 02:00.
    QTest::newRow("weekly overnight across the turn of a month")
        << berlin
        << CalendarFixture::event({"UID:o", "SUMMARY:Night shift", "DTSTART;TZID=Europe/Berlin:20240503T220000",
                                   "DTEND;TZID=Europe/Berlin:20240504T020000", "RRULE:FREQ=WEEKLY"})
        << QDate(2024, 6, 1) << QStringList{"Night shift 05-31 22:00/06-01 02:00"};
    QTest::newRow("rule that never matches keeps its start") << berlin << neverMatching << may10
                                                            << QStringList{"Strange 05-10 10:00/05-10 11:00"};
    QTest::newRow("rule that never matches, later day") << berlin << neverMatching << QDate(2024, 5, 11)
                                                        << QStringList{};
    const QByteArray hourlySince2020 = CalendarFixture::event(
        {"UID:h", "SUMMARY:Check", "DTSTART:20200106T090000Z", "DURATION:PT30M",
         "RRULE:FREQ=HOURLY;BYHOUR=9,15"});
    // BYHOUR works on the start's UTC hours. March 11, 2031 is before Berlin's clock change that
    // year, so 09:00Z and 15:00Z show as 10:00 and 16:00.
    QTest::newRow("hourly series years after its start")
        << berlin << hourlySince2020 << QDate(2031, 3, 11)
        << QStringList{"Check 03-11 10:00/03-11 10:30", "Check 03-11 16:00/03-11 16:30"};
    // From 03:00Z the next steps are 10:00Z and 17:00Z, and the one after falls on May 11. Berlin
    // therefore sees 05:00, 12:00 and 19:00.
    QTest::newRow("hourly series with an interval, years on")
        << berlin
        << CalendarFixture::event({"UID:h", "SUMMARY:Pill", "DTSTART:20200106T010000Z", "DURATION:PT5M",
                                   "RRULE:FREQ=HOURLY;INTERVAL=7"})
        // Steps of seven hours from 2020-01-06 01:00Z reach 2024-05-10 03:00Z.
        << may10
        << QStringList{"Pill 05-10 05:00/05-10 05:05", "Pill 05-10 12:00/05-10 12:05",
                       "Pill 05-10 19:00/05-10 19:05"};
    // The series began 144 years before the queried day and still lands at 07:00 local time.
    QTest::newRow("daily series begun in 1880")
        << berlin
        << CalendarFixture::event({"UID:o", "SUMMARY:Old", "DTSTART;TZID=Europe/Berlin:18800101T070000",
                                   "DURATION:PT30M", "RRULE:FREQ=DAILY"})
        << may10 << QStringList{"Old 05-10 07:00/05-10 07:30"};
    const QByteArray weeklyForever = CalendarFixture::event(
        {"UID:w", "SUMMARY:Weekly", "DTSTART;TZID=Europe/Berlin:20240506T100000",
         "DTEND;TZID=Europe/Berlin:20240506T110000", "RRULE:FREQ=WEEKLY"});
    // 7 × 52 × 16 = 5824 days, which is 20 fewer than sixteen calendar years with their four leap
    // days. The date is therefore Monday 2040-04-16, in summer time.
    QTest::newRow("weekly series sixteen years on") << berlin << weeklyForever
                                                    << QDate(2024, 5, 6).addDays(7 * 52 * 16)
                                                    << QStringList{"Weekly 04-16 10:00/04-16 11:00"};
    // 02:30 does not exist on March 31 in Berlin, so the start moves forward an hour to 03:30
    // while the end stays at 04:30.
    QTest::newRow("floating time in the skipped hour")
        << berlin
        << CalendarFixture::event({"UID:g", "SUMMARY:Gap", "DTSTART:20240331T023000", "DTEND:20240331T043000"})
        << QDate(2024, 3, 31) << QStringList{"Gap 03-31 03:30/03-31 04:30"};

    // The override for May 13 is cancelled: that day shows nothing, while the other occurrences of
    // the five-week series stay.
    const QByteArray cancelledInstance = CalendarFixture::event(
        {"UID:ci", "SUMMARY:Sync", "DTSTART;TZID=Europe/Berlin:20240506T100000",
         "DTEND;TZID=Europe/Berlin:20240506T110000", "RRULE:FREQ=WEEKLY;COUNT=5"})
        + CalendarFixture::event({"UID:ci", "SUMMARY:Sync", "RECURRENCE-ID;TZID=Europe/Berlin:20240513T100000",
                                  "DTSTART;TZID=Europe/Berlin:20240513T100000",
                                  "DTEND;TZID=Europe/Berlin:20240513T110000", "STATUS:CANCELLED"});
    QTest::newRow("cancelled occurrence") << berlin << cancelledInstance << QDate(2024, 5, 13) << QStringList{};
    QTest::newRow("occurrence after the cancelled one") << berlin << cancelledInstance << QDate(2024, 5, 20)
                                                        << QStringList{"Sync 05-20 10:00/05-20 11:00"};
    // A cancelled single event is dropped entirely rather than shown with its status.
    QTest::newRow("cancelled event")
        << berlin
        << CalendarFixture::event({"UID:x", "SUMMARY:Off", "DTSTART:20240510T080000Z", "DTEND:20240510T090000Z",
                                   "STATUS:CANCELLED"})
        << may10 << QStringList{};
    // The higher SEQUENCE wins even though it comes first in the file, and its 09:00Z start shows
    // as 11:00.
    QTest::newRow("two SEQUENCE versions, the newer first")
        << berlin
        << CalendarFixture::event({"UID:s", "SEQUENCE:2", "SUMMARY:New", "DTSTART:20240510T090000Z",
                                   "DTEND:20240510T100000Z"})
            + CalendarFixture::event({"UID:s", "SEQUENCE:1", "SUMMARY:Old", "DTSTART:20240510T080000Z",
                                      "DTEND:20240510T090000Z"})
        << may10 << QStringList{"New 05-10 11:00/05-10 12:00"};
    // The added override has SEQUENCE:3 and the first one has none, so it replaces the May 21
    // version at 14:00.
    QTest::newRow("a newer SEQUENCE of a changed occurrence")
        << berlin
        << weeklyWithExceptions
               + CalendarFixture::event({"UID:weekly", "SEQUENCE:3", "SUMMARY:Moved again",
                                         "RECURRENCE-ID;TZID=Europe/Berlin:20240520T100000",
                                         "DTSTART;TZID=Europe/Berlin:20240521T160000",
                                         "DTEND;TZID=Europe/Berlin:20240521T170000"})
        << QDate(2024, 5, 21) << QStringList{"Moved again 05-21 16:00/05-21 17:00"};
    // X-WR-TIMEZONE gives floating times a zone: 09:00 in New York is 13:00Z, which is 15:00 in
    // Berlin.
    QTest::newRow("calendar zone for floating times")
        << berlin
        << "X-WR-TIMEZONE:America/New_York\r\n"
               + CalendarFixture::event({"UID:f", "SUMMARY:A", "DTSTART:20240510T090000", "DTEND:20240510T100000"})
        << may10 << QStringList{"A 05-10 15:00/05-10 16:00"};
    // Reading goes on past the NUL byte, so the event after it is still found: 10:00Z shows as
    // 12:00.
    QTest::newRow("text after a NUL byte")
        << berlin
        << CalendarFixture::event({"UID:a", "SUMMARY:Before", "DTSTART:20240510T080000Z", "DTEND:20240510T090000Z"})
               + QByteArray(1, '\0')
               + CalendarFixture::event({"UID:b", "SUMMARY:After", "DTSTART:20240510T100000Z",
                                         "DTEND:20240510T110000Z"})
        << may10 << QStringList{"Before 05-10 10:00/05-10 11:00", "After 05-10 12:00/05-10 13:00"};
}

// Each row sets TZ, writes its body as one item, loads the store and compares that day's lines in
// order.
void TestEventStore::occurrences()
{
    QFETCH(QByteArray, zone);
    QFETCH(QByteArray, body);
    QFETCH(QDate, day);
    QFETCH(QStringList, expected);

    // Set before anything is read, so every conversion in the row, including describe's
    // toLocalTime, uses the row's zone.
    ScopedTimeZone timeZone(zone);
    CalendarFixture fixture;
    // The body is wrapped here, so writeItem finds BEGIN:VCALENDAR and writes it unchanged. This
    // keeps the VTIMEZONE and X-WR-TIMEZONE lines at calendar level.
    fixture.writeItem(QStringLiteral("personal"), QStringLiteral("item.ics"), CalendarFixture::calendar(body));
    EventStore store;
    QVERIFY(requestAccess(store));
    QCOMPARE(describeDay(store, day), expected);
}

// Checks identifiers, titles and colours across a vdir collection, a nested collection and an
// Evolution calendar on May 7.
void TestEventStore::describesEventsAndCalendars()
{
    ScopedTimeZone timeZone("Europe/Berlin");
    CalendarFixture fixture;
    // The color and displayname files become the calendar's colour and title.
    fixture.addCollection(QStringLiteral("work"), QStringLiteral("#336699"), QStringLiteral("Work"));
    fixture.writeItem(QStringLiteral("work"), QStringLiteral("standup.ics"),
                      CalendarFixture::event({"UID:standup", "SUMMARY:Standup", "DTSTART:20240506T080000Z",
                                              "DTEND:20240506T081500Z", "RRULE:FREQ=DAILY;COUNT=5"}));
    // A nested collection whose event has no UID and no SUMMARY; it is all-day because its start
    // is a date.
    fixture.writeItem(QStringLiteral("home/family"), QStringLiteral("nameless.ics"),
                      CalendarFixture::event({"DTSTART;VALUE=DATE:20240507"}));
    fixture.writeEvolutionCalendar(QStringLiteral("system"),
                                   CalendarFixture::event({"UID:lunch", "SUMMARY:Lunch",
                                                           "DTSTART:20240507T110000Z", "DTEND:20240507T120000Z"}));
    EventStore store;
    QVERIFY(requestAccess(store));

    const QList<Event> events = eventsOfDay(store, QDate(2024, 5, 7));
    // Ordered by start: the all-day event begins at local midnight (May 6 22:00Z), before the
    // standup at 08:00Z and the lunch at 11:00Z.
    QCOMPARE(events.size(), 3);
    const Event& family = events.at(0);
    // Without a UID, the identifier ends in the file's base name; before it come vdir: and the
    // collection's path below ~/.calendars.
    QCOMPARE(family.eventIdentifier, QStringLiteral("vdir:home/family:nameless"));
    QVERIFY(family.isAllDay);
    QVERIFY(!family.title);
    // Without a displayname file, the title is the last folder name, family, and not home/family.
    QCOMPARE(family.calendar->title, QStringLiteral("family"));
    QVERIFY(!family.calendar->color);

    const Event& standup = events.at(1);
    QCOMPARE(standup.eventIdentifier, QStringLiteral("vdir:work:standup"));
    QCOMPARE(standup.startDate, QDateTime(QDate(2024, 5, 7), QTime(8, 0), Qt::UTC));
    QCOMPARE(standup.endDate, QDateTime(QDate(2024, 5, 7), QTime(8, 15), Qt::UTC));
    QCOMPARE(standup.title, QStringLiteral("Standup"));
    QVERIFY(!standup.isAllDay);
    QCOMPARE(standup.calendar->title, QStringLiteral("Work"));
    // "#336699" is read as the hex channels 0x33, 0x66 and 0x99.
    QCOMPARE(standup.calendar->color, QColor(0x33, 0x66, 0x99));
    // Every occurrence of a series carries the series' identifier.
    QCOMPARE(eventsOfDay(store, QDate(2024, 5, 9)).value(0).eventIdentifier, standup.eventIdentifier);

    const Event& lunch = events.at(2);
    // Evolution events carry the evolution: prefix and their calendar folder's name.
    QCOMPARE(lunch.eventIdentifier, QStringLiteral("evolution:system:lunch"));
    QCOMPARE(lunch.calendar->title, QStringLiteral("system"));
}

// Loads one good collection beside a collection of broken files; only the broken parts are lost.
void TestEventStore::skipsBadInput()
{
    ScopedTimeZone timeZone("Europe/Berlin");
    CalendarFixture fixture;
    const QByteArray good = CalendarFixture::event(
        {"UID:good", "SUMMARY:Good", "DTSTART:20240510T080000Z", "DTEND:20240510T090000Z"});
    fixture.writeItem(QStringLiteral("good"), QStringLiteral("good.ics"), good);
    // The text has no BEGIN:VCALENDAR, so writeItem wraps it in one.
    fixture.writeItem(QStringLiteral("bad"), QStringLiteral("garbage.ics"), "this is not a calendar\n\x01\x02");
    fixture.writeItem(QStringLiteral("bad"), QStringLiteral("todo.ics"),
                      CalendarFixture::calendar("BEGIN:VTODO\r\nUID:t\r\nSUMMARY:Todo\r\nEND:VTODO\r\n"));
    // A VEVENT without DTSTART is dropped, but the event beside it in the same file is kept.
    fixture.writeItem(QStringLiteral("bad"), QStringLiteral("startless.ics"),
                      CalendarFixture::event({"UID:nostart", "SUMMARY:No start", "DTEND:20240510T090000Z"})
                          + CalendarFixture::event({"UID:mate", "SUMMARY:Beside it", "DTSTART:20240510T100000Z",
                                                    "DTEND:20240510T110000Z"}));
    fixture.writeItem(QStringLiteral("bad"), QStringLiteral("baddate.ics"),
                      CalendarFixture::event({"UID:baddate", "SUMMARY:Bad date", "DTSTART:2024-05-10 soon",
                                              "DTEND:20240510T090000Z"}));
    // A rule that cannot be parsed leaves the event as a single occurrence, the 14:00 line below.
    fixture.writeItem(QStringLiteral("bad"), QStringLiteral("badrule.ics"),
                      CalendarFixture::event({"UID:badrule", "SUMMARY:Bad rule", "DTSTART:20240510T120000Z",
                                              "DTEND:20240510T130000Z", "RRULE:FREQ=SOMETIMES;COUNT=x"}));
    // It contains BEGIN:VCALENDAR, so it is written as is, cut off with no END lines.
    fixture.writeItem(QStringLiteral("bad"), QStringLiteral("truncated.ics"),
                      "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:cut\r\nSUMMARY:Cut");
    // Same content as good.ics; if it were read, Good would appear twice.
    const QString unreadable = fixture.writeItem(QStringLiteral("bad"), QStringLiteral("locked.ics"), good);
    CalendarFixture::makeUnreadable(unreadable);

    EventStore store;
    QVERIFY(requestAccess(store));
    // In Berlin, 08:00Z, 10:00Z and 12:00Z become 10:00, 12:00 and 14:00.
    QCOMPARE(describeDay(store, QDate(2024, 5, 10)),
             (QStringList{"Good 05-10 10:00/05-10 11:00", "Beside it 05-10 12:00/05-10 13:00",
                          "Bad rule 05-10 14:00/05-10 15:00"}));
}

// Columns: paths below home to make unreadable, whether access is granted, and the lines shown on
// May 10.
void TestEventStore::access_data()
{
    QTest::addColumn<QStringList>("unreadable");
    QTest::addColumn<bool>("granted");
    QTest::addColumn<QStringList>("shown");

    // The paths are relative to the fixture's home, and the test joins them to it.
    const QString item = QStringLiteral(".calendars/work/item.ics");
    const QString collections = QStringLiteral(".calendars");
    const QString collection = QStringLiteral(".calendars/work");
    const QString evolution = QStringLiteral(".local/share/evolution/calendar/system/calendar.ics");
    const QString work = QStringLiteral("Work 05-10 10:00/05-10 11:00");
    const QString system = QStringLiteral("System 05-10 12:00/05-10 13:00");
    QTest::newRow("nothing unreadable") << QStringList{} << true << QStringList{work, system};
    QTest::newRow("an item of a collection") << QStringList{item} << true << QStringList{system};
    // A folder made unreadable is replaced by a link to itself, so every collection under it
    // disappears.
    QTest::newRow("the collections folder") << QStringList{collections} << true << QStringList{system};
    QTest::newRow("one collection") << QStringList{collection} << true << QStringList{system};
    QTest::newRow("an Evolution calendar") << QStringList{evolution} << true << QStringList{work};
    // In these rows, access is refused only when neither the vdir tree nor the Evolution calendar
    // can be read; one readable source is enough.
    QTest::newRow("every calendar") << QStringList{collections, evolution} << false << QStringList{};
}

void TestEventStore::access()
{
    QFETCH(QStringList, unreadable);
    QFETCH(bool, granted);
    QFETCH(QStringList, shown);

    ScopedTimeZone timeZone("Europe/Berlin");
    CalendarFixture fixture;
    fixture.writeItem(QStringLiteral("work"), QStringLiteral("item.ics"),
                      CalendarFixture::event({"UID:w", "SUMMARY:Work", "DTSTART:20240510T080000Z",
                                              "DTEND:20240510T090000Z"}));
    fixture.writeEvolutionCalendar(QStringLiteral("system"),
                                   CalendarFixture::event({"UID:s", "SUMMARY:System", "DTSTART:20240510T100000Z",
                                                           "DTEND:20240510T110000Z"}));
    // Each path is made unreadable before the store exists, so the first load already meets it.
    for (const QString& path : unreadable)
        CalendarFixture::makeUnreadable(fixture.home() + QLatin1Char('/') + path);
    // A calendar that is skipped says so in the log (an item of a collection is not a calendar).
    if (!unreadable.isEmpty() && !unreadable.contains(QStringLiteral(".calendars/work/item.ics")))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Skipped ")));
    EventStore store;
    QCOMPARE(requestAccess(store), granted);
    QCOMPARE(describeDay(store, QDate(2024, 5, 10)), shown);
}

// Several edits close together must give one changed signal, and the reread must reflect every
// edit.
void TestEventStore::changeNoticeOncePerBurst()
{
    ScopedTimeZone timeZone("Europe/Berlin");
    CalendarFixture fixture;
    const auto meeting = [](const QByteArray& title) {
        return CalendarFixture::event({"UID:m", "SUMMARY:" + title, "DTSTART:20240510T080000Z",
                                       "DTEND:20240510T090000Z"});
    };
    const QString item = fixture.writeItem(QStringLiteral("work"), QStringLiteral("m.ics"), meeting("First"));
    const QDate day(2024, 5, 10);
    EventStore store;
    // The burst below is written well inside 200 ms, so it should merge into one notice.
    store.setChangeDebounceInterval(200);
    QVERIFY(requestAccess(store));
    // The spy is created after the first load, so notices from loading are not counted.
    QSignalSpy changed(&store, &EventStore::changed);

    // A burst: the file rewritten in place three times, one more file, a new collection.
    for (const QByteArray title : {"Second", "Third", "Fourth"})
        CalendarFixture::writeFile(item, CalendarFixture::calendar(meeting(title)));
    fixture.writeItem(QStringLiteral("work"), QStringLiteral("n.ics"),
                      CalendarFixture::event({"UID:n", "SUMMARY:New", "DTSTART:20240510T120000Z",
                                              "DTEND:20240510T130000Z"}));
    fixture.writeItem(QStringLiteral("later"), QStringLiteral("l.ics"),
                      CalendarFixture::event({"UID:l", "SUMMARY:Later", "DTSTART:20240510T140000Z",
                                              "DTEND:20240510T150000Z"}));
    // wait returns at the first signal; the extra half second lets any later notice arrive before
    // the count is checked.
    QVERIFY(changed.wait(5000));
    QTest::qWait(500);
    QCOMPARE(changed.count(), 1);
    // 08:00Z, 12:00Z and 14:00Z show as 10:00, 14:00 and 16:00, and the new later collection was
    // found without making a new store.
    QCOMPARE(describeDay(store, day),
             (QStringList{"Fourth 05-10 10:00/05-10 11:00", "New 05-10 14:00/05-10 15:00",
                          "Later 05-10 16:00/05-10 17:00"}));

    // Replacing a file by rename is noticed as well; removing one takes its events away.
    const QString replacement = item + QStringLiteral(".tmp");
    // The new content reaches the old name through a rename, not by writing into the file.
    CalendarFixture::writeFile(replacement, CalendarFixture::calendar(meeting("Fifth")));
    QVERIFY(QFile::remove(item));
    QVERIFY(QFile::rename(replacement, item));
    // Removing l.ics belongs to the same second burst, so the count must rise to exactly two.
    QVERIFY(QFile::remove(fixture.vdirRoot() + QStringLiteral("/later/l.ics")));
    QVERIFY(changed.wait(5000));
    QTest::qWait(500);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(describeDay(store, day),
             (QStringList{"Fifth 05-10 10:00/05-10 11:00", "New 05-10 14:00/05-10 15:00"}));
}

// Calls loadCalendars directly. The second run gets the first run's files and a list of paths to
// read again whatever their state.
void TestEventStore::rereadsOnlyChangedFiles()
{
    using namespace hourlet::platform::calendar;
    CalendarFixture fixture;
    const auto item = [&fixture](const QString& name) {
        return fixture.writeItem(QStringLiteral("work"), name + QStringLiteral(".ics"),
                                 CalendarFixture::event({"UID:" + name.toUtf8(), "DTSTART:20240510T080000Z"}));
    };
    const QString kept = item(QStringLiteral("kept"));
    const QString rewritten = item(QStringLiteral("rewritten"));
    const QString named = item(QStringLiteral("named"));
    const QDateTime now(QDate(2024, 5, 10), QTime(0, 0), Qt::UTC);
    // With no earlier files and nothing named, every file is read: three in all.
    const CalendarLoad first = loadCalendars(CalendarLocations::standard(), {}, {}, now);
    QCOMPARE(first.files.size(), 3);

    // Without the pause, the rewrite could keep the same modification time and be taken as
    // unchanged.
    QTest::qWait(20); // a later modification time for the rewrite
    item(QStringLiteral("rewritten"));
    // named is unchanged on disk; it differs from kept only by being listed here.
    const CalendarLoad second = loadCalendars(CalendarLocations::standard(), first.files, {named}, now);
    // An unchanged file keeps the series from the first load, while a rewritten or named file gets
    // new ones.
    QCOMPARE(second.files.value(kept).series, first.files.value(kept).series);
    QVERIFY(second.files.value(rewritten).series != first.files.value(rewritten).series);
    QVERIFY(second.files.value(named).series != first.files.value(named).series);
    // The collection folder is among the folders returned for watching.
    QVERIFY(second.watchedFolders.contains(fixture.vdirRoot() + QStringLiteral("/work")));
}

// Rules that produce huge numbers of candidates, or none at all; each must be cut short rather
// than searched through.
void TestEventStore::strangeRulesEndQuickly_data()
{
    QTest::addColumn<QByteArray>("rule");
    QTest::newRow("minutely, never matching") << QByteArray("FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=30");
    QTest::newRow("secondly, never matching") << QByteArray("FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30");
    QTest::newRow("minutely, a year day January lacks") << QByteArray("FREQ=MINUTELY;BYMONTH=1;BYYEARDAY=366");
    QTest::newRow("secondly, counted, a year day January lacks")
        << QByteArray("FREQ=SECONDLY;COUNT=3;BYMONTH=1;BYYEARDAY=366");
    QTest::newRow("secondly, counted, never matching") << QByteArray("FREQ=SECONDLY;COUNT=3;BYMONTH=2;BYMONTHDAY=30");
    QTest::newRow("daily, counted, never matching") << QByteArray("FREQ=DAILY;COUNT=3;BYMONTH=2;BYMONTHDAY=30");
    QTest::newRow("monthly, never matching") << QByteArray("FREQ=MONTHLY;BYMONTH=2;BYMONTHDAY=30");
    QTest::newRow("yearly, never matching") << QByteArray("FREQ=YEARLY;BYMONTH=4;BYMONTHDAY=31");
    QTest::newRow("yearly, a fifth Monday of February only in 2032")
        << QByteArray("FREQ=YEARLY;BYMONTH=2;BYDAY=5MO;UNTIL=20330101T000000Z");
    QTest::newRow("monthly, a week number no month has") << QByteArray("FREQ=MONTHLY;BYWEEKNO=60");
    QTest::newRow("every second") << QByteArray("FREQ=SECONDLY");
    QTest::newRow("every hour since 2020") << QByteArray("FREQ=HOURLY");
}

// The odd series starts in 2020 and lasts one second. The plain event shows that loading still
// ends and finds the other calendars.
void TestEventStore::strangeRulesEndQuickly()
{
    QFETCH(QByteArray, rule);

    ScopedTimeZone timeZone("Europe/Berlin");
    CalendarFixture fixture;
    fixture.writeItem(QStringLiteral("odd"), QStringLiteral("odd.ics"),
                      CalendarFixture::event({"UID:odd", "SUMMARY:Odd", "DTSTART:20200106T080000Z",
                                              "DURATION:PT1S", "RRULE:" + rule}));
    fixture.writeItem(QStringLiteral("plain"), QStringLiteral("plain.ics"),
                      CalendarFixture::event({"UID:p", "SUMMARY:Plain", "DTSTART:20240510T080000Z",
                                              "DTEND:20240510T090000Z"}));
    // The timer covers creating the store, the load and all three queries.
    QElapsedTimer timer;
    timer.start();
    EventStore store;
    QVERIFY(requestAccess(store));
    // Days far from the ones prepared are expanded on the spot, within bounds as well.
    for (const QDate day : {QDate(2024, 5, 10), QDate(2035, 2, 28), QDate(1999, 2, 1)}) {
        const QStringList titles = [&] {
            QStringList result;
            for (const Event& event : eventsOfDay(store, day))
                result.append(event.title.value_or(QString()));
            return result;
        }();
        // Only May 10 has a known event; the far-off days only check that a query returns in time.
        if (day == QDate(2024, 5, 10))
            QVERIFY(titles.contains(QStringLiteral("Plain")));
    }
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QStringLiteral("took %1 ms").arg(timer.elapsed())));
}

// Links are followed to real folders, and each folder is read once however many paths lead to it.
void TestEventStore::linksLeadToEachFolderOnce()
{
    ScopedTimeZone timeZone("Europe/Berlin");
    CalendarFixture fixture;
    const QString personal = fixture.addCollection(QStringLiteral("personal"));
    fixture.writeItem(QStringLiteral("personal"), QStringLiteral("item.ics"),
                      CalendarFixture::event({"UID:i", "SUMMARY:Dentist", "DTSTART:20240510T080000Z",
                                              "DTEND:20240510T090000Z"}));
    // An alias of the collection, a link back to the root and a link to itself.
    QVERIFY(QFile::link(personal, fixture.vdirRoot() + QStringLiteral("/default")));
    // up leads back to the root, so the walk must stop at this loop.
    QVERIFY(QFile::link(fixture.vdirRoot(), personal + QStringLiteral("/up")));
    // self makes a collection contain itself.
    QVERIFY(QFile::link(personal, personal + QStringLiteral("/self")));
    EventStore store;
    QVERIFY(requestAccess(store));
    const QList<Event> events = eventsOfDay(store, QDate(2024, 5, 10));
    // One event, not one for each path that reaches personal.
    QCOMPARE(events.size(), 1);
    // The calendar is named after the real folder, not after the default alias.
    QCOMPARE(events.first().calendar->title, QStringLiteral("personal"));
}

// Destroying a store while its load runs must neither block nor crash, and the task then reports
// false.
void TestEventStore::destroyedMidLoadDoesNotWait()
{
    ScopedTimeZone timeZone("Europe/Berlin");
    CalendarFixture fixture;
    // Each of these files (an event every second) costs its whole expansion budget, so the load
    // takes seconds.
    for (int index = 0; index < 12; ++index) {
        // There is no end and no SUMMARY; only the endless SECONDLY rule matters here.
        fixture.writeItem(QStringLiteral("odd"), QStringLiteral("odd-%1.ics").arg(index),
                          CalendarFixture::event({"UID:odd-" + QByteArray::number(index), "DTSTART:20200106T080000Z",
                                                  "RRULE:FREQ=SECONDLY"}));
    }
    auto store = std::make_unique<EventStore>();
    QCoro::Task<bool> loading = store->requestFullAccessToEvents();
    // Long enough for the load to be under way before the store is destroyed.
    QTest::qWait(100);
    QElapsedTimer timer;
    timer.start();
    // Destruction must return within 100 ms, far less than the seconds the load needs.
    store.reset();
    QVERIFY2(timer.elapsed() < 100, qPrintable(QStringLiteral("took %1 ms").arg(timer.elapsed())));
    // The load that was called off ends soon after, without its store.
    QCOMPARE(hourlet::test::waitFor(std::move(loading), 5000), false);
}

// A property line of 8 MiB (8 388 608 bytes) is dropped while a line of 100 000 bytes is kept, and
// loading stays under 3 s.
void TestEventStore::overlongLinesAreDropped()
{
    ScopedTimeZone timeZone("Europe/Berlin");
    CalendarFixture fixture;
    const QByteArray huge(8 * 1024 * 1024, 'x');
    // The huge line is the SUMMARY, so its event shows as "(none)" with its times still intact.
    fixture.writeItem(QStringLiteral("work"), QStringLiteral("long.ics"),
                      CalendarFixture::event({"UID:l", "SUMMARY:" + huge, "DTSTART:20240510T080000Z",
                                              "DTEND:20240510T090000Z"})
                          + CalendarFixture::event({"UID:m", "SUMMARY:Next", "DESCRIPTION:" + huge.left(100000),
                                                    "DTSTART:20240510T100000Z", "DTEND:20240510T110000Z"}));
    QElapsedTimer timer;
    timer.start();
    EventStore store;
    QVERIFY(requestAccess(store));
    // The bound covers creating the store and its first load.
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QStringLiteral("took %1 ms").arg(timer.elapsed())));
    // The event keeps everything but the line that was too long; a long line within bounds stays.
    QCOMPARE(describeDay(store, QDate(2024, 5, 10)),
             (QStringList{"(none) 05-10 10:00/05-10 11:00", "Next 05-10 12:00/05-10 13:00"}));
}

// Gives the tests an event loop without a GUI; QSignalSpy::wait and QTest::qWait run it.
QTEST_GUILESS_MAIN(TestEventStore)
#include "tst_eventstore.moc"
