// Which occurrences the store gives for small calendars whose answer RFC 5545 settles: sparse
// minute- and second-level rules, instants given twice, a zoned start in the spring-forward gap,
// overrides of this and all later occurrences, RDATE periods, and one UID in several files of a
// calendar. Expected values were worked out from RFC 5545 and, where it copes with the file,
// checked with an independent implementation (recurring-ical-events).

#include "CalendarFixture.h"
#include "TestSupport.h"

#include "platform/Clock.h"
#include "platform/calendar/EventStore.h"

#include <QElapsedTimer>
#include <QTest>

using hourlet::platform::ScopedClock;
using hourlet::platform::calendar::Event;
using hourlet::platform::calendar::EventStore;
using hourlet::test::CalendarFixture;
using hourlet::test::ScopedTimeZone;

namespace {

// "yyyy-MM-dd HH:mm/HH:mm title" in local time; seconds are shown where there are any.
QString describe(const Event& event)
{
    // Converts to local time before formatting, so every expected string is a Berlin wall-clock
    // time. Seconds are added only when they are non-zero: 12:00:00 prints as "12:00" and 12:00:05
    // as "12:00:05", which is why the first Tick entry has no seconds but its end does.
    auto clock = [](const QDateTime& moment) {
        const QDateTime local = moment.toLocalTime();
        return local.toString(local.time().second() ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
    };
    // The date comes from the start alone, so an event that ends on a later day shows only its
    // end's clock time. An event without a title still ends with a space after the times.
    return event.startDate.toLocalTime().toString(QStringLiteral("yyyy-MM-dd ")) + clock(event.startDate)
           + QLatin1Char('/') + clock(event.endDate) + QLatin1Char(' ') + event.title.value_or(QString());
}

// Queries from the start of the first day to the start of the day after the last, so both days are
// included: first = last = 2024-05-10 asks for the range from 10 May 00:00 to 11 May 00:00. The
// list keeps the order the store returns, so callers compare order as well as content.
QStringList describeDays(const EventStore& store, QDate first, QDate last)
{
    QStringList result;
    for (const Event& event : store.events(store.predicateForEvents(first.startOfDay(), last.addDays(1).startOfDay())))
        result.append(describe(event));
    return result;
}

// Returns one component's text, so several calls can be joined into one file body, as the override
// and duplicate-UID rows do.
QByteArray vevent(const QByteArrayList& properties)
{
    return CalendarFixture::event(properties);
}

} // namespace

// Each slot ending in _data supplies the rows for the slot of the same name without the suffix.
class TestOccurrenceRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void occurrences_data();
    void occurrences();
    void expensiveFileDoesNotHoldUpOthers();
    void everydaySeriesInOneFileAllShow_data();
    void everydaySeriesInOneFileAllShow();
    void busyTimeZoneIsSkipped_data();
    void busyTimeZoneIsSkipped();
};

