/*
 * Tests for DayChangeNotifier: the count of milliseconds to the next local midnight across
 * daylight-saving days, the dayChanged signal fired once when the clock crosses midnight or the
 * zone changes, and a single shared instance. The clock comes from ScopedClock, and the zone comes
 * from the TZ variable, which init and cleanup set and clear around every test.
 */
#include "platform/Clock.h"
#include "platform/DayChangeNotifier.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

using namespace hourlet::platform;

class TestDayChangeNotifier : public QObject {
    Q_OBJECT

private slots:
    // Every test runs in Berlin time, whose daylight-saving changes the rows below rely on.
    void init() { qputenv("TZ", "Europe/Berlin"); }
    void cleanup() { qunsetenv("TZ"); }

    void msecsUntilNextMidnight_data()
    {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<qint64>("expected");
        // 23:00 to midnight is one hour: 3 600 000 ms.
        QTest::newRow("evening") << QDateTime(QDate(2025, 3, 20), QTime(23, 0)) << qint64(3600 * 1000);
        QTest::newRow("just after midnight") << QDateTime(QDate(2025, 3, 20), QTime(0, 0, 1)) << qint64((86400 - 1) * 1000);
        // The night into the change to summer time is an hour shorter.
        QTest::newRow("day of the spring change") << QDateTime(QDate(2025, 3, 30), QTime(0, 0)) << qint64(23 * 3600 * 1000);
        // The clocks go back an hour, so this day lasts 25 hours.
        QTest::newRow("day of the autumn change") << QDateTime(QDate(2025, 10, 26), QTime(0, 0)) << qint64(25 * 3600 * 1000);
    }

    void msecsUntilNextMidnight()
    {
        QFETCH(QDateTime, moment);
        QFETCH(qint64, expected);
        QCOMPARE(DayChangeNotifier::msecsUntilNextMidnight(moment), expected);
    }

    void emitsOnceWhenTheLocalDayChanges()
    {
        ScopedClock clock(QDateTime(QDate(2025, 3, 20), QTime(23, 59)));
        DayChangeNotifier notifier;
        QSignalSpy spy(&notifier, &DayChangeNotifier::dayChanged);
        notifier.check();
        QCOMPARE(spy.count(), 0);
        clock.advance(120);
        // Two checks after crossing midnight still give one signal: the day is announced once.
        notifier.check();
        notifier.check();
        QCOMPARE(spy.count(), 1);
    }

    void emitsWhenTheTimeZoneChanges()
    {
        ScopedClock clock(QDateTime(QDate(2025, 3, 20), QTime(12, 0)));
        DayChangeNotifier notifier;
        QSignalSpy spy(&notifier, &DayChangeNotifier::dayChanged);
        qputenv("TZ", "Asia/Tokyo");
        notifier.check();
        QCOMPARE(spy.count(), 1);
        notifier.check();
        QCOMPARE(spy.count(), 1);
    }

    void theProcessHasOneNotifier()
    {
        QCOMPARE(DayChangeNotifier::instance(), DayChangeNotifier::instance());
    }
};

QTEST_MAIN(TestDayChangeNotifier)
#include "tst_daychangenotifier.moc"
