// The stack painter that paints a layer's card backgrounds at once: what it paints must be what the
// cards paint one by one, over each other, at every scale, width and part of the pane.

#include "CardTestHost.h"

#include "grid/BlockCard.h"
#include "grid/CalendarEventView.h"
#include "grid/CardStackPainter.h"
#include "grid/StandaloneBlockView.h"
#include "grid/TaskBlockView.h"

#include <QPainter>
#include <QTest>

using namespace hourlet;
using namespace hourlet::grid;
using hourlet::test::CardActionLog;

namespace {

// The left edge of every card in the pane; each card spans from here to 8 points short of the
// pane's right edge.
constexpr int cardLeft = 76;
// The pane's height in points: 350 minutes at 1.6 points per minute, starting at 480.
constexpr int paneHeight = 560;

// A crowded stack: time blocks of every corner radius from 4 to 8 (15 to 90 minutes, and 20 and
// 25 for radii that are not whole points), dashed standalone blocks among them, colours from the
// palette, a project colour and grey, overlapping each other many times over.
struct BlockStack {
    // Records the cards' actions; none are triggered here.
    CardActionLog log;
    QWidget host;
    QList<BlockCard*> cards;

    BlockStack(bool dark, qsizetype count)
    {
        host.setPalette(test::CardHost::appearance(dark));
        sources::TaskItem task;
        task.id = "t";
        task.title = "Task";
        task.projectUUID = "p";
        const qint64 durations[] = {15, 20, 25, 30, 45, 60, 90};
        for (qsizetype i = 0; i < count; ++i) {
            // Starts step 37 minutes modulo 300 over 480 to 779, so cards overlap many times. For
            // example i = 48 starts at 756 and lasts 90 minutes, giving top 441 and height 144, so
            // it runs past the bottom of the 560-point pane.
            const qint64 start = 480 + (i * 37) % 300;
            const qint64 duration = durations[i % 7];
            // Every fourth card (i = 3, 7, 11 and so on) is a standalone block.
            if (i % 4 == 3) {
                const store::StandaloneBlock block{.id = QString::number(i), .title = "S", .date = "2026-03-02",
                                                   .startTime = start, .duration = duration, .colorIndex = i % 12};
                cards << new StandaloneBlockView(block, log.actions(), &host);
            } else {
                store::TimeBlock block{.id = QString::number(i), .taskUUID = "t", .date = "2026-03-02",
                                       .startTime = start, .duration = duration, .colorIndex = std::nullopt};
                // Cards whose i is a multiple of 5 keep no colour index; those that are multiples
                // of 10 also get no task. None of these fall on the standalone rows, since 10k
                // modulo 4 is never 3.
                if (i % 5 != 0)
                    block.colorIndex = i % 12;
                cards << new TaskBlockView(block, i % 10 == 0 ? std::nullopt : std::optional(task),
                                           log.actions(), &host);
            }
        }
    }

    QList<CardStackPainter::Card> stack(int paneWidth) const
    {
        QList<CardStackPainter::Card> list;
        for (BlockCard* card : cards) {
            // Minutes become points at 1.6 per minute from 480, truncated by int: a start of 517
            // gives a top of 59, from 59.2.
            const int top = int((card->startMinutes() - 480) * 1.6);
            const int height = int(card->durationMinutes() * 1.6);
            // Each entry pairs the card's rectangle with a callback that paints that card's
            // background, plus the card's look and repeat period for the stack painter.
            list.append({QRect(cardLeft, top, paneWidth - cardLeft - 8, height),
                         [card](QPainter& painter, const QRectF& rect) { card->paintBackground(painter, rect); },
                         card->backgroundLook(), card->backgroundPeriod()});
        }
        return list;
    }
};

struct EventStack {
    QWidget host;
    QList<CalendarEventView*> cards;