void TestOccurrenceRules::occurrences_data()
{
    // Each file as "collection/name.ics"; bodies in the same order.
    QTest::addColumn<QStringList>("files");
    // Entry i is written to the path in entry i of files, so both lists must be the same length.
    QTest::addColumn<QByteArrayList>("bodies");
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("last");
    QTest::addColumn<QStringList>("expected");

    // A single file in the collection "personal", used by every row with only one file.
    const QStringList one{QStringLiteral("personal/item.ics")};

    // Sparse minute- and second-level rules: a few instants a year, begun years before.
    QTest::newRow("minutely, two on Christmas evening")
        << one
        << QByteArrayList{vevent({"UID:x", "SUMMARY:Carols", "DTSTART;TZID=Europe/Berlin:20201225T180000",
                                 "DURATION:PT15M",
                                 "RRULE:FREQ=MINUTELY;BYMONTH=12;BYMONTHDAY=25;BYHOUR=18;BYMINUTE=0,30"})}
        << QDate(2024, 12, 24) << QDate(2024, 12, 26)
        << QStringList{"2024-12-25 18:00/18:15 Carols", "2024-12-25 18:30/18:45 Carols"};
    // With INTERVAL=15 counted from 2020-02-29 09:00Z, both minutes 0 and 15 of 09:00Z fall on the
    // grid on every later leap day. The leap days are whole days apart, and a day of 1440 minutes
    // is 96 steps of 15. In Berlin winter time these are 10:00 and 10:15.
    QTest::newRow("minutely, leap days only")
        << one
        << QByteArrayList{vevent({"UID:l", "SUMMARY:Leap", "DTSTART:20200229T090000Z", "DURATION:PT10M",
                                 "RRULE:FREQ=MINUTELY;INTERVAL=15;BYMONTH=2;BYMONTHDAY=29;BYHOUR=9;BYMINUTE=0,15"})}
        << QDate(2024, 2, 27) << QDate(2024, 3, 1)
        << QStringList{"2024-02-29 10:00/10:10 Leap", "2024-02-29 10:15/10:25 Leap"};
    // 10:00Z in July is 12:00 in Berlin summer time (UTC+2). The six BYSECOND values each give one
    // occurrence that lasts five seconds.
    QTest::newRow("secondly, six a year")
        << one
        << QByteArrayList{vevent({"UID:s", "SUMMARY:Tick", "DTSTART:20210704T100000Z", "DURATION:PT5S",
                                 "RRULE:FREQ=SECONDLY;BYMONTH=7;BYMONTHDAY=4;BYHOUR=10;BYMINUTE=0;"
                                 "BYSECOND=0,10,20,30,40,50"})}
        << QDate(2024, 7, 3) << QDate(2024, 7, 5)
        << QStringList{"2024-07-04 12:00/12:00:05 Tick",    "2024-07-04 12:00:10/12:00:15 Tick",
                       "2024-07-04 12:00:20/12:00:25 Tick", "2024-07-04 12:00:30/12:00:35 Tick",
                       "2024-07-04 12:00:40/12:00:45 Tick", "2024-07-04 12:00:50/12:00:55 Tick"};
    // Five entries are expected for COUNT=4. DTSTART at 00:00Z, shown as 01:00, does not match
    // BYHOUR=6 but is still listed, followed by the four counted rule instants seven seconds
    // apart.
    QTest::newRow("secondly, every seventh second from the start, counted")
        << one
        << QByteArrayList{vevent({"UID:c", "SUMMARY:Seventh", "DTSTART:20240101T000000Z", "DURATION:PT1S",
                                  "RRULE:FREQ=SECONDLY;INTERVAL=7;BYHOUR=6;BYMINUTE=5;COUNT=4"})}
        << QDate(2024, 1, 1) << QDate(2024, 1, 2)
        // 06:05:00Z is 21,900 s on, not a multiple of 7; 06:05:03Z is. DTSTART stays an occurrence.
        << QStringList{"2024-01-01 01:00/01:00:01 Seventh", "2024-01-01 07:05:03/07:05:04 Seventh",
                       "2024-01-01 07:05:10/07:05:11 Seventh", "2024-01-01 07:05:17/07:05:18 Seventh",
                       "2024-01-01 07:05:24/07:05:25 Seventh"};
    // BYSETPOS=-1 keeps only the :30 of each minute's set {0, 15, 30}. Every second minute from
    // 08:00Z gives 08:00:30, 08:02:30 and 08:04:30, which are 09:xx local. DTSTART at 09:00:00 is
    // listed as well, so COUNT=3 yields four entries.
    QTest::newRow("minutely, the last of each minute's seconds")
        << one
        << QByteArrayList{vevent({"UID:m", "SUMMARY:Last", "DTSTART:20240305T080000Z", "DURATION:PT1S",
                                  "RRULE:FREQ=MINUTELY;INTERVAL=2;BYSECOND=0,15,30;BYSETPOS=-1;COUNT=3"})}
        << QDate(2024, 3, 5) << QDate(2024, 3, 5)
        << QStringList{"2024-03-05 09:00/09:00:01 Last", "2024-03-05 09:00:30/09:00:31 Last",
                       "2024-03-05 09:02:30/09:02:31 Last", "2024-03-05 09:04:30/09:04:31 Last"};
    // From 1 January to 31 March 2024 is 31 + 29 + 30 = 90 days, or 2160 hours, which is 432 steps
    // of five. So 03:00 on the wall clock is on the grid again, followed by 08, 13, 18 and 23.
    // DTSTART at 03:10 lies outside the queried day.
    QTest::newRow("hourly, every fifth hour, after the clock went forward")
        << one
        << QByteArrayList{vevent({"UID:f", "SUMMARY:Five", "DTSTART;TZID=Europe/Berlin:20240101T031000",
                                  "DURATION:PT1M", "RRULE:FREQ=HOURLY;INTERVAL=5;BYMINUTE=0,20"})}
        << QDate(2024, 3, 31) << QDate(2024, 3, 31)
        // Local times step by five hours of wall clock: 22:00 the day before, then 03:00.
        << QStringList{"2024-03-31 03:00/03:01 Five", "2024-03-31 03:20/03:21 Five",
                       "2024-03-31 08:00/08:01 Five", "2024-03-31 08:20/08:21 Five",
                       "2024-03-31 13:00/13:01 Five", "2024-03-31 13:20/13:21 Five",
                       "2024-03-31 18:00/18:01 Five", "2024-03-31 18:20/18:21 Five",
                       "2024-03-31 23:00/23:01 Five", "2024-03-31 23:20/23:21 Five"};

    // The recurrence set is a union: an instant given twice is one occurrence. (The days asked
    // for lie inside one month: a query across a month's turn hid the fault.)
    QTest::newRow("the same weekly rule twice")
        << one
        << QByteArrayList{vevent({"UID:w", "SUMMARY:Weekly", "DTSTART;TZID=Europe/Berlin:20240506T100000",
                                 "DTEND;TZID=Europe/Berlin:20240506T110000", "RRULE:FREQ=WEEKLY;COUNT=3",
                                 "RRULE:FREQ=WEEKLY;COUNT=3"})}
        << QDate(2024, 5, 6) << QDate(2024, 5, 20)
        << QStringList{"2024-05-06 10:00/11:00 Weekly", "2024-05-13 10:00/11:00 Weekly",
                       "2024-05-20 10:00/11:00 Weekly"};
    // The daily rule gives 6 to 9 May. The weekly rule gives Monday 6 and Wednesday 8 May before
    // its UNTIL, and both are already in the daily set. Four entries are expected, and nothing on
    // the 10th.
    QTest::newRow("daily and weekly rules")
        << one
        << QByteArrayList{vevent({"UID:d", "SUMMARY:Daily", "DTSTART;TZID=Europe/Berlin:20240506T100000",
                                 "DURATION:PT30M", "RRULE:FREQ=DAILY;COUNT=4",
                                 "RRULE:FREQ=WEEKLY;BYDAY=MO,WE;UNTIL=20240509T000000Z"})}
        << QDate(2024, 5, 6) << QDate(2024, 5, 10)
        << QStringList{"2024-05-06 10:00/10:30 Daily", "2024-05-07 10:00/10:30 Daily",
                       "2024-05-08 10:00/10:30 Daily", "2024-05-09 10:00/10:30 Daily"};
    // Both rules give 15 January, February and March at 09:00Z. The February instant is queried,
    // and it appears once as 10:00 local.
    QTest::newRow("two monthly rules")
        << one
        << QByteArrayList{vevent({"UID:m", "SUMMARY:Monthly", "DTSTART:20240115T090000Z", "DURATION:PT1H",
                                 "RRULE:FREQ=MONTHLY;COUNT=3", "RRULE:FREQ=MONTHLY;BYMONTHDAY=15;COUNT=3"})}
        << QDate(2024, 2, 15) << QDate(2024, 2, 15) << QStringList{"2024-02-15 10:00/11:00 Monthly"};
    // The rule's second instant is 31 March 02:30, which is in the gap. Read with the +01:00
    // offset it is 01:30Z, the same instant as the RDATE. Both name 03:30 CEST, so one entry is
    // expected.
    QTest::newRow("RDATE equal to a rule's instant in the gap")
        << one
        << QByteArrayList{vevent({"UID:r", "SUMMARY:Backup", "DTSTART;TZID=Europe/Berlin:20240330T023000",
                                  "DURATION:PT15M", "RRULE:FREQ=DAILY;COUNT=2", "RDATE:20240331T013000Z"})}
        << QDate(2024, 3, 30) << QDate(2024, 3, 31)
        << QStringList{"2024-03-30 02:30/02:45 Backup", "2024-03-31 03:30/03:45 Backup"};
    // COUNT=3 names 01:00, 02:00 and 03:00 local. Each occurrence keeps its ten minutes from the
    // instant it resolves to.
    QTest::newRow("hourly rule across the spring-forward gap")
        << one
        << QByteArrayList{vevent({"UID:g", "SUMMARY:Hourly", "DTSTART;TZID=Europe/Berlin:20240331T010000",
                                 "DURATION:PT10M", "RRULE:FREQ=HOURLY;COUNT=3"})}
        << QDate(2024, 3, 31) << QDate(2024, 3, 31)
        // 02:00 does not exist and reads as 03:00, the instant the next one has: counted once.
        << QStringList{"2024-03-31 01:00/01:10 Hourly", "2024-03-31 03:00/03:10 Hourly"};

    // A zoned time inside the gap reads with the offset before the gap.
    QTest::newRow("zoned start in the spring-forward gap")
        << one
        << QByteArrayList{vevent({"UID:g", "SUMMARY:Gap", "DTSTART;TZID=Europe/Berlin:20240331T023000",
                                 "DTEND;TZID=Europe/Berlin:20240331T040000"})}
        << QDate(2024, 3, 31) << QDate(2024, 3, 31) << QStringList{"2024-03-31 03:30/04:00 Gap"};
    // The rule steps by calendar day, not by 24 hours. The gap day shows 03:30 to 04:00, and 1
    // April returns to 02:30. The query spans 29 March to 2 April to show that nothing else
    // appears.
    QTest::newRow("daily rule through the spring-forward gap")
        << one
        << QByteArrayList{vevent({"UID:n", "SUMMARY:Night", "DTSTART;TZID=Europe/Berlin:20240330T023000",
                                 "DURATION:PT30M", "RRULE:FREQ=DAILY;COUNT=3"})}
        << QDate(2024, 3, 29) << QDate(2024, 4, 2)
        << QStringList{"2024-03-30 02:30/03:00 Night", "2024-03-31 03:30/04:00 Night",
                       "2024-04-01 02:30/03:00 Night"};

    // Overrides of this and all later instances; RDATE periods.
    const QByteArray weekly = vevent({"UID:t", "SUMMARY:Weekly", "DTSTART;TZID=Europe/Berlin:20240506T100000",
                                     "DTEND;TZID=Europe/Berlin:20240506T110000", "RRULE:FREQ=WEEKLY;COUNT=5"});
    // COUNT=5 gives 6, 13, 20 and 27 May and 3 June at 10:00. The range override from 20 May moves
    // that instance and every later one to 14:00 and makes each last 90 minutes. The new title is
    // carried with them.
    QTest::newRow("this and future instances moved")
        << one
        << QByteArrayList{weekly
                          + vevent({"UID:t", "SUMMARY:Later",
                                   "RECURRENCE-ID;RANGE=THISANDFUTURE;TZID=Europe/Berlin:20240520T100000",
                                   "DTSTART;TZID=Europe/Berlin:20240520T140000",
                                   "DTEND;TZID=Europe/Berlin:20240520T153000"})}
        << QDate(2024, 5, 1) << QDate(2024, 6, 30)
        << QStringList{"2024-05-06 10:00/11:00 Weekly", "2024-05-13 10:00/11:00 Weekly",
                       "2024-05-20 14:00/15:30 Later",  "2024-05-27 14:00/15:30 Later",
                       "2024-06-03 14:00/15:30 Later"};
    // The single override names 27 May by its original 10:00 start, not by the 14:00 the range
    // override gave it. It replaces that one instance with 28 May 09:00, while 20 May and 3 June
    // keep the range override.
    QTest::newRow("this and future, then one instance moved on its own")
        << one
        << QByteArrayList{weekly
                          + vevent({"UID:t", "SUMMARY:Later",
                                   "RECURRENCE-ID;RANGE=THISANDFUTURE;TZID=Europe/Berlin:20240520T100000",
                                   "DTSTART;TZID=Europe/Berlin:20240520T140000",
                                   "DTEND;TZID=Europe/Berlin:20240520T150000"})
                          + vevent({"UID:t", "SUMMARY:Once", "RECURRENCE-ID;TZID=Europe/Berlin:20240527T100000",
                                   "DTSTART;TZID=Europe/Berlin:20240528T090000",
                                   "DTEND;TZID=Europe/Berlin:20240528T100000"})}
        << QDate(2024, 5, 1) << QDate(2024, 6, 30)
        << QStringList{"2024-05-06 10:00/11:00 Weekly", "2024-05-13 10:00/11:00 Weekly",
                       "2024-05-20 14:00/15:00 Later",  "2024-05-28 09:00/10:00 Once",
                       "2024-06-03 14:00/15:00 Later"};
    // Each period brings its own length instead of the one hour from DTSTART to DTEND. 12:00Z to
    // 15:00Z is 14:00 to 17:00 in Berlin summer time, and 12:00Z with PT30M is 14:00 to 14:30.
    QTest::newRow("RDATE periods keep their own end")
        << one
        << QByteArrayList{vevent({"UID:p", "SUMMARY:Talk", "DTSTART;TZID=Europe/Berlin:20240506T100000",
                                 "DTEND;TZID=Europe/Berlin:20240506T110000",
                                 "RDATE;VALUE=PERIOD:20240508T120000Z/20240508T150000Z,20240509T120000Z/PT30M"})}
        << QDate(2024, 5, 1) << QDate(2024, 5, 31)
        << QStringList{"2024-05-06 10:00/11:00 Talk", "2024-05-08 14:00/17:00 Talk", "2024-05-09 14:00/14:30 Talk"};

    // Versions of one UID across the files of a calendar, and within one file.
    const QByteArray oldVersion = vevent({"UID:shared", "SUMMARY:Old", "SEQUENCE:1", "DTSTAMP:20240401T000000Z",
                                         "DTSTART:20240510T080000Z", "DURATION:PT1H"});
    // This version has a higher SEQUENCE but an earlier DTSTAMP than oldVersion. The row where it
    // wins shows that SEQUENCE is compared before DTSTAMP.
    const QByteArray newVersion = vevent({"UID:shared", "SUMMARY:New", "SEQUENCE:2", "DTSTAMP:20240301T000000Z",
                                         "DTSTART:20240510T100000Z", "DURATION:PT1H"});
    // This has the same SEQUENCE as oldVersion and a later DTSTAMP, so only the DTSTAMP can decide
    // between them.
    const QByteArray sameSequenceLater = vevent({"UID:shared", "SUMMARY:Restamped", "SEQUENCE:1",
                                                "DTSTAMP:20240402T000000Z", "DTSTART:20240510T120000Z",
                                                "DURATION:PT1H"});
    // Both files are in the collection "work". The winner is written first, at 10:00Z, which is
    // 12:00 local.
    QTest::newRow("two files, higher SEQUENCE wins")
        << QStringList{"work/a.ics", "work/b.ics"} << QByteArrayList{newVersion, oldVersion}
        << QDate(2024, 5, 10) << QDate(2024, 5, 10) << QStringList{"2024-05-10 12:00/13:00 New"};
    QTest::newRow("two files, same SEQUENCE, later DTSTAMP wins")
        << QStringList{"work/a.ics", "work/b.ics"} << QByteArrayList{sameSequenceLater, oldVersion}
        << QDate(2024, 5, 10) << QDate(2024, 5, 10) << QStringList{"2024-05-10 14:00/15:00 Restamped"};
    // Both versions are joined into one body, so the choice has to be made within a single file.
    QTest::newRow("one file, same SEQUENCE, later DTSTAMP wins")
        << one << QByteArrayList{oldVersion + sameSequenceLater}
        << QDate(2024, 5, 10) << QDate(2024, 5, 10) << QStringList{"2024-05-10 14:00/15:00 Restamped"};
    // Different collections keep separate copies of the same UID, so both appear. Old is expected
    // first although its file is listed second.
    QTest::newRow("two calendars keep their own")
        << QStringList{"work/a.ics", "home/a.ics"} << QByteArrayList{newVersion, oldVersion}
        << QDate(2024, 5, 10) << QDate(2024, 5, 10)
        << QStringList{"2024-05-10 10:00/11:00 Old", "2024-05-10 12:00/13:00 New"};
}

