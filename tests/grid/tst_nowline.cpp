// The current-time line: where it stands for a time of day, when it is not drawn, and what it
// paints.

#include "style/Theme.h"
#include "grid/NowLineView.h"
#include "platform/Clock.h"

#include <QtTest>

using namespace hourlet;
using grid::NowLineView;

namespace {

// Builds a moment on one fixed date, so the rows differ only in their time of day.
QDateTime at(int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2026, 5, 4), QTime(hour, minute, second));
}

} // namespace

class TestNowLine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void positionForTheTimeOfDay_data()
    {
        // The hours are qint64 so that a row can pass the extreme values of the last row.
        QTest::addColumn<qint64>("startHour");
        QTest::addColumn<qint64>("endHour");
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<std::optional<double>>("y");
        // With hours 9 to 17 the rows imply 1.6 points per minute from the start hour: 13:30 is
        // 270 minutes in, and 270 × 1.6 = 432.
        QTest::newRow("first hour") << qint64(9) << qint64(17) << at(9, 0) << std::optional<double>(0);
        QTest::newRow("13:30") << qint64(9) << qint64(17) << at(13, 30) << std::optional<double>(432);
        // The end hour's own line still counts (480 minutes, 768), while 17:01 and 8:59 fall
        // outside and give no offset.
        QTest::newRow("last hour line") << qint64(9) << qint64(17) << at(17, 0) << std::optional<double>(768);
        QTest::newRow("a minute past the end") << qint64(9) << qint64(17) << at(17, 1) << std::optional<double>();
        QTest::newRow("a minute before the start") << qint64(9) << qint64(17) << at(8, 59) << std::optional<double>();
        // 12:00:59 counts as 12:00, which is 180 minutes in, so the result is 288 and not a value
        // between minutes.
        QTest::newRow("seconds are ignored") << qint64(9) << qint64(17) << at(12, 0, 59) << std::optional<double>(288);
        // With an end hour of 24, 23:59 is minute 1439 of the day, which is 899 minutes after
        // 9:00.
        QTest::newRow("end hour 24") << qint64(9) << qint64(24) << at(23, 59) << std::optional<double>((1439 - 540) * 1.6);
        // The extreme hours must still give a finite offset, worked in double as -min × 1.6, and
        // not a wrapped or missing one.
        QTest::newRow("absurd hours") << std::numeric_limits<qint64>::min() << std::numeric_limits<qint64>::max() << at(0, 0)
                                      << std::optional<double>(-double(std::numeric_limits<qint64>::min()) * 1.6);
    }

    void positionForTheTimeOfDay()
    {
        QFETCH(qint64, startHour);
        QFETCH(qint64, endHour);
        QFETCH(QDateTime, moment);
        QFETCH(std::optional<double>, y);
        // The 12 does not move yOffset, since 9:00 gives 0, but lineY adds it: at 10:00 lineY is
        // 12 + 96.
        const NowLineView line(startHour, endHour, 12);
        QCOMPARE(line.yOffset(moment), y);
    }

    void paintsTheDotAndTheLineAtTheCurrentMinute()
    {
        // The clock is held at 13:30:40 for this scope; the seconds drop, so lineY is 12 + 270 ×
        // 1.6 = 444.
        const platform::ScopedClock clock(at(13, 30, 40));
        NowLineView line(9, 17, 12);
        // 820 points of height leave room for the last hour line at 12 + 768 = 780.
        line.resize(600, 820);
        QCOMPARE(line.lineY(), std::optional<double>(444));
        const QImage image = line.grab().toImage();
        // Sampled at y 10, far above the line at 444.
        const QColor background = image.pixelColor(300, 10);
        const auto isRed = [&](int x, int y) {
            const QColor c = image.pixelColor(x, y);
            // Loose bounds let the antialiased edge pixels of the red count as red.
            return c.red() > 200 && c.green() < 150 && c.blue() < 150;
        };
        // The dot centred at x 72 (8 points across), the line from x 76 to the edge, on y 444.
        QVERIFY(isRed(72, 444));
        // Three points above the centre is still inside the 8-point dot, while y 442 on a line
        // column is background, so the line is thinner than the dot.
        QVERIFY(isRed(72, 441));
        QVERIFY(isRed(300, 444));
        QVERIFY(isRed(599, 444));
        QCOMPARE(image.pixelColor(300, 446), background);
        QCOMPARE(image.pixelColor(300, 442), background);
        // x 66 lies left of the dot, which spans x 68 to 76.
        QCOMPARE(image.pixelColor(66, 444), background);
    }

    void drawsNothingOutsideTheHours()
    {
        // 17:01 is a minute past the last hour line, so lineY is empty and nothing is painted.
        const platform::ScopedClock clock(at(17, 1));
        NowLineView line(9, 17, 12);
        line.resize(600, 820);
        QCOMPARE(line.lineY(), std::nullopt);
        const QImage image = line.grab().toImage();
        const QColor background = image.pixelColor(300, 0);
        // Every row of the column at x 300 must match the background.
        for (int y = 0; y < image.height(); ++y)
            QCOMPARE(image.pixelColor(300, y), background);
    }

    void followsTheClockAtEachRefresh()
    {
        // Not const, because set moves the clock during the test.
        platform::ScopedClock clock(at(10, 0));
        NowLineView line(9, 17, 12);
        QCOMPARE(line.lineY(), std::optional<double>(12 + 96));
        clock.set(at(11, 0));
        // Until the next entry the line stays where it was drawn.
        QCOMPARE(line.lineY(), std::optional<double>(12 + 96));
        // restartTimeline reads the clock again: 11:00 is 120 minutes in, so the result is 12 +
        // 192.
        line.restartTimeline();
        QCOMPARE(line.lineY(), std::optional<double>(12 + 192));
    }
};

QTEST_MAIN(TestNowLine)
#include "tst_nowline.moc"