    explicit EventStack(bool dark, qsizetype count)
    {
        host.setPalette(test::CardHost::appearance(dark));
        for (qsizetype i = 0; i < count; ++i) {
            // Events step 29 minutes modulo 300 and last 15 to 50 minutes in 5-minute steps, all
            // blue.
            const sources::CalendarEvent event{QString::number(i), "Meeting", 480 + (i * 29) % 300,
                                               15 + 5 * (i % 8), Qt::blue, false};
            cards << new CalendarEventView(event, std::nullopt, std::nullopt, &host);
        }
    }

    QList<CardStackPainter::Card> stack(int paneWidth) const
    {
        QList<CardStackPainter::Card> list;
        for (CalendarEventView* card : cards) {
            const int top = int((card->event().startMinutes - 480) * 1.6);
            const int height = int(card->event().duration * 1.6);
            // Events pass no period of their own; the test sets the painter's period from
            // CalendarEventView instead.
            list.append({QRect(cardLeft, top, paneWidth - cardLeft - 8, height),
                         [card](QPainter& painter, const QRectF& rect) { card->paintBackground(painter, rect); },
                         card->backgroundLook()});
        }
        return list;
    }
};

// The two ways a scale can reach the painter.
enum class Scaling { devicePixels, painterScale };

// The pane at the scale, the background first, then the stack where it meets the exposed rectangle.
QImage paintPane(int width, int scale, Scaling scaling, const QColor& background, const QRect& exposed,
                 const std::function<void(QPainter&, const QRect&)>& paint)
{
    // The image is sized in device pixels. With devicePixels the pixel ratio makes the painter
    // work in points; with painterScale the painter itself is scaled. Both put a given point on
    // the same device pixels.
    QImage image(QSize(width, paneHeight) * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    if (scaling == Scaling::devicePixels)
        image.setDevicePixelRatio(scale);
    QPainter painter(&image);
    if (scaling == Scaling::painterScale)
        painter.scale(scale, scale);
    paint(painter, exposed);
    return image;
}

// The largest channel difference found, and the first pixel where it occurs.
struct Difference {
    int largest = 0;
    QPoint where;
};

Difference compare(const QImage& a, const QImage& b)
{
    Difference difference;
    for (int y = 0; y < a.height(); ++y) {
        // Reads a's size, so b must be at least as large and use 32-bit pixels; paintPane gives
        // both the same size and format.
        const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            // The largest of the four channel differences for this pixel.
            const int d = std::max({std::abs(qRed(rowA[x]) - qRed(rowB[x])), std::abs(qGreen(rowA[x]) - qGreen(rowB[x])),
                                    std::abs(qBlue(rowA[x]) - qBlue(rowB[x])), std::abs(qAlpha(rowA[x]) - qAlpha(rowB[x]))});
            // Strictly greater, so a tie keeps the pixel found first.
            if (d > difference.largest)
                difference = {d, QPoint(x, y)};
        }
    }
    return difference;
}

} // namespace