void TestOccurrenceRules::occurrences()
{
    QFETCH(QStringList, files);
    QFETCH(QByteArrayList, bodies);
    QFETCH(QDate, first);
    QFETCH(QDate, last);
    QFETCH(QStringList, expected);

    // The expected strings are Berlin local times, so the local zone is set for the whole row.
    ScopedTimeZone timeZone("Europe/Berlin");
    // Today among the days asked for, so the load prepares them as it does for a user.
    ScopedClock clock(QDateTime(first, QTime(12, 0)));
    CalendarFixture fixture;
    // Each path needs exactly one slash: the part before it names the collection and the part
    // after it names the file.
    for (qsizetype index = 0; index < files.size(); ++index) {
        const QStringList parts = files[index].split(QLatin1Char('/'));
        fixture.writeItem(parts[0], parts[1], bodies[index]);
    }
    EventStore store;
    // Access must be granted before the store is queried.
    QVERIFY(hourlet::test::waitFor(store.requestFullAccessToEvents()));
    // QCOMPARE on lists checks the count, the order and each string.
    QCOMPARE(describeDays(store, first, last), expected);
}

// A file whose rules would take minutes to expand is loaded with what its budget found and
// logged, while another calendar's events come at once.
void TestOccurrenceRules::expensiveFileDoesNotHoldUpOthers()
{
    ScopedTimeZone timeZone("Europe/Berlin");
    ScopedClock clock(QDateTime(QDate(2024, 5, 10), QTime(12, 0)));
    CalendarFixture fixture;
    // 200 unbounded SECONDLY series, each with an interval of 2 to 6 seconds (2 + index % 5). None
    // has COUNT or UNTIL, so expanding them never ends on its own.
    QByteArray heavy;
    for (int index = 0; index < 200; ++index)
        heavy += vevent({"UID:heavy-" + QByteArray::number(index), "SUMMARY:Heavy", "DTSTART:20240101T000000Z",
                        "DURATION:PT1S", "RRULE:FREQ=SECONDLY;INTERVAL=" + QByteArray::number(2 + index % 5)});
    fixture.writeItem(QStringLiteral("busy"), QStringLiteral("heavy.ics"), heavy);
    fixture.writeItem(QStringLiteral("plain"), QStringLiteral("plain.ics"),
                      vevent({"UID:p", "SUMMARY:Plain", "DTSTART:20240510T080000Z", "DTEND:20240510T090000Z"}));

    // QTest also fails the test if no warning matching this pattern is logged, so the budget
    // overrun must be reported.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("heavy.*over its budget")));
    QElapsedTimer timer;
    timer.start();
    EventStore store;
    // The generous timeout keeps the wait from being the check. Speed is judged by the elapsed
    // time measured next.
    QVERIFY(hourlet::test::waitFor(store.requestFullAccessToEvents(), 60000));
    const qint64 elapsed = timer.elapsed();
    const QList<Event> day = store.events(
        store.predicateForEvents(QDate(2024, 5, 10).startOfDay(), QDate(2024, 5, 11).startOfDay()));
    // The Plain event is in another collection. Finding it shows that the heavy file did not block
    // the load.
    QVERIFY(std::any_of(day.cbegin(), day.cend(),
                        [](const Event& event) { return event.title == QStringLiteral("Plain"); }));
    // The budget is a second; parsing and the rest of the load take far less.
    QVERIFY2(elapsed < 2500, qPrintable(QStringLiteral("the load took %1 ms").arg(elapsed)));
    // What the budget allowed is shown: the heavy events begin in the first month prepared.
    const QList<Event> early = store.events(store.predicateForEvents(
        QDateTime(QDate(2024, 1, 1), QTime(1, 0)), QDateTime(QDate(2024, 1, 1), QTime(1, 1))));
    QVERIFY(!early.isEmpty());
}

