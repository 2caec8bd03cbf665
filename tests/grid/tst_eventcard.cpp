// Calendar event cards: size, corner, one row or two lines, the label of the event's own times,
// and the hatching.

#include "grid/CalendarEventView.h"
#include "grid/DiagonalStripes.h"
#include "style/FormatTime.h"

#include <QAccessible>
#include <QtTest>

#include <limits>

using namespace hourlet;
using grid::CalendarEventView;
using grid::DiagonalStripes;

namespace {

// Builds an event with a fixed id, the title "Planning", green and not all-day. Start and duration
// count minutes of the day, so a start of 600 reads 10:00 in the labels below.
sources::CalendarEvent makeEvent(qint64 start, qint64 duration)
{
    return {"e-1", "Planning", start, duration, Qt::green, false};
}

// Counts the moveTo elements of the path. Each separate subpath begins with one, so for the
// hatching this is the number of stripes.
int subpaths(const QPainterPath& path)
{
    int count = 0;
    for (int i = 0; i < path.elementCount(); ++i)
        count += path.elementAt(i).isMoveTo();
    return count;
}

} // namespace

class TestEventCard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The German locale gives 24-hour times, which the expected labels such as "08:30 – 09:30"
    // assume.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    void sizeCornerAndForm_data()
    {
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<int>("height");
        QTest::addColumn<double>("radius");
        QTest::addColumn<bool>("stacked");
        // Height grows 1.6 points per minute: 15 gives 24, 30 gives 48, 31 gives 49.6 shown as 50,
        // and 45 gives 72. Only the 15-minute card gets the smaller corner, and only cards longer
        // than 30 minutes stack their text on two lines.
        QTest::newRow("15 minutes") << qint64(15) << 24 << 4.0 << false;
        QTest::newRow("30 minutes") << qint64(30) << 48 << 8.0 << false;
        QTest::newRow("31 minutes") << qint64(31) << 50 << 8.0 << true;
        QTest::newRow("45 minutes") << qint64(45) << 72 << 8.0 << true;
    }

    void sizeCornerAndForm()
    {
        QFETCH(qint64, duration);
        QFETCH(int, height);
        QFETCH(double, radius);
        QFETCH(bool, stacked);
        const CalendarEventView card(makeEvent(600, duration));
        QCOMPARE(card.sizeHint().height(), height);
        QCOMPARE(card.cornerRadius(), radius);
        QCOMPARE(card.isStacked(), stacked);
    }

    void theLabelShowsTheEventsOwnTimes_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<std::optional<qint64>>("labelStart");
        QTest::addColumn<std::optional<qint64>>("labelDuration");
        QTest::addColumn<QString>("label");
        // The card covers 540 for 30 minutes, but the label uses the times passed apart from the
        // event: 510 plus 60 gives 08:30 – 09:30.
        QTest::newRow("cut by the grid") << qint64(540) << qint64(30) << std::optional<qint64>(510) << std::optional<qint64>(60) << "08:30 – 09:30";
        QTest::newRow("its own") << qint64(600) << qint64(45) << std::optional<qint64>() << std::optional<qint64>() << "10:00 – 10:45";
        // 1380 plus 60 is 1440 minutes, which the label shows as 00:00, not 24:00.
        QTest::newRow("ends at midnight") << qint64(1380) << qint64(60) << std::optional<qint64>() << std::optional<qint64>() << "23:00 – 00:00";
        // Start plus the largest duration would overflow a qint64. The expected end is the largest
        // value itself, formatted the same way.
        QTest::newRow("absurd length") << qint64(600) << qint64(30) << std::optional<qint64>(600) << std::optional<qint64>(std::numeric_limits<qint64>::max())
                                        << "10:00 – " + style::formatTime(std::numeric_limits<qint64>::max(), QLocale());
    }

    void theLabelShowsTheEventsOwnTimes()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, duration);
        QFETCH(std::optional<qint64>, labelStart);
        QFETCH(std::optional<qint64>, labelDuration);
        QFETCH(QString, label);
        // When no label times are passed, the label falls back to the event's own start and
        // duration.
        CalendarEventView card(makeEvent(start, duration), labelStart, labelDuration);
        QCOMPARE(card.timeRangeText(), label);
        // Assistive technology reads the card as it is drawn: its title and the same times.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&card);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), "Planning, " + label);
    }

    void stripesCoverTheRectangle()
    {
        // Stripes are 6 apart. The outline check below finds a point 2.1 off a centre line outside
        // the stripe, so each stripe is narrower than 4.2 across.
        const DiagonalStripes stripes{6, 1.5};
        const QPainterPath lines = stripes.centreLines(QRectF(0, 0, 100, 48));
        // (100 + 48) / 6 = 24.67: stripes 0 to 24.
        QCOMPARE(subpaths(lines), 25);
        // The first stripe runs from (0, 0) down-left to (-48, 48), a 45-degree line as tall as
        // the rectangle. Element 48 is the move-to of stripe 24, at x 24 × 6 = 144.
        QCOMPARE(lines.elementAt(0).x, 0.0);
        QCOMPARE(lines.elementAt(1).x, -48.0);
        QCOMPARE(lines.elementAt(1).y, 48.0);
        QCOMPARE(lines.elementAt(48).x, 144.0);
        const QPainterPath outline = stripes.path(QRectF(0, 0, 100, 48));
        // On the stripe from (48, 0), and between it and the next, 2.1 points off its centre.
        QVERIFY(outline.contains(QPointF(46, 2)));
        QVERIFY(!outline.contains(QPointF(49, 2)));
    }

    void unusableSpacingsDrawNothingAndReturn_data()
    {
        QTest::addColumn<double>("spacing");
        QTest::newRow("zero") << 0.0;
        QTest::newRow("negative") << -6.0;
        QTest::newRow("not a number") << qQNaN();
        QTest::newRow("infinite") << qInf();
    }

    // Zero, negative, NaN and infinite spacing must each return an empty outline.
    void unusableSpacingsDrawNothingAndReturn()
    {
        QFETCH(double, spacing);
        const DiagonalStripes stripes{spacing, 1.5};
        QVERIFY(stripes.path(QRectF(0, 0, 100, 48)).isEmpty());
    }

    void aTinySpacingIsCut()
    {
        // At a spacing of 1e-12, the 148-point sum would need about 1.5e14 stripes. The count is
        // expected to be cut to at most 100001.
        const QPainterPath lines = DiagonalStripes{1e-12, 1.5}.centreLines(QRectF(0, 0, 100, 48));
        QVERIFY(subpaths(lines) <= 100001);
    }

    void theCardIsPaintedGreyAndHatched()
    {
        // A 60-minute event is 96 points high, so after the resize row 80 lies inside the card.
        CalendarEventView card(makeEvent(600, 60));
        card.resize(300, 96);
        const QImage image = card.grab().toImage();
        // Hatched: along a row inside the card, stripes and gaps alternate.
        int changes = 0;
        for (int x = 20; x < 280; ++x)
            changes += image.pixelColor(x, 80) != image.pixelColor(x + 1, 80);
        // More than 40 colour changes over 260 neighbouring pixel pairs count as hatched.
        QVERIFY(changes > 40);
        // Grey whatever the calendar's colour.
        for (int x = 20; x < 280; ++x) {
            const QColor c = image.pixelColor(x, 80);
            // Red, green and blue within 12 of each other count as grey, even though the event was
            // made green.
            QVERIFY(qAbs(c.red() - c.green()) < 12 && qAbs(c.green() - c.blue()) < 12);
        }
    }
};

QTEST_MAIN(TestEventCard)
#include "tst_eventcard.moc"
