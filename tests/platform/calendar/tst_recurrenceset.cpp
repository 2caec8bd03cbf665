// The recurrence walk that starts at the window asked for, in short stretches, must give
// exactly what a plain libical walk from the event's start gives; so must walks of the
// window's parts asked for out of order, which go on from the counts earlier walks noted.

#include "CalendarFixture.h"

#include "platform/calendar/ICalendarReader.h"
#include "platform/calendar/RecurrenceSet.h"

#include <QTest>

#include <libical/ical.h>

#include <algorithm>
#include <set>

using hourlet::platform::calendar::EventSeries;
using hourlet::platform::calendar::ExpansionBudget;
using hourlet::platform::calendar::ICalendarReader;
using hourlet::platform::calendar::TimeBase;
using hourlet::test::CalendarFixture;

namespace {

// Converts a window bound to seconds since the epoch. The bounds built in matchesPlainWalk_data
// are UTC, so the same number serves as an absolute instant and as a wall-clock key.
qint64 utcSeconds(const QDateTime& moment)
{
    return moment.toSecsSinceEpoch();
}

// Reads the date and clock fields as if they were UTC and ignores any zone. Floating times and
// dates then become wall-clock seconds that match the window's UTC bounds. A date-only value
// counts as midnight, so 2026-01-06 gives the seconds of 2026-01-06T00:00Z.
qint64 wallKey(const icaltimetype& time)
{
    const QTime clock = time.is_date ? QTime(0, 0) : QTime(time.hour, time.minute, time.second);
    return QDateTime(QDate(time.year, time.month, time.day), clock, Qt::UTC).toSecsSinceEpoch();
}

// Every start in [from, to) by walking libical from DTSTART, plus DTSTART itself.
std::set<qint64> plainWalk(const QByteArray& dtstart, const QByteArray& rule, TimeBase base, qint64 from, qint64 to)
{
    // Builds the same one-event calendar text that the reader parses in the test, so both walks
    // start from identical DTSTART and RRULE text.
    const QByteArray text = CalendarFixture::calendar(CalendarFixture::event({"UID:x", dtstart, "RRULE:" + rule}));
    icalcomponent* root = icalparser_parse_string(text.constData());
    icalcomponent* event = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT);
    icalproperty* startProperty = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
    icaltimetype start = icalproperty_get_dtstart(startProperty);
    // Chooses the zone for the start. A TZID parameter looks up libical's builtin zone of that
    // name, and a UTC time gets the UTC zone. Floating times and dates keep a null zone.
    icaltimezone* zone = nullptr;
    if (icalparameter* tzid = icalproperty_get_first_parameter(startProperty, ICAL_TZID_PARAMETER))
        zone = icaltimezone_get_builtin_timezone(icalparameter_get_tzid(tzid));
    else if (icaltime_is_utc(start))
        zone = icaltimezone_get_utc_timezone();
    start.zone = zone;
    // Turns each start into the number the test compares. For any base other than Absolute it uses
    // wall-clock seconds; otherwise it uses the instant in the start's zone. The zone is put back
    // on each time, so iterator output is read the same way as DTSTART.
    auto key = [&](icaltimetype time) {
        time.zone = zone;
        if (base != TimeBase::Absolute)
            return wallKey(time);
        return qint64(icaltime_as_timet_with_zone(time, zone));
    };
    std::set<qint64> result;
    // DTSTART always counts as an occurrence, even when the rule would not produce it. The set
    // keeps it only once if the iterator also yields it.
    if (key(start) >= from && key(start) < to)
        result.insert(key(start));
    // The iterator walks forward from DTSTART and returns a null time once COUNT or UNTIL ends the
    // rule, so walks with an early end stop by themselves.
    icalrecur_iterator* iterator = icalrecur_iterator_new(icalrecurrencetype_from_string(rule.constData()), start);
    for (icaltimetype next = icalrecur_iterator_next(iterator); !icaltime_is_null_time(next);
         next = icalrecur_iterator_next(iterator)) {
        const qint64 seconds = key(next);
        // Stopping at the first start past the window relies on the iterator giving starts in
        // ascending order. Later starts could not fall in [from, to) anyway.
        if (seconds >= to)
            break;
        if (seconds >= from)
            result.insert(seconds);
    }
    // Freeing the root also frees the event and its DTSTART property, which were only borrowed
    // from the tree.
    icalrecur_iterator_free(iterator);
    icalcomponent_free(root);
    return result;
}

} // namespace

// Data-driven test: each row is one recurring event, and matchesPlainWalk checks two ways of
// expanding its window against plainWalk.
class TestRecurrenceSet : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void matchesPlainWalk_data();
    void matchesPlainWalk();
};