// today sets the clock, day is the single day queried, and seriesCount is how many Series entries
// must appear on it.
void TestOccurrenceRules::everydaySeriesInOneFileAllShow_data()
{
    QTest::addColumn<QByteArray>("rule");
    QTest::addColumn<int>("seriesCount");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QDate>("day");
    // The rule of a series written before them in the same file, when not empty.
    QTest::addColumn<QByteArray>("flood");

    // Every series starts on Friday 2008-01-04. 6000 weekdays is 1200 weeks, about 23 years, so
    // the count runs past every day queried. Each queried day is a Tuesday.
    const QByteArray weekdays = "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR;COUNT=6000";
    QTest::newRow("ten weekday series, a day months ahead")
        << weekdays << 10 << QDate(2026, 12, 15) << QDate(2027, 6, 15) << QByteArray();
    QTest::newRow("forty weekday series, today") << weekdays << 40 << QDate(2026, 12, 15) << QDate(2026, 12, 15) << QByteArray();
    QTest::newRow("forty weekday series, a day years ahead")
        << weekdays << 40 << QDate(2026, 12, 15) << QDate(2030, 3, 12) << QByteArray();
    // In a MONTHLY rule, BYDAY without a number takes every such weekday in the month, so this
    // gives the same days as the daily weekday rule.
    QTest::newRow("forty monthly weekday series, a day months ahead")
        << QByteArray("FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;COUNT=6000") << 40 << QDate(2026, 12, 15)
        << QDate(2027, 6, 15) << QByteArray();
    // 9000 days from January 2008 is about 24.6 years, which reaches past 2032.
    QTest::newRow("forty daily series in named months, today")
        << QByteArray("FREQ=DAILY;BYMONTH=1,2,3,4,5,6,7,8,9,10,11,12;COUNT=9000") << 40 << QDate(2026, 12, 15)
        << QDate(2026, 12, 15) << QByteArray();
    // 9 March 2029 is a Friday. 2000 weekly Fridays is about 38 years from 2008.
    QTest::newRow("forty weekly series in named months, a day years ahead")
        << QByteArray("FREQ=WEEKLY;BYDAY=FR;BYMONTH=1,2,3,4,5,6,7,8,9,10,11,12;COUNT=2000") << 40
        << QDate(2026, 12, 15) << QDate(2029, 3, 9) << QByteArray();
    // An unbounded rule every second from 2008, written before the forty series so it meets the
    // shared budget first.
    QTest::newRow("forty weekday series after one every second")
        << weekdays << 40 << QDate(2026, 12, 15) << QDate(2026, 12, 15) << QByteArray("FREQ=SECONDLY");
    // 2,000,000,000 seconds is about 63 years, so the count never ends the expansion within the
    // budget.
    QTest::newRow("forty weekday series after one counted every second")
        << weekdays << 40 << QDate(2026, 12, 15) << QDate(2027, 6, 15) << QByteArray("FREQ=SECONDLY;COUNT=2000000000");
}

