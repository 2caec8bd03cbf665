// What changes while the calendars are being read is still seen once the read is over: a file
// rewritten after it was read, a collection made after its parent folder was listed.

#include "CalendarFixture.h"
#include "TestSupport.h"

#include "platform/Clock.h"
#include "platform/calendar/EventStore.h"

#include <QTest>

using hourlet::platform::ScopedClock;
using hourlet::platform::calendar::Event;
using hourlet::platform::calendar::EventStore;
using hourlet::test::CalendarFixture;
using hourlet::test::ScopedTimeZone;

namespace {

QStringList titlesOfDay(const EventStore& store, QDate day)
{
    QStringList result;
    for (const Event& event : store.events(store.predicateForEvents(day.startOfDay(), day.addDays(1).startOfDay())))
        result.append(event.title.value_or(QString()));
    return result;
}

QByteArray meeting(const QByteArray& uid, const QByteArray& title)
{
    return CalendarFixture::event({"UID:" + uid, "SUMMARY:" + title, "DTSTART:20240510T080000Z",
                                   "DTEND:20240510T090000Z"});
}

} // namespace

class TestCalendarReload : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void changesDuringTheFirstReadAreSeen();
    void monthsMadeAfterTheReadAreTakenOver_data();
    void monthsMadeAfterTheReadAreTakenOver();
};

void TestCalendarReload::changesDuringTheFirstReadAreSeen()
{
    ScopedTimeZone timeZone("Europe/Berlin");
    ScopedClock clock(QDateTime(QDate(2024, 5, 10), QTime(12, 0)));
    CalendarFixture fixture;
    // A large calendar keeps the read busy for a while after the small file was read: the
    // changes below come after that file was looked at and before the read is over.
    QByteArray large;
    for (int index = 0; index < 30000; ++index)
        large += CalendarFixture::event({"UID:large-" + QByteArray::number(index), "SUMMARY:Large",
                                         "DTSTART:20240511T080000Z", "DTEND:20240511T090000Z"});
    fixture.writeItem(QStringLiteral("large"), QStringLiteral("large.ics"), large);
    const QString item = fixture.writeItem(QStringLiteral("work"), QStringLiteral("m.ics"), meeting("m", "First"));
    const QDate day(2024, 5, 10);

    EventStore store;
    store.setChangeDebounceInterval(50);
    QCoro::Task<bool> loading = store.requestFullAccessToEvents();
    QTest::qWait(150);
    CalendarFixture::writeFile(item, CalendarFixture::calendar(meeting("m", "Second")));
    fixture.writeItem(QStringLiteral("later"), QStringLiteral("l.ics"), meeting("l", "Later"));
    QVERIFY(hourlet::test::waitFor(std::move(loading), 10000));

    const QStringList expected{QStringLiteral("Later"), QStringLiteral("Second")};
    QTRY_COMPARE_WITH_TIMEOUT(
        [&] {
            QStringList titles = titlesOfDay(store, day);
            titles.sort();
            return titles;
        }(),
        expected, 5000);
}

void TestCalendarReload::monthsMadeAfterTheReadAreTakenOver_data()
{
    QTest::addColumn<int>("waitMilliseconds");
    // Asked for at once, before the months away from today are made, or after they were made
    // off the main thread and taken over.
    QTest::newRow("asked for at once") << 0;
    QTest::newRow("asked for after the months were made") << 1500;
}

void TestCalendarReload::monthsMadeAfterTheReadAreTakenOver()
{
    QFETCH(int, waitMilliseconds);

    ScopedTimeZone timeZone("Europe/Berlin");
    ScopedClock clock(QDateTime(QDate(2024, 5, 10), QTime(12, 0)));
    CalendarFixture fixture;
    fixture.writeItem(QStringLiteral("work"), QStringLiteral("weekly.ics"),
                      CalendarFixture::event({"UID:w", "SUMMARY:Weekly", "DTSTART;TZID=Europe/Berlin:20240101T100000",
                                              "DTEND;TZID=Europe/Berlin:20240101T110000", "RRULE:FREQ=WEEKLY;BYDAY=MO",
                                              "EXDATE;TZID=Europe/Berlin:20250106T100000"}));
    EventStore store;
    QVERIFY(hourlet::test::waitFor(store.requestFullAccessToEvents()));
    QTest::qWait(waitMilliseconds);
    const auto shown = [&store](QDate day) {
        QStringList result;
        for (const Event& event : store.events(store.predicateForEvents(day.startOfDay(), day.addDays(1).startOfDay())))
            result.append(event.title.value_or(QString()) + QLatin1Char(' ')
                          + event.startDate.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
        return result;
    };
    // Months before, around and long after today, across the clock change and the turn of the year.
    QCOMPARE(shown(QDate(2024, 1, 8)), QStringList{QStringLiteral("Weekly 2024-01-08 10:00")});
    QCOMPARE(shown(QDate(2024, 5, 13)), QStringList{QStringLiteral("Weekly 2024-05-13 10:00")});
    QCOMPARE(shown(QDate(2024, 9, 16)), QStringList{QStringLiteral("Weekly 2024-09-16 10:00")});
    QCOMPARE(shown(QDate(2024, 10, 28)), QStringList{QStringLiteral("Weekly 2024-10-28 10:00")});
    QCOMPARE(shown(QDate(2024, 10, 29)), QStringList{});
    QCOMPARE(shown(QDate(2025, 1, 6)), QStringList{});
    QCOMPARE(shown(QDate(2025, 10, 6)), QStringList{QStringLiteral("Weekly 2025-10-06 10:00")});
}

QTEST_GUILESS_MAIN(TestCalendarReload)
#include "tst_calendarreload.moc"
