// The hour grid's arithmetic: fitting blocks into the visible hours, cutting events, minutes
// under the pointer and the colour step, on ordinary and on absurd stored values.

#include "grid/GridGeometry.h"

#include <QtTest>

#include <limits>

using namespace hourlet::grid;
using namespace hourlet::grid::GridGeometry;
using hourlet::sources::CalendarEvent;

namespace {

// The extremes of qint64 feed rows whose sums or products would overflow, and the checks confirm
// that nothing wraps.
constexpr qint64 maxInt = std::numeric_limits<qint64>::max();
constexpr qint64 minInt = std::numeric_limits<qint64>::min();

// The visible hours run from minute 540 to minute 1020; every expected number below is measured
// against these bounds.
const GridHours nineToFive = GridHours::fromHours(9, 17);

// Every event gets a red calendar colour and the title "Event " plus its id, so the
// positioned-events test can check that both survive the cutting.
CalendarEvent makeEvent(const QString& id, qint64 start, qint64 duration, bool allDay = false)
{
    CalendarEvent e;
    e.id = id;
    e.title = "Event " + id;
    e.startMinutes = start;
    e.duration = duration;
    e.calendarColor = Qt::red;
    e.isAllDay = allDay;
    return e;
}

} // namespace

class TestGridGeometry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Shown blocks are never shorter than a quarter hour and never leave the grid. For example, a
    // block from 480 lasting 120 ends at 600 and is shown from 540 for 60 minutes. A block at 1010
    // for 30 has only 10 minutes left, so it moves up to 1005 to fill the last quarter hour. A
    // block that lies wholly outside the grid is pinned to the nearest edge as 15 minutes.
    void clampFitsBlocksIntoTheVisibleHours_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("shownStart");
        QTest::addColumn<qint64>("shownDuration");
        QTest::newRow("inside") << qint64(600) << qint64(45) << qint64(600) << qint64(45);
        QTest::newRow("cut at the top keeps its end") << qint64(480) << qint64(120) << qint64(540) << qint64(60);
        QTest::newRow("cut at the bottom keeps its start") << qint64(1010) << qint64(30) << qint64(1005) << qint64(15);
        QTest::newRow("starts in the last quarter hour") << qint64(1012) << qint64(5) << qint64(1005) << qint64(15);
        QTest::newRow("after the end") << qint64(1300) << qint64(60) << qint64(1005) << qint64(15);
        QTest::newRow("wholly before the start") << qint64(300) << qint64(60) << qint64(540) << qint64(15);
        QTest::newRow("shorter than a quarter hour") << qint64(600) << qint64(5) << qint64(600) << qint64(15);
        QTest::newRow("zero duration") << qint64(600) << qint64(0) << qint64(600) << qint64(15);
        QTest::newRow("negative duration") << qint64(600) << qint64(-90) << qint64(600) << qint64(15);
        QTest::newRow("longer than the day") << qint64(0) << qint64(5000) << qint64(540) << qint64(480);
        QTest::newRow("largest start") << maxInt << qint64(30) << qint64(1005) << qint64(15);
        QTest::newRow("smallest start") << minInt << qint64(30) << qint64(540) << qint64(15);
        // From 600, the largest duration is cut at 1020, which leaves 420 minutes.
        QTest::newRow("largest duration") << qint64(600) << maxInt << qint64(600) << qint64(420);
        QTest::newRow("largest start and duration") << maxInt << maxInt << qint64(1005) << qint64(15);
        QTest::newRow("smallest start and duration") << minInt << minInt << qint64(540) << qint64(15);
        QTest::newRow("smallest start, largest duration") << minInt << maxInt << qint64(540) << qint64(15);
    }

    void clampFitsBlocksIntoTheVisibleHours()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, duration);
        QFETCH(qint64, shownStart);
        QFETCH(qint64, shownDuration);
        QCOMPARE(nineToFive.clamp(start, duration), (MinuteSpan{shownStart, shownDuration}));
    }

    // The start is held between 540 and 1020 minus the duration. A block at 1000 lasting 60
    // becomes 960, and one longer than the grid goes to 540. A negative duration raises the upper
    // bound, so 600 is kept as it is.
    void clampStartKeepsTheDuration_data()
    {
        QTest::addColumn<qint64>("newStart");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("start");
        QTest::newRow("inside") << qint64(555) << qint64(120) << qint64(555);
        QTest::newRow("past the end") << qint64(1000) << qint64(60) << qint64(960);
        QTest::newRow("before the start") << qint64(500) << qint64(60) << qint64(540);
        QTest::newRow("longer than the grid starts at the top") << qint64(700) << qint64(600) << qint64(540);
        QTest::newRow("largest start") << maxInt << qint64(60) << qint64(960);
        QTest::newRow("smallest start") << minInt << qint64(60) << qint64(540);
        QTest::newRow("largest duration") << qint64(600) << maxInt << qint64(540);
        QTest::newRow("smallest duration") << qint64(600) << minInt << qint64(600);
    }

    void clampStartKeepsTheDuration()
    {
        QFETCH(qint64, newStart);
        QFETCH(qint64, duration);
        QFETCH(qint64, start);
        QCOMPARE(nineToFive.clampStart(newStart, duration), start);
    }

    // The hours are kept as given and not multiplied into a wrapped value. An end before the start
    // gives a zero height. The only demand here is that spans and card rectangles never come out
    // negative.
    void extremeHoursDoNotWrap()
    {
        const GridHours hours = GridHours::fromHours(maxInt, minInt);
        QCOMPARE(hours.firstMinute, maxInt);
        QCOMPARE(hours.endMinute, minInt);
        QCOMPARE(hours.gridHeight(), 0.0);
        const MinuteSpan span = hours.clamp(600, 30);
        QVERIFY(span.duration >= 0);
        const QRect rect = GridHours::fromHours(0, maxInt).cardRect({maxInt - 10, maxInt}, 800);
        QVERIFY(rect.height() >= 0);
        QVERIFY(rect.top() >= 0);
    }

    void positionedEventsCutToTheVisibleHours()
    {
        const QList<CalendarEvent> events{
            makeEvent("early", 510, 60),       // 510-570: shown 540-570
            makeEvent("all-day", 0, 0, true),
            makeEvent("ends at start", 480, 60),
            makeEvent("starts at end", 1020, 30),
            makeEvent("inside", 600, 45),
            makeEvent("late", 990, 120),       // shown 990-1020
            makeEvent("huge", maxInt, maxInt),
            makeEvent("from the dawn of time", minInt, maxInt),
        };
        // All-day events, events that only touch the edges (480 to 540, 1020 to 1050) and events
        // whose sums overflow or end before the grid are all dropped. The survivors keep their
        // input order.
        const QList<PositionedEvent> shown = nineToFive.positionedEvents(events);

        QStringList ids;
        for (const PositionedEvent& p : shown)
            ids << p.id;
        QCOMPARE(ids, (QStringList{"early", "inside", "late"}));

        QCOMPARE(shown[0].clamped.startMinutes, 540);
        QCOMPARE(shown[0].clamped.duration, 30);
        QCOMPARE(shown[0].trueStart, 510);
        QCOMPARE(shown[0].trueDuration, 60);
        QCOMPARE(shown[0].clamped.title, QString("Event early"));
        QCOMPARE(shown[0].clamped.calendarColor, QColor(Qt::red));
        // An event that lies wholly inside the grid comes back unchanged in every field.
        QCOMPARE(shown[1].clamped, events[4]);
        QCOMPARE(shown[2].clamped.startMinutes, 990);
        QCOMPARE(shown[2].clamped.duration, 30);
    }

    // The 480 visible minutes take 768 points, so each minute is 1.6 points, and the content adds
    // 32 points around them. A card from 540 lasting 30 sits at y 12 with height 48. In a 600-wide
    // pane its width is 600 - 76 - 8 = 516. At 1005 the card sits at y 12 + 465 × 1.6 = 756. In a
    // pane 50 wide, the width floors at zero.
    void gridGeometryOfTheDefaultHours()
    {
        QCOMPARE(nineToFive.gridHeight(), 768.0);
        QCOMPARE(nineToFive.contentHeight(), 800.0);
        QCOMPARE(nineToFive.yOfMinute(540), 12.0);
        QCOMPARE(nineToFive.yOfMinute(1020), 780.0);
        QCOMPARE(nineToFive.cardRect({540, 30}, 600), QRect(76, 12, 516, 48));
        QCOMPARE(nineToFive.cardRect({1005, 15}, 600), QRect(76, 756, 516, 24));
        QCOMPARE(nineToFive.cardRect({600, 60}, 50).width(), 0);
    }

    // The minute is the start plus y / 1.6, truncated toward zero. For example, 23.9 gives 14.94,
    // which makes minute 554. Then 100 gives 62.5, making minute 602, and -1 gives -0.625, which
    // truncates to 0. Offsets that are too large saturate at the qint64 limits. A NaN offset
    // counts as zero.
    void minuteUnderThePointer_data()
    {
        QTest::addColumn<double>("y");
        QTest::addColumn<qint64>("startMinutes");
        QTest::addColumn<qint64>("minute");
        QTest::newRow("just above a quarter hour") << 23.9 << qint64(540) << qint64(554);
        QTest::newRow("on a quarter hour") << 24.0 << qint64(540) << qint64(555);
        QTest::newRow("y 100") << 100.0 << qint64(540) << qint64(602);
        QTest::newRow("past the last line") << 790.0 << qint64(540) << qint64(1033);
        QTest::newRow("above the view truncates toward zero") << -1.0 << qint64(540) << qint64(540);
        QTest::newRow("far beyond") << 1e300 << qint64(540) << maxInt;
        QTest::newRow("far above") << -1e300 << qint64(540) << minInt + 540;
        QTest::newRow("infinity") << qInf() << qint64(0) << maxInt;
        QTest::newRow("not a number") << qQNaN() << qint64(540) << qint64(540);
        QTest::newRow("largest start") << 100.0 << maxInt << maxInt;
    }

    void minuteUnderThePointer()
    {
        QFETCH(double, y);
        QFETCH(qint64, startMinutes);
        QFETCH(qint64, minute);
        QCOMPARE(minuteAt(y, startMinutes, pointsPerMinute), minute);
    }

    // Snapping subtracts the remainder modulo 15. For 1019 the remainder is 14, giving 1005. For
    // -7 the C++ remainder is -7, giving 0.
    void snappingToTheQuarterHour_data()
    {
        QTest::addColumn<qint64>("minute");
        QTest::addColumn<qint64>("snapped");
        QTest::newRow("on the line") << qint64(540) << qint64(540);
        QTest::newRow("inside") << qint64(547) << qint64(540);
        QTest::newRow("just before the next") << qint64(1019) << qint64(1005);
        QTest::newRow("negative truncates toward zero") << qint64(-7) << qint64(0);
        QTest::newRow("largest") << maxInt << maxInt - maxInt % 15;
        QTest::newRow("smallest") << minInt << minInt - minInt % 15;
    }

    void snappingToTheQuarterHour()
    {
        QFETCH(qint64, minute);
        QFETCH(qint64, snapped);
        QCOMPARE(snapToQuarterHour(minute), snapped);
    }

    // An absent index steps as if it were 0. Otherwise the result is (index + 1) % 12 with C++
    // signs, so -5 becomes -4 and 11 wraps to 0. The maximum steps without overflowing.
    void colourStep_data()
    {
        QTest::addColumn<std::optional<qint64>>("index");
        QTest::addColumn<qint64>("next");
        QTest::newRow("absent") << std::optional<qint64>() << qint64(1);
        QTest::newRow("3") << std::optional<qint64>(3) << qint64(4);
        QTest::newRow("11 wraps") << std::optional<qint64>(11) << qint64(0);
        QTest::newRow("negative steps toward zero") << std::optional<qint64>(-5) << qint64(-4);
        QTest::newRow("-12") << std::optional<qint64>(-12) << qint64(-11);
        QTest::newRow("-1") << std::optional<qint64>(-1) << qint64(0);
        // 2^63 leaves 8 when divided by 12.
        QTest::newRow("largest") << std::optional<qint64>(maxInt) << qint64(8);
        QTest::newRow("smallest") << std::optional<qint64>(minInt) << (minInt + 1) % 12;
    }

    void colourStep()
    {
        QFETCH(std::optional<qint64>, index);
        QFETCH(qint64, next);
        QCOMPARE(nextColorIndex(index), next);
    }
};

// Only a core application is created, since this arithmetic opens no windows.
QTEST_GUILESS_MAIN(TestGridGeometry)
#include "tst_gridgeometry.moc"