// An Evolution calendar is one file, so all its series draw on one budget: well-formed counted
// series begun years ago must all show, on today and on days far from it, also beside a rule
// that floods the budget.
void TestOccurrenceRules::everydaySeriesInOneFileAllShow()
{
    QFETCH(QByteArray, rule);
    QFETCH(int, seriesCount);
    QFETCH(QDate, today);
    QFETCH(QDate, day);
    QFETCH(QByteArray, flood);

    ScopedTimeZone timeZone("Europe/Berlin");
    ScopedClock clock(QDateTime(today, QTime(12, 0)));
    CalendarFixture fixture;
    QByteArray body;
    // The flooding series is written first in the file, and its overrun must be logged as a
    // warning.
    if (!flood.isEmpty()) {
        body += vevent({"UID:flood", "SUMMARY:Flood", "DTSTART:20080104T000000Z", "DURATION:PT1S", "RRULE:" + flood});
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("calendar.ics: .* went over ")));
    }
    for (int index = 0; index < seriesCount; ++index) {
        // The series start at 08:00, 08:01, and so on, one minute apart, so each one's entry is
        // distinct: forty series run from 08:00 to 08:39.
        const QByteArray clock = QTime(8, 0).addSecs(60 * index).toString(QStringLiteral("HHmmss")).toLatin1();
        body += vevent({"UID:series-" + QByteArray::number(index), "SUMMARY:Series",
                        "DTSTART;TZID=Europe/Berlin:20080104T" + clock,
                        "DURATION:PT30M", "RRULE:" + rule});
    }
    // All the series go into one file, so they share one budget.
    fixture.writeEvolutionCalendar(QStringLiteral("personal"), body);
    EventStore store;
    QVERIFY(hourlet::test::waitFor(store.requestFullAccessToEvents(), 60000));
    // The filter drops the Flood entries. Each series must show exactly once on the day.
    const QStringList shown = describeDays(store, day, day).filter(QStringLiteral(" Series"));
    QCOMPARE(shown.size(), seriesCount);
}