// Each row holds a DTSTART property line, an RRULE value and a UTC window. Many windows sit years
// after DTSTART, so the expansion has to reach the window without the plain walk's step-by-step
// path.
void TestRecurrenceSet::matchesPlainWalk_data()
{
    QTest::addColumn<QByteArray>("dtstart");
    QTest::addColumn<QByteArray>("rule");
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<QDateTime>("to");

    // Builds UTC moments at whole hours, which become the window bounds.
    const auto utc = [](int y, int m, int d, int h = 0) { return QDateTime(QDate(y, m, d), QTime(h, 0), Qt::UTC); };
    // A prefix for DTSTART lines that carry a Berlin wall-clock time; rows append the local time
    // to it.
    const QByteArray berlin = "DTSTART;TZID=Europe/Berlin:";
    // Hour-level rules stay away from clock changes here: libical steps them in absolute time
    // there, where RFC 5545 counts on the wall clock (that case is in tst_occurrencerules).
    QTest::newRow("hourly, interval, minutes")
        << berlin + "20240401T031000" << QByteArray("FREQ=HOURLY;INTERVAL=5;BYMINUTE=0,20")
        << utc(2024, 4, 8) << utc(2024, 4, 20);
    QTest::newRow("hourly, every fifth hour on the first of the month")
        << QByteArray("DTSTART:20230101T000000Z") << QByteArray("FREQ=HOURLY;INTERVAL=5;BYMONTHDAY=1")
        << utc(2024, 5, 20) << utc(2024, 7, 10);
    QTest::newRow("minutely, Christmas evening, begun years before")
        << berlin + "20201225T180000" << QByteArray("FREQ=MINUTELY;BYMONTH=12;BYMONTHDAY=25;BYHOUR=18;BYMINUTE=0,30")
        << utc(2024, 12, 1) << utc(2025, 1, 1);
    QTest::newRow("daily, twice a day on weekdays in May")
        << berlin + "20200501T083000" << QByteArray("FREQ=DAILY;BYMONTH=5;BYDAY=MO,FR;BYHOUR=8,17")
        << utc(2024, 4, 25) << utc(2024, 6, 10);
    QTest::newRow("minutely, interval, over several stretches")
        << QByteArray("DTSTART:20240501T000300Z") << QByteArray("FREQ=MINUTELY;INTERVAL=7")
        << utc(2024, 5, 3, 5) << utc(2024, 5, 5);
    // With COUNT, occurrences before the window still use up the count. Later parts must pick up
    // the number reached so far.
    QTest::newRow("minutely, counted across stretches")
        << QByteArray("DTSTART:20240501T000000Z") << QByteArray("FREQ=MINUTELY;INTERVAL=13;COUNT=500")
        << utc(2024, 5, 4) << utc(2024, 5, 10);
    QTest::newRow("secondly, counted")
        << QByteArray("DTSTART:20240501T000000Z") << QByteArray("FREQ=SECONDLY;INTERVAL=45;COUNT=100")
        << utc(2024, 5, 1) << utc(2024, 5, 2);
    QTest::newRow("hourly on Saturdays at ten")
        << berlin + "20230107T100000" << QByteArray("FREQ=HOURLY;BYDAY=SA;BYHOUR=10")
        << utc(2024, 2, 1) << utc(2024, 6, 1);
    QTest::newRow("every third day, twice")
        << berlin + "20230201T090000" << QByteArray("FREQ=DAILY;INTERVAL=3;BYHOUR=8,17")
        << utc(2025, 1, 1) << utc(2025, 3, 1);
    QTest::newRow("weekdays, counted, floating")
        << QByteArray("DTSTART:20240102T083000") << QByteArray("FREQ=DAILY;BYDAY=MO,WE,FR;COUNT=300")
        << utc(2024, 10, 1) << utc(2025, 6, 1);
    QTest::newRow("every other week, two days, all-day")
        << QByteArray("DTSTART;VALUE=DATE:20190101") << QByteArray("FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH;WKST=SU")
        << utc(2026, 1, 1) << utc(2026, 6, 1);
    QTest::newRow("every third week since 2001")
        << berlin + "20010601T120000" << QByteArray("FREQ=WEEKLY;INTERVAL=3")
        << utc(2030, 1, 1) << utc(2030, 12, 31);
    QTest::newRow("twice a week, counted, begun midweek")
        << berlin + "20240103T180000" << QByteArray("FREQ=WEEKLY;COUNT=25;BYDAY=MO,TH")
        << utc(2024, 2, 1) << utc(2024, 6, 1);
    QTest::newRow("weekly until a moment, across clock changes")
        << berlin + "20231004T083000" << QByteArray("FREQ=WEEKLY;INTERVAL=2;BYDAY=WE,SU;UNTIL=20240410T063000Z")
        << utc(2023, 10, 1) << utc(2024, 5, 1);
    QTest::newRow("every fourth day, counted, in the window's middle")
        << berlin + "20240101T235900" << QByteArray("FREQ=DAILY;INTERVAL=4;COUNT=40")
        << utc(2024, 3, 1) << utc(2024, 8, 1);
    QTest::newRow("last Friday of the month")
        << berlin + "20100129T180000" << QByteArray("FREQ=MONTHLY;BYDAY=-1FR")
        << utc(2026, 1, 1) << utc(2027, 1, 1);
    QTest::newRow("second Tuesday, every third month, since 2015")
        << berlin + "20150113T093000" << QByteArray("FREQ=MONTHLY;INTERVAL=3;BYDAY=2TU")
        << utc(2031, 2, 1) << utc(2033, 2, 1);
    // BYMONTHDAY=31 gives nothing in months without a 31st, so the window has gaps that a
    // month-by-month step must skip.
    QTest::newRow("the 31st, where months have one")
        << QByteArray("DTSTART:20000131T120000Z") << QByteArray("FREQ=MONTHLY;BYMONTHDAY=31")
        << utc(2027, 3, 15) << utc(2028, 1, 15);
    QTest::newRow("last weekday of the month, floating")
        << QByteArray("DTSTART:20180130T170000") << QByteArray("FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1")
        << utc(2026, 11, 1) << utc(2027, 6, 1);
    QTest::newRow("every other year in March and September, all-day")
        << QByteArray("DTSTART;VALUE=DATE:20110302") << QByteArray("FREQ=YEARLY;INTERVAL=2;BYMONTH=3,9")
        << utc(2030, 1, 1) << utc(2036, 1, 1);
    // February 29 exists only in leap years, so most years in this window have no occurrence.
    QTest::newRow("leap days")
        << QByteArray("DTSTART;VALUE=DATE:19960229") << QByteArray("FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29")
        << utc(2020, 1, 1) << utc(2033, 1, 1);
    QTest::newRow("weekdays, counted, begun years before")
        << berlin + "20080107T090000" << QByteArray("FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR;COUNT=6000")
        << utc(2027, 5, 20) << utc(2027, 7, 10);
    QTest::newRow("weekdays every other day, counted, begun on a Sunday")
        << QByteArray("DTSTART:20240107T120000Z") << QByteArray("FREQ=DAILY;INTERVAL=2;BYDAY=MO,WE,SA;COUNT=90")
        << utc(2024, 3, 1) << utc(2025, 1, 1);
    QTest::newRow("weekdays in spring, counted, begun years before")
        << berlin + "20100301T080000" << QByteArray("FREQ=DAILY;BYMONTH=3,4;BYDAY=MO,WE;COUNT=2000")
        << utc(2026, 2, 20) << utc(2026, 5, 10);
    QTest::newRow("weekdays each month, counted, begun years before")
        << berlin + "20080101T093000" << QByteArray("FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;COUNT=6000")
        << utc(2027, 4, 20) << utc(2027, 8, 10);
    QTest::newRow("second Tuesday, counted, floating")
        << QByteArray("DTSTART:20090113T170000") << QByteArray("FREQ=MONTHLY;BYDAY=2TU;COUNT=400")
        << utc(2029, 11, 1) << utc(2030, 6, 1);
    QTest::newRow("birthdays, counted, all-day")
        << QByteArray("DTSTART;VALUE=DATE:19800612") << QByteArray("FREQ=YEARLY;COUNT=100")
        << utc(2020, 1, 1) << utc(2040, 1, 1);
    QTest::newRow("first and last weekday of the month, counted")
        << berlin + "20100115T074500" << QByteArray("FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=1,-1;COUNT=500")
        << utc(2026, 10, 1) << utc(2027, 5, 1);
    QTest::newRow("first and last day of every other month, all-day")
        << QByteArray("DTSTART;VALUE=DATE:20120131") << QByteArray("FREQ=MONTHLY;INTERVAL=2;BYMONTHDAY=1,-1")
        << utc(2027, 1, 1) << utc(2027, 12, 31);
    // A monthly rule begun on the 31st skips months that are too short instead of moving the day.
    QTest::newRow("the start's day of the month, counted, begun on the 31st")
        << QByteArray("DTSTART:20110131T100000Z") << QByteArray("FREQ=MONTHLY;COUNT=300")
        << utc(2029, 1, 1) << utc(2029, 12, 1);
    QTest::newRow("Fridays the 13th in autumn")
        << berlin + "20000101T200000" << QByteArray("FREQ=MONTHLY;BYMONTH=9,10,11;BYDAY=FR;BYMONTHDAY=13")
        << utc(2024, 1, 1) << utc(2030, 1, 1);
    // Floating DTSTART with a floating UNTIL, so the cutoff is compared on the wall clock.
    QTest::newRow("fifth Monday, twice a day, until midday")
        << QByteArray("DTSTART:20200101T090000") << QByteArray("FREQ=MONTHLY;BYDAY=5MO;BYHOUR=9,15;UNTIL=20260831T120000")
        << utc(2025, 1, 1) << utc(2027, 1, 1);
    // UNTIL falls inside the window, so the expected starts stop partway through it.
    QTest::newRow("daily until a day in the window")
        << berlin + "20240101T070000" << QByteArray("FREQ=DAILY;UNTIL=20240315T060000Z")
        << utc(2024, 3, 1) << utc(2024, 4, 1);
}

