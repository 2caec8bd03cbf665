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

QTEST_GUILESS_MAIN(TestCalendarReload)
#include "tst_calendarreload.moc"