// Each row gives a custom zone one observance, with a start and a rule. skipped says whether the
// file holding it must be left out.
void TestOccurrenceRules::busyTimeZoneIsSkipped_data()
{
    QTest::addColumn<QByteArray>("observanceStart");
    QTest::addColumn<QByteArray>("observanceRule");
    QTest::addColumn<bool>("skipped");
    // A change every minute from 2020 to December 2026 is about seven years of 525,600 minutes
    // each, roughly 3.6 million changes.
    QTest::newRow("a change every minute since 2020") << QByteArray("20200101T000000") << QByteArray("FREQ=MINUTELY")
                                                      << true;
    // Even from 1 December, one change per second until 15 December is 14 × 86,400 = 1,209,600
    // changes.
    QTest::newRow("a change every second since this month")
        << QByteArray("20261201T000000") << QByteArray("FREQ=SECONDLY;BYMONTH=1,2,3,4,5,6,7,8,9,10,11,12") << true;
    // Hourly since 1601 is about 425 years of 8766 hours, roughly 3.7 million changes.
    QTest::newRow("a change every hour since 1601") << QByteArray("16010101T000000") << QByteArray("FREQ=HOURLY")
                                                    << true;
    // One change per year since 1601 is about 425 changes, and this zone must still load.
    QTest::newRow("a change every year since 1601, as mail programs write it")
        << QByteArray("16011028T030000") << QByteArray("FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10") << false;
}