// First expands the whole window on one series. Then a fresh series expands the window's quarters
// out of order, and the two results must match each other and plainWalk.
void TestRecurrenceSet::matchesPlainWalk()
{
    QFETCH(QByteArray, dtstart);
    QFETCH(QByteArray, rule);
    QFETCH(QDateTime, from);
    QFETCH(QDateTime, to);

    // The object lives until the test returns, so whatever zone it sets covers reading and both
    // expansions.
    hourlet::test::ScopedTimeZone timeZone("Europe/Berlin");
    const ICalendarReader reader(QStringLiteral("test"), QStringLiteral("x"));
    const std::vector<EventSeries> series =
        reader.read(CalendarFixture::calendar(CalendarFixture::event({"UID:x", dtstart, "RRULE:" + rule})));
    // One VEVENT with an RRULE must give exactly one series with a recurrence.
    QCOMPARE(series.size(), size_t(1));
    const EventSeries& event = series.front();
    QVERIFY(event.recurrence);

    // Floating times and dates count wall-clock seconds: the window is read the same way.
    qint64 low = utcSeconds(from);
    qint64 high = utcSeconds(to);
    std::vector<qint64> starts;
    ExpansionBudget budget;
    // expand appends starts to the vector and reports success through its return value. Each call
    // gets its own default budget.
    QVERIFY(event.recurrence->expand(low, high, budget, starts));
    // Adds the series' own starts that fall in the same half-open window. The sum then matches
    // plainWalk, which also counts DTSTART.
    for (const qint64 start : event.starts) {
        if (start >= low && start < high)
            starts.push_back(start);
    }
    // Sorting puts the list in the set's ascending order before the comparison.
    std::sort(starts.begin(), starts.end());
    const std::set<qint64> expected = plainWalk(dtstart, rule, event.base, low, high);
    // An empty expectation would let an empty expansion pass, so each row's window must contain at
    // least one start.
    QVERIFY(!expected.empty());
    QCOMPARE(std::vector<qint64>(expected.begin(), expected.end()), starts);

    // The window in four parts, in the order a load asks for months (the middle first, then
    // on either side), by a series that has walked nothing yet.
    const std::vector<EventSeries> fresh =
        reader.read(CalendarFixture::calendar(CalendarFixture::event({"UID:x", dtstart, "RRULE:" + rule})));
    // Integer division can leave a remainder, which the last part takes. For a span of 10 seconds,
    // quarter is 2 and part 3 covers low+6 to high.
    const qint64 quarter = (high - low) / 4;
    std::vector<qint64> pieces;
    // Parts run in the order middle, after, before, first. Each needs the counts left by earlier
    // walks over earlier parts, and each gets a fresh budget.
    for (const int part : {2, 3, 1, 0}) {
        const qint64 partFrom = low + part * quarter;
        const qint64 partTo = part == 3 ? high : partFrom + quarter;
        ExpansionBudget partBudget;
        // The parts touch only at half-open edges, so a start on a boundary lands in exactly one
        // part and no duplicates appear.
        QVERIFY(fresh.front().recurrence->expand(partFrom, partTo, partBudget, pieces));
    }
    // Adds the fresh series' own starts inside the window, as for the first series.
    for (const qint64 start : fresh.front().starts) {
        if (start >= low && start < high)
            pieces.push_back(start);
    }
    std::sort(pieces.begin(), pieces.end());
    // The comparison is against the full-window result, which has already been checked against
    // plainWalk.
    QCOMPARE(pieces, starts);
}

// A GUI-less test main. The moc include that follows is needed because the Q_OBJECT class is
// declared in this source file.
QTEST_GUILESS_MAIN(TestRecurrenceSet)
#include "tst_recurrenceset.moc"