class TestCardStackPainter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { test::enterCardSandbox(); }

    void stackMatchesEachCardPaintedInTurn_data()
    {
        QTest::addColumn<bool>("events");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("scale");
        QTest::addColumn<Scaling>("scaling");
        QTest::addColumn<QRect>("exposed");

        // A width of 4000 covers every pane width in the rows, so the whole pane is exposed.
        const QRect all(0, 0, 4000, paneHeight);
        // An exposed part that starts and ends inside the repeated middle and inside cards.
        const QRect band(203, 101, 311, 157);
        QTest::newRow("blocks, 1x, odd width") << false << false << 701 << 1 << Scaling::devicePixels << all;
        QTest::newRow("blocks, 2x, odd width") << false << false << 701 << 2 << Scaling::devicePixels << all;
        QTest::newRow("blocks, dark, 1x") << false << true << 640 << 1 << Scaling::devicePixels << all;
        QTest::newRow("blocks, 2x, width 523") << false << false << 523 << 2 << Scaling::devicePixels << all;
        // A 3x scale applied through the painter instead of through the image's pixel ratio.
        QTest::newRow("blocks, 3x painter scale") << false << false << 517 << 3 << Scaling::painterScale << all;
        QTest::newRow("blocks, 1x, band") << false << false << 701 << 1 << Scaling::devicePixels << band;
        QTest::newRow("blocks, 2x, band") << false << true << 709 << 2 << Scaling::devicePixels << band;
        // Card width 123 - 76 - 8 = 39 points.
        QTest::newRow("blocks, narrowest widened pane") << false << false << 76 + 8 + 32 + 7 << 2 << Scaling::devicePixels << all;
        // Card width 114 - 76 - 8 = 30 points.
        QTest::newRow("blocks, too narrow to widen") << false << false << 76 + 8 + 30 << 1 << Scaling::devicePixels << all;
        QTest::newRow("events, 1x, odd width") << true << false << 701 << 1 << Scaling::devicePixels << all;
        QTest::newRow("events, 2x, width 523") << true << true << 523 << 2 << Scaling::devicePixels << all;
        QTest::newRow("events, 2x, band") << true << false << 707 << 2 << Scaling::devicePixels << band;
        QTest::newRow("events, 3x painter scale") << true << false << 333 << 3 << Scaling::painterScale << all;
    }

    void stackMatchesEachCardPaintedInTurn()
    {
        QFETCH(bool, events);
        QFETCH(bool, dark);
        QFETCH(int, width);
        QFETCH(int, scale);
        QFETCH(Scaling, scaling);
        QFETCH(QRect, exposed);

        // Both stacks are built for every row; only the one that events selects is painted.
        const BlockStack blocks(dark, 60);
        const EventStack calendar(dark, 40);
        const QList<CardStackPainter::Card> stack = events ? calendar.stack(width) : blocks.stack(width);
        CardStackPainter painter;
        // The period comes from the card type whose stack is painted.
        painter.period = events ? CalendarEventView::backgroundPeriod : BlockCard::dashPeriod;
        const QColor background = dark ? QColor(30, 30, 30) : QColor(250, 250, 250);

        // The reference: each card painted in turn straight onto the pane.
        const QImage reference = paintPane(width, scale, scaling, background, exposed, [&](QPainter& p, const QRect& r) {
            CardStackPainter::paintEachCard(p, r, stack);
        });
        // Twice: first the cards' images are made, then they come from the painter's store.
        const QImage first = paintPane(width, scale, scaling, background, exposed, [&](QPainter& p, const QRect& r) {
            painter.paint(p, r, stack);
        });
        const QImage stacked = paintPane(width, scale, scaling, background, exposed, [&](QPainter& p, const QRect& r) {
            painter.paint(p, r, stack);
        });
        // The second paint must equal the first exactly, so stored images give the same pixels as
        // freshly made ones.
        QCOMPARE(stacked, first);
        const Difference difference = compare(reference, stacked);
        // Only the rounding of the blends may differ: the stack is blended on a clear image and
        // that once onto the pane, instead of card by card onto the pane.
        QVERIFY2(difference.largest <= 5, qPrintable(QStringLiteral("%1 apart at %2,%3")
                                                         .arg(difference.largest)
                                                         .arg(difference.where.x())
                                                         .arg(difference.where.y())));
        // It did paint, and nothing outside the exposed part.
        const QImage blank = paintPane(width, scale, scaling, background, exposed, [](QPainter&, const QRect&) {});
        // blank is the background alone; a difference over 20 somewhere shows that the stack
        // painted something.
        QVERIFY(compare(blank, stacked).largest > 20);
        // The exposed rectangle in device pixels; the mapping is the same for both scalings.
        const QRect device(exposed.topLeft() * scale, exposed.size() * scale);
        // Samples every third pixel in each direction to keep the loop short; every sampled pixel
        // outside the exposed part must match the blank pane.
        for (int y = 0; y < stacked.height(); y += 3) {
            for (int x = 0; x < stacked.width(); x += 3) {
                if (!device.contains(x, y))
                    QCOMPARE(stacked.pixel(x, y), blank.pixel(x, y));
            }
        }
    }
};

QTEST_MAIN(TestCardStackPainter)
#include "tst_cardstackpainter.moc"