// libical works out every change of a zone from its first when the zone is first used: a zone
// that changes every minute took it minutes, with every calendar waiting. Such a file is skipped
// and logged; the other calendars show at once.
void TestOccurrenceRules::busyTimeZoneIsSkipped()
{
    QFETCH(QByteArray, observanceStart);
    QFETCH(QByteArray, observanceRule);
    QFETCH(bool, skipped);

    ScopedTimeZone timeZone("Europe/Berlin");
    ScopedClock clock(QDateTime(QDate(2026, 12, 15), QTime(12, 0)));
    CalendarFixture fixture;
    // Every observance changes from +0100 to +0100, so the zone's offset is always UTC+1. Zoned at
    // 10:00 is 09:00Z, which shows as 10:00 in Berlin winter time.
    const QByteArray zone = "BEGIN:VTIMEZONE\r\nTZID:Custom/Busy\r\nBEGIN:STANDARD\r\nDTSTART:" + observanceStart
                            + "\r\nRRULE:" + observanceRule
                            + "\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0100\r\nTZNAME:BT\r\nEND:STANDARD\r\n"
                              "END:VTIMEZONE\r\n";
    fixture.writeItem(QStringLiteral("odd"), QStringLiteral("busy.ics"),
                      CalendarFixture::calendar(zone + vevent({"UID:busy", "SUMMARY:Zoned",
                                                               "DTSTART;TZID=Custom/Busy:20261215T100000",
                                                               "DURATION:PT1H"})));
    // 08:00Z in December is 09:00 in Berlin.
    fixture.writeItem(QStringLiteral("plain"), QStringLiteral("plain.ics"),
                      vevent({"UID:p", "SUMMARY:Plain", "DTSTART:20261215T080000Z", "DURATION:PT1H"}));
    // The skip warning is expected only for the busy rows. For the yearly row, any such warning
    // would be an unexpected message.
    if (skipped)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("odd/busy: skipped, its time zones")));

    QElapsedTimer timer;
    timer.start();
    EventStore store;
    QVERIFY(hourlet::test::waitFor(store.requestFullAccessToEvents(), 20000));
    const QStringList day = describeDays(store, QDate(2026, 12, 15), QDate(2026, 12, 15));
    // The bound covers the whole load and the query, measured from before the store was created.
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QStringLiteral("the load took %1 ms").arg(timer.elapsed())));
    // Plain is expected first. Zoned is added only when its file loaded.
    QStringList expected{"2026-12-15 09:00/10:00 Plain"};
    if (!skipped)
        expected.append(QStringLiteral("2026-12-15 10:00/11:00 Zoned"));
    QCOMPARE(day, expected);
}

// Builds a main function that runs every test slot without a GUI application.
QTEST_GUILESS_MAIN(TestOccurrenceRules)
#include "tst_occurrencerules.moc"
