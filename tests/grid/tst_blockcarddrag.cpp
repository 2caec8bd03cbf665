// A finished drag on extreme stored values: blocks from another machine may carry any 64-bit
// minutes, and the sums must stop at the ends of the range rather than wrap.

#include "grid/BlockCardDrag.h"

#include <QTest>

#include <limits>

using namespace hourlet::grid;

namespace {
// The two ends of qint64, so the rows below sit right next to overflow in both directions.
constexpr qint64 most = std::numeric_limits<qint64>::max();
constexpr qint64 least = std::numeric_limits<qint64>::min();
}

class TestBlockCardDrag : public QObject {
    Q_OBJECT

private slots:
    void extremeValuesSaturate_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<double>("pressY");
        QTest::addColumn<double>("translation");
        QTest::addColumn<qint64>("reportedStart");
        QTest::addColumn<qint64>("reportedDuration");
        // 48 points is 30 minutes; most - 5 + 30 would overflow, so the start stops at most.
        QTest::newRow("move past the largest start") << most - 5 << qint64(60) << 48.0 << 48.0 << most << qint64(60);
        // A press at 1e300 lands in the bottom zone; adding the step to most - 5 likewise stops at
        // most.
        QTest::newRow("bottom past the longest duration") << qint64(0) << most - 5 << 1e300 << 48.0 << qint64(0) << most;
        // The top moves up 30 minutes to 570; the duration, already at most, stays there instead
        // of wrapping.
        QTest::newRow("top up on the longest duration") << qint64(600) << most << 1.0 << -48.0 << qint64(570) << most;
        // A press at 1.0 is in the top zone; the least duration still comes out as the 15-minute
        // minimum.
        QTest::newRow("the most negative duration") << qint64(600) << least << 1.0 << 48.0 << qint64(600)
                                                    << qint64(15);
        // -1e300 points is beyond any step count; the start is held at 0.
        QTest::newRow("a translation beyond any screen") << qint64(600) << qint64(60) << 48.0 << -1e300 << qint64(0)
                                                         << qint64(60);
    }

    void extremeValuesSaturate()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, duration);
        QFETCH(double, pressY);
        QFETCH(double, translation);
        QFETCH(qint64, reportedStart);
        QFETCH(qint64, reportedDuration);
        BlockDrag drag(start, duration);
        drag.change(pressY, translation);
        const BlockDragResult result = drag.finish();
        QCOMPARE(result.start, reportedStart);
        QCOMPARE(result.duration, reportedDuration);
        // finish also ends the drag.
        QVERIFY(!drag.isActive());
    }
};

QTEST_MAIN(TestBlockCardDrag)
#include "tst_blockcarddrag.moc"
