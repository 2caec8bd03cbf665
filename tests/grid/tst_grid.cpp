// The schedule grid pane: the painted hour lines, where cards go, which cards a change replaces,
// the callbacks the cards get, and the current-time line.

#include "CardTestHost.h"
#include "GridFixture.h"
#include "TestSupport.h"
#include "grid/CalendarEventView.h"
#include "grid/DropTargetView.h"
#include "grid/NowLineView.h"
#include "grid/ScheduleGridActions.h"
#include "grid/ScheduleGridContent.h"
#include "grid/ScheduleGridView.h"
#include "grid/StandaloneBlockView.h"
#include "grid/TaskBlockView.h"
#include "platform/Clock.h"
#include "platform/DayChangeNotifier.h"
#include "platform/LocaleChangeNotifier.h"
#include "platform/UserDefaults.h"
#include "style/FormatTime.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <limits>

using namespace hourlet;
using grid::ScheduleGridView;

namespace {

// Copies a list of typed card pointers into QWidget pointers. Card lists of different types can
// then be compared by identity and joined.
QList<QWidget*> widgets(const auto& views)
{
    QList<QWidget*> list;
    for (auto* view : views)
        list << view;
    return list;
}

// The content painted at four pixels per point, so hairlines and dashes cover whole pixels.
QImage renderScaled(QWidget* content, int scale)
{
    // The transparent fill means only what the widget paints lands in the image. This includes its
    // window background, because of the DrawWindowBackground flag.
    QImage image(content->size() * scale, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(scale, scale);
    content->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    return image;
}

// Lengths of the runs of pixels in one row that differ from the background, from x on.
QList<int> runsOfInk(const QImage& image, int y, int fromX, int toX, QRgb background)
{
    // A run closes at the first background pixel. A run still open at toX is kept as well.
    QList<int> runs;
    int run = 0;
    for (int x = fromX; x < toX; ++x) {
        if (image.pixel(x, y) != background) {
            ++run;
        } else if (run > 0) {
            runs << run;
            run = 0;
        }
    }
    if (run > 0)
        runs << run;
    return runs;
}

// Collects what a widget is asked to repaint.
class PaintRecorder : public QObject {
public:
    // Watches the widget's events from construction on. The filter returns false, so every paint
    // event still reaches the widget.
    explicit PaintRecorder(QWidget* widget) { widget->installEventFilter(this); }
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Sums every region the widget was asked to paint. Tests can then subtract the allowed
        // region and expect nothing to remain.
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

// The rows from top to bottom across the whole width: where a card of that place lies.
QRegion band(const QRect& card, int width)
{
    // Keeps only the card's rows and spans the full width. A repaint anywhere across those rows
    // therefore counts as allowed.
    return QRegion(0, card.top(), width, card.height());
}

struct Grid {
    // The default 700 × 900 is taller than the 800-point grid. Showing the view and running the
    // event loop lets the layout size the content before a test reads it.
    explicit Grid(test::GridFixture& fixture, QSize size = {700, 900})
        : view(fixture.state.get())
    {
        view.resize(size);
        view.show();
        QCoreApplication::processEvents();
    }
    grid::ScheduleGridContent* content() const { return view.content(); }
    ScheduleGridView view;
};

} // namespace

class TestGrid : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Prepares the fixture's sandbox before any fixture is built. The German locale gives the
        // 24-hour labels the tests compare with.
        test::GridFixture::enterSandbox();
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    void contentIsAtLeastTheGridAndFillsATallerPane()
    {
        test::GridFixture fixture;
        Grid grid(fixture, {700, 500});
        // In a 500-point pane the content keeps its own height of 800. Hour lines run from y 12 to
        // 780, eight hours at 96 points, with 20 points below. The drop target starts at the first
        // line and reaches the bottom.
        QCOMPARE(grid.content()->height(), 800);
        QCOMPARE(grid.content()->width(), grid.view.scrollArea()->viewport()->width());
        QCOMPARE(grid.content()->dropTarget()->geometry(), QRect(0, 12, grid.content()->width(), 788));

        // Once the viewport is taller than 800, the content grows to fill it and the drop target
        // stretches to the content's bottom.
        grid.view.resize(700, 1400);
        QCoreApplication::processEvents();
        const int viewport = grid.view.scrollArea()->viewport()->height();
        QVERIFY(viewport > 800);
        QCOMPARE(grid.content()->height(), viewport);
        QCOMPARE(grid.content()->dropTarget()->geometry().bottom(), grid.content()->rect().bottom());
    }

    void hourLinesArePaintedAsGiven()
    {
        test::GridFixture fixture;
        // With the current-time line hidden, only the hour lines and labels are drawn.
        fixture.state->setShowCurrentTimeLine(false);
        Grid grid(fixture, {700, 900});
        const int scale = 4;
        const QImage image = renderScaled(grid.content(), scale);
        // Samples the background at y 30, between the line at 12 and the half-hour line at 60,
        // where nothing is painted.
        const QRgb background = image.pixel(scale * 300, scale * 30);
        const int right = image.width();

        // Full hours: a solid line from x 72 to the edge, one point thick, centred on its y.
        for (const int y : {12, 108, 780}) {
            // At scale 4 a one-point line covers rows 4y − 2 to 4y + 1. Row 4y is therefore inked
            // across, while rows 4y − 3 and 4y + 2 stay clear.
            const QList<int> runs = runsOfInk(image, y * scale, 72 * scale, right, background);
            QCOMPARE(runs, QList<int>{right - 72 * scale});
            QCOMPARE(runsOfInk(image, y * scale - 3, 72 * scale, right, background), QList<int>{});
            QCOMPARE(runsOfInk(image, y * scale + 2, 72 * scale, right, background), QList<int>{});
            // Nothing left of where the lines start but the label, which ends by x 64.
            QCOMPARE(runsOfInk(image, y * scale, 64 * scale, 72 * scale, background), QList<int>{});
        }
        // Half hours: dashes of 4 points with gaps of 4.
        for (const int y : {60, 732}) {
            // Stops 8 points short of the right edge. At this scale every dash and every gap is 16
            // pixels.
            const QList<int> runs = runsOfInk(image, y * scale, 72 * scale, right - 8 * scale, background);
            QVERIFY(runs.size() > 10);
            // The last dash may be cut where the line ends; where that falls follows the pane's
            // width, which the day's name in the summary bar can change.
            for (qsizetype i = 0; i + 1 < runs.size(); ++i)
                QCOMPARE(runs[i], 4 * scale);
            QVERIFY(runs.last() > 0 && runs.last() <= 4 * scale);
            QCOMPARE(runsOfInk(image, y * scale, 0, 72 * scale, background), QList<int>{});
        }
        // No line between them.
        QCOMPARE(runsOfInk(image, 84 * scale, 72 * scale, right, background), QList<int>{});
        // Nothing past the last hour line.
        QCOMPARE(runsOfInk(image, 800 * scale - 1, 0, right, background), QList<int>{});
        // A label left of every full hour, none at the half hours.
        QVERIFY(!runsOfInk(image, 12 * scale, 0, 64 * scale, background).isEmpty());
        // Row 60 is a half-hour line, so left of x 64 it must hold no label ink.
        QVERIFY(runsOfInk(image, 60 * scale, 0, 64 * scale, background).isEmpty());
    }

    void cardsArePlacedAtTheirShownTimes()
    {
        test::GridFixture fixture;
        fixture.tasks->setTaskIDs({"a"});
        const QDateTime day = fixture.state->selectedDate();
        // Stored from 480 for 120 minutes, the block starts an hour before the visible hours.
        fixture.store().addTimeBlock("a", day, 480, 120);
        // 1010 plus 30 ends at 1040, past 1020, the time of the last hour line.
        fixture.store().addStandaloneBlock("Late", day, 1010, 30, 2);
        // Only "early" overlaps the hours. "before" ends at 540 and "after" starts at 1020,
        // exactly on the edges, and the all-day event gets no card.
        fixture.state->calendarProvider()->setEvents({
            {"early", "Early", 510, 60, Qt::blue, false},
            {"all-day", "Holiday", 0, 0, Qt::blue, true},
            {"before", "Breakfast", 480, 60, Qt::blue, false},
            {"after", "Dinner", 1020, 60, Qt::blue, false},
        });
        Grid grid(fixture);
        const int width = grid.content()->width();

        QCOMPARE(grid.content()->timeBlockCards().size(), 1);
        const grid::TaskBlockView* card = grid.content()->timeBlockCards().first();
        // The card shows the block cut to 540–600: y 12 and 96 high at 1.6 points per minute.
        // Cards start at x 76 and end 8 short of the right edge, hence a width of width − 84.
        QCOMPARE(card->block().startTime, 540);
        QCOMPARE(card->block().duration, 60);
        QCOMPARE(card->block().taskUUID, QString("a"));
        QCOMPARE(card->geometry(), QRect(76, 12, width - 84, 96));

        const grid::StandaloneBlockView* late = grid.content()->standaloneBlockCards().first();
        // Shown from 1005 for 15 minutes, so it ends at 1020. Its top is 12 + (1005 − 540) × 1.6 =
        // 756 and its height 24.
        QCOMPARE(late->block().startTime, 1005);
        QCOMPARE(late->block().duration, 15);
        QCOMPARE(late->block().title, QString("Late"));
        QCOMPARE(late->geometry(), QRect(76, 756, width - 84, 24));

        QCOMPARE(grid.content()->eventCards().size(), 1);
        const grid::CalendarEventView* event = grid.content()->eventCards().first();
        // Placed by its cut times 540–570 and so 48 high, while its label still reads its own
        // 510–570.
        QCOMPARE(event->geometry(), QRect(76, 12, width - 84, 48));
        const QLocale locale;
        QCOMPARE(event->timeRangeText(),
                 style::formatTime(510, locale) + QString::fromUtf8(" – ") + style::formatTime(570, locale));

        // Narrower pane: the same cards, moved to the new width.
        grid.view.resize(500, 900);
        QCoreApplication::processEvents();
        // The resize must keep the same widget objects and only change their geometry.
        QCOMPARE(grid.content()->timeBlockCards().first(), card);
        QCOMPARE(card->geometry().width(), grid.content()->width() - 84);
        QCOMPARE(event->geometry().width(), grid.content()->width() - 84);
    }

    void aChangeReplacesOnlyTheCardsItTouches()
    {
        test::GridFixture fixture;
        fixture.tasks->setTaskIDs({"a", "b", "c"});
        const QDateTime day = fixture.state->selectedDate();
        // Three 30-minute blocks at 540, 600 and 660 give cards for a, b and c in that order.
        const store::TimeBlock first = fixture.store().addTimeBlock("a", day, 540, 30);
        fixture.store().addTimeBlock("b", day, 600, 30);
        fixture.store().addTimeBlock("c", day, 660, 30);
        fixture.store().addStandaloneBlock("Note", day, 720, 30, 0);
        Grid grid(fixture);
        const QList<QWidget*> before = widgets(grid.content()->timeBlockCards());
        QWidget* standalone = grid.content()->standaloneBlockCards().first();

        // The first block moves behind the others in the store's order.
        store::TimeBlock moved = first;
        moved.startTime = 900;
        // Only the moved block's card is rebuilt. The cards of b and c are the same widgets, now
        // first, and a's new card comes last.
        fixture.store().updateTimeBlock(moved);
        QList<QWidget*> after = widgets(grid.content()->timeBlockCards());
        QCOMPARE(after.size(), 3);
        QCOMPARE(after[0], before[1]);
        QCOMPARE(after[1], before[2]);
        QVERIFY(!before.contains(after[2]));
        QCOMPARE(grid.content()->timeBlockCards()[2]->block().startTime, 900);
        // A change to a time block leaves the standalone card untouched.
        QCOMPARE(grid.content()->standaloneBlockCards().first(), standalone);
        // Stacked in the store's order: time blocks, then standalone blocks, then the time line.
        const QObjectList children = grid.content()->children();
        const auto depth = [&](QObject* child) { return children.indexOf(child); };
        QVERIFY(depth(after[0]) < depth(after[1]));
        QVERIFY(depth(after[1]) < depth(after[2]));
        QVERIFY(depth(after[2]) < depth(standalone));
        QVERIFY(depth(standalone) < depth(grid.content()->nowLine()));
        // The drop target is stacked beneath every card. In Qt a sibling later in the children
        // list sits on top, so the cards receive the pointer first.
        QVERIFY(depth(grid.content()->dropTarget()) < depth(after[0]));
        // The card that was replaced goes once control returns to the event loop.
        QPointer<QWidget> old = before[0];
        // The replaced card is hidden at once but deleted later, so the raw pointer is still valid
        // here. QPointer turns null once the deferred deletion runs.
        QVERIFY(old && old->isHidden());
        QTRY_VERIFY(!old);

        // A task renamed: only its block's card is replaced.
        QList<sources::TaskItem> tasks = fixture.tasks->tasks();
        // tasks[1] is task b, whose block's card is now first.
        tasks[1].title = "Renamed";
        fixture.tasks->setTasks(tasks);
        const QList<QWidget*> renamed = widgets(grid.content()->timeBlockCards());
        QVERIFY(renamed[0] != after[0]);
        QCOMPARE(renamed[1], after[1]);
        QCOMPARE(renamed[2], after[2]);
        QCOMPARE(grid.content()->standaloneBlockCards().first(), standalone);

        // Another hour at the top: blocks inside the hours keep their cards and move down.
        fixture.state->setStartHour(8);
        // Starting at 8 instead of 9 adds 96 points, making the content 896 high. The first card,
        // at 600, moves to 12 + 120 × 1.6 = 204, and no card is replaced.
        QCOMPARE(widgets(grid.content()->timeBlockCards()), renamed);
        QCOMPARE(grid.content()->timeBlockCards()[0]->geometry().top(), 12 + 96 + 96);
        QCOMPARE(grid.content()->height(), 896);

        // Deleting one block removes only its card.
        fixture.store().deleteTimeBlock(grid.content()->timeBlockCards()[1]->block().id);
        // Index 1 is c's card, at 660; the cards of b and a must stay the same widgets.
        QCOMPARE(widgets(grid.content()->timeBlockCards()), (QList<QWidget*>{renamed[0], renamed[2]}));
    }

    void aMovedBlockRepaintsOnlyTheRowsItLeftAndTook()
    {
        // At 16:00 the time line falls inside the hours, so the grid scrolls to it. The wait below
        // lets that scroll and the first paint finish before recording.
        const platform::ScopedClock clock(QDateTime(QDate(2026, 3, 2), QTime(16, 0)));
        test::GridFixture fixture;
        fixture.tasks->setTaskIDs({"a", "b", "c"});
        const QDateTime day = fixture.state->selectedDate();
        const store::TimeBlock moved = fixture.store().addTimeBlock("a", day, 600, 30);
        fixture.store().addTimeBlock("b", day, 540, 60);
        fixture.store().addStandaloneBlock("Note", day, 800, 45, 3);
        fixture.state->calendarProvider()->setEvents({{"x", "Call", 700, 60, Qt::blue, false}});
        Grid grid(fixture);
        QVERIFY(QTest::qWaitForWindowExposed(&grid.view));
        // The layer behind the blocks is looked up by object name, and the test requires that it
        // exists.
        QWidget* backdrop = grid.content()->findChild<QWidget*>("blockBackdrop");
        QVERIFY(backdrop);
        QTest::qWait(50); // the first painting, and the scroll to the time line

        const int width = grid.content()->width();
        const QRect before = grid.content()->timeBlockCards()[1]->geometry();
        // Both recorders are installed only now, so they see just the repaints the move causes.
        PaintRecorder content(grid.content());
        PaintRecorder layer(backdrop);
        store::TimeBlock later = moved;
        later.startTime = 900;
        fixture.store().updateTimeBlock(later);
        // QTRY waits until the backdrop has painted at least once. processEvents then delivers any
        // paints still pending before the regions are compared.
        QTRY_VERIFY(!layer.painted.isEmpty());
        QCoreApplication::processEvents();

        const QRect after = grid.content()->timeBlockCards().last()->geometry();
        // 900 − 540 = 360 minutes at 8/5 points each is 576, which puts the top at 588.
        QCOMPARE(after.top(), 12 + (900 - 540) * 8 / 5);
        const QRegion expected = band(before, width) + band(after, width);
        // Removing the two allowed bands must leave nothing. Neither widget may repaint rows
        // outside the card's old and new rectangles.
        QCOMPARE(layer.painted - expected, QRegion());
        QCOMPARE(content.painted - expected, QRegion());
        // Both places were painted again: the old one without the card, the new one with it.
        QVERIFY(layer.painted.intersects(before) && layer.painted.intersects(after));
    }

    void aDraggedCardTakesItsBackgroundAlong()
    {
        test::GridFixture fixture;
        fixture.tasks->setTaskIDs({"a"});
        fixture.store().addTimeBlock("a", fixture.state->selectedDate(), 600, 30);
        // Without the time line, the sampled pixels show only card fill or grid background.
        fixture.state->setShowCurrentTimeLine(false);
        Grid grid(fixture);
        QVERIFY(QTest::qWaitForWindowExposed(&grid.view));
        QWidget* card = grid.content()->timeBlockCards().first();
        const QRect home = card->geometry();
        // A point of the card's fill, clear of its texts and of the hour lines.
        const auto fillAt = [&](int top) {
            const QImage image = grid.content()->grab().toImage();
            return image.pixelColor(home.right() - 40, top + 20);
        };
        // 200 points below the card's top, past its 48-point height, is empty grid and serves as
        // the background colour.
        const QColor background = fillAt(home.top() + 200);
        const QColor fill = fillAt(home.top());
        QVERIFY(test::colorDistance(fill, background) > 10);

        QWidget* window = card->window();
        QWindow* handle = window->windowHandle();
        const QPoint start = card->mapTo(window, card->rect().center());
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        // Ten 20-point moves, with the card expected to follow each one.
        for (int dy = 20; dy <= 200; dy += 20)
            QTest::mouseMove(handle, start + QPoint(0, dy));
        // After a 200-point drag, fill is expected at the new place and background at the old one,
        // so the fill moves with the card during the drag.
        QCOMPARE(card->geometry().top(), home.top() + 200);
        QVERIFY(test::colorDistance(fillAt(home.top() + 200), fill) < 3);
        QVERIFY(test::colorDistance(fillAt(home.top()), background) < 3);
        // The release only ends the drag; nothing is checked after it.
        QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(0, 200));
    }

    void afterADaySwitchTheCardsStackInTheStoresOrder()
    {
        test::GridFixture fixture;
        fixture.tasks->setTaskIDs({"a"});
        const QDateTime today = fixture.state->selectedDate();
        // Six overlapping time and standalone blocks per day, for today and tomorrow, so the
        // stacking of the cards matters.
        for (const QDateTime& day : {today, today.addDays(1)}) {
            for (int i = 0; i < 6; ++i) {
                fixture.store().addTimeBlock("a", day, 540 + 30 * i, 60);
                fixture.store().addStandaloneBlock("Note", day, 560 + 30 * i, 60, 0);
            }
        }
        // The store holds today's blocks before the grid is built.
        test::waitFor(fixture.store().loadBlocks(today));
        Grid grid(fixture);

        // The new day's time cards come while the old day's standalone cards are still shown.
        test::waitFor(fixture.state->changeDay(1));
        // Read straight after the switch, while the old day's standalone cards may still be shown.
        QList<QWidget*> order = widgets(grid.content()->timeBlockCards());
        QCOMPARE(order.size(), 6);
        order << widgets(grid.content()->standaloneBlockCards()) << grid.content()->nowLine();
        // 6 time cards, 6 standalone cards and the time line make 13. Each must sit below the next
        // in the children list.
        QCOMPARE(order.size(), 13);
        const QObjectList children = grid.content()->children();
        for (qsizetype i = 0; i + 1 < order.size(); ++i)
            QVERIFY2(children.indexOf(order[i]) < children.indexOf(order[i + 1]), qPrintable(QString::number(i)));
    }

    // A day switch gives the cards of the day left to the new day's blocks, except a card the
    // pointer is on: the grid then shows and does what a grid made for the new day would.
    void aDaySwitchHandsTheOldCardsTheNewBlocks()
    {
        const platform::ScopedClock clock(QDateTime(QDate(2026, 3, 2), QTime(16, 0)));
        test::GridFixture fixture;
        fixture.tasks->setTaskIDs({"a", "b"});
        const QDateTime today = fixture.state->selectedDate();
        const QDateTime tomorrow = today.addDays(1);
        // Three time blocks today and two tomorrow, so one of today's cards has no block to take.
        for (qint64 start : {540, 600, 660})
            fixture.store().addTimeBlock("a", today, start, 60);
        fixture.store().addStandaloneBlock("Old", today, 720, 60, 0);
        const QString early = fixture.store().addTimeBlock("b", tomorrow, 570, 30).id;
        const QString late = fixture.store().addTimeBlock("b", tomorrow, 630, 90).id;
        const QString note = fixture.store().addStandaloneBlock("New", tomorrow, 750, 60, 3).id;
        test::waitFor(fixture.store().loadBlocks(today));
        // Tomorrow's late block is selected before the grid exists.
        fixture.state->setSelectedBlockID(late);
        Grid grid(fixture);
        QVERIFY(QTest::qWaitForWindowExposed(&grid.view));
        QWindow* handle = grid.view.windowHandle();
        const QList<QWidget*> todays = widgets(grid.content()->timeBlockCards());
        QWidget* oldNote = grid.content()->standaloneBlockCards().first();
        QPointer<QWidget> pointedAt = todays[2];
        // The pointer rests on the third card, which must not be reused.
        QTest::mouseMove(handle, pointedAt->mapTo(&grid.view, pointedAt->rect().center()));
        QVERIFY(pointedAt->underMouse());

        test::waitFor(fixture.state->changeDay(1));
        const QList<grid::TaskBlockView*> cards = grid.content()->timeBlockCards();
        // The two free cards take tomorrow's two blocks: todays[1] gets the early block and
        // todays[0] the late one. The card under the pointer is only hidden.
        QCOMPARE(widgets(cards), (QList<QWidget*>{todays[1], todays[0]}));
        // The old standalone card is kept and takes the "New" block.
        QCOMPARE(grid.content()->standaloneBlockCards().first(), oldNote);
        QVERIFY(pointedAt && pointedAt->isHidden());
        QCOMPARE(cards[0]->block().id, early);
        QCOMPARE(cards[1]->taskItem()->title, "Task b");

        // Nothing tells them from cards made for the day.
        QTest::mouseMove(handle, QPoint(300, grid.view.height() - 5));
        // A grid built fresh for the new day is the reference for geometry, selection, labels and
        // a pixel-for-pixel image.
        Grid fresh(fixture);
        QVERIFY(QTest::qWaitForWindowExposed(&fresh.view));
        const QList<grid::TaskBlockView*> made = fresh.content()->timeBlockCards();
        for (qsizetype i = 0; i < made.size(); ++i) {
            QCOMPARE(cards[i]->geometry(), made[i]->geometry());
            QCOMPARE(cards[i]->isSelected(), made[i]->isSelected());
            QCOMPARE(cards[i]->accessibleLabel(), made[i]->accessibleLabel());
        }
        QVERIFY(cards[1]->isSelected());
        QCOMPARE(oldNote->geometry(), fresh.content()->standaloneBlockCards().first()->geometry());
        QCOMPARE(grid.view.grab().toImage(), fresh.view.grab().toImage());

        // They act on the new blocks: a drag moves the early block, a rename titles the note.
        const QPoint start = cards[0]->mapTo(&grid.view, cards[0]->rect().center());
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        // 24 points down is 15 minutes, so the early block goes from 570 to 585 and the late one
        // stays at 630.
        for (int dy = 4; dy <= 24; dy += 4)
            QTest::mouseMove(handle, start + QPoint(0, dy));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(0, 24));
        const auto startOf = [&](const QString& id) {
            for (const store::TimeBlock& block : fixture.store().timeBlocks()) {
                if (block.id == id)
                    return block.startTime;
            }
            return qint64(-1);
        };
        QCOMPARE(startOf(early), 585);
        QCOMPARE(startOf(late), 630);
        auto* noteCard = grid.content()->standaloneBlockCards().first();
        QCOMPARE(noteCard->block().id, note);
        // A point 12 in from the left and 7 above the middle, used as the title's place. A click
        // then a double-click starts editing.
        const QPoint title(12, noteCard->height() / 2 - 7);
        QTest::mouseClick(noteCard, Qt::LeftButton, {}, title);
        QTest::mouseDClick(noteCard, Qt::LeftButton, {}, title);
        QVERIFY(noteCard->isEditing());
        QLineEdit* field = noteCard->findChild<QLineEdit*>();
        QVERIFY(field && field->isVisible());
        QTest::keyClicks(field, "!");
        QTest::keyClick(field, Qt::Key_Return);
        // The edit reaches the new block: "New" plus "!", and colour index 3 is kept.
        QCOMPARE(fixture.store().standaloneBlocks().first().title, "New!");
        QCOMPARE(fixture.store().standaloneBlocks().first().colorIndex, 3);
    }

    // A title being typed when the day shown changes is stored, as when its field loses the
    // focus; at midnight before the day's standalone blocks are copied to the new day.
    void aTitleBeingTypedIsKeptWhenTheDayChanges_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("next day") << "next";
        QTest::newRow("previous day") << "previous";
        QTest::newRow("midnight") << "midnight";
        QTest::newRow("midnight, blocks carried forward") << "carry";
    }

    void aTitleBeingTypedIsKeptWhenTheDayChanges()
    {
        QFETCH(QString, how);
        // The clock sits 30 seconds before midnight, so the midnight rows only need it moved to
        // 00:00:05.
        platform::ScopedClock clock(QDateTime(QDate(2026, 3, 2), QTime(23, 59, 30)));
        // The stored key is removed so every row starts from the same stored state.
        platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("lastCarryForwardDate"));
        test::GridFixture fixture;
        const QDateTime today = fixture.state->selectedDate();
        const QString id = fixture.store().addStandaloneBlock("Old", today, 720, 60, 3).id;
        // The observer is installed so the dayChanged signal emitted below can move the selected
        // date.
        fixture.state->installDayChangeObserver();
        Grid grid(fixture);
        QVERIFY(QTest::qWaitForWindowExposed(&grid.view));
        auto* card = grid.content()->standaloneBlockCards().value(0);
        QVERIFY(card);
        const QPoint title(12, card->height() / 2 - 7);
        QTest::mouseDClick(card, Qt::LeftButton, {}, title);
        QVERIFY(card->isEditing());
        QLineEdit* field = card->findChild<QLineEdit*>();
        QVERIFY(field && field->hasFocus());
        // Selecting all first means the typed text replaces "Old". The spaces around it are
        // expected to be trimmed when the title is stored.
        field->selectAll();
        QTest::keyClicks(field, " Lunch with Ana ");

        if (how == "next")
            test::waitFor(fixture.state->changeDay(1));
        else if (how == "previous")
            test::waitFor(fixture.state->changeDay(-1));
        else {
            // The "midnight" row turns clearing at midnight on and the "carry" row turns it off.
            // With clearing off, the day's standalone block is expected to be copied to the new
            // day.
            fixture.state->setClearAtMidnight(how == "midnight");
            clock.set(QDateTime(QDate(2026, 3, 3), QTime(0, 0, 5)));
            // The notifier's signal is emitted by hand once the clock has moved past midnight;
            // QTRY then waits for the date to follow.
            emit platform::DayChangeNotifier::instance()->dayChanged();
            QTRY_COMPARE(fixture.state->selectedDate().date(), QDate(2026, 3, 3));
            if (how == "carry") {
                // The copy made for the new day carries the title typed.
                QTRY_VERIFY(!fixture.store().standaloneBlocks().isEmpty()
                            && fixture.store().standaloneBlocks().first().date == "2026-03-03");
                QCOMPARE(fixture.store().standaloneBlocks().first().title, "Lunch with Ana");
            }
        }
        QVERIFY(fixture.state->selectedDate().date() != today.date());

        // Back on the first day, the original block (same id, time and colour) must carry the
        // trimmed title.
        test::waitFor(fixture.state->selectDate(today));
        const QList<store::StandaloneBlock> blocks = fixture.store().standaloneBlocks();
        QCOMPARE(blocks.size(), 1);
        QCOMPARE(blocks.first().id, id);
        QCOMPARE(blocks.first().title, "Lunch with Ana");
        QCOMPARE(blocks.first().startTime, 720);
        QCOMPARE(blocks.first().colorIndex, 3);
    }

    // The window of the grid closes while a title is typed: the title is stored, as at any
    // other loss of focus.
    void aGridGoingAwayKeepsTheTitleBeingTyped()
    {
        test::GridFixture fixture;
        fixture.store().addStandaloneBlock("Old", fixture.state->selectedDate(), 720, 60, 3);
        {
            Grid grid(fixture);
            QVERIFY(QTest::qWaitForWindowExposed(&grid.view));
            auto* card = grid.content()->standaloneBlockCards().value(0);
            QVERIFY(card);
            // beginEditing opens the field directly and gives it the focus, without clicks.
            card->beginEditing();
            QLineEdit* field = card->findChild<QLineEdit*>();
            QVERIFY(field && field->hasFocus());
            field->selectAll();
            QTest::keyClicks(field, "Lunch with Ana");
        }
        // The grid was destroyed at the end of the scope while the field had focus, so the title
        // must already be stored. value(0) makes an empty store fail the compare rather than
        // crash.
        QCOMPARE(fixture.store().standaloneBlocks().value(0).title, "Lunch with Ana");
    }

    void aClickOnACardTogglesTheSelectionAndTheGridShowsIt()
    {
        test::GridFixture fixture;
        fixture.tasks->setTaskIDs({"a"});
        const QDateTime day = fixture.state->selectedDate();
        const QString a = fixture.store().addTimeBlock("a", day, 600, 60).id;
        const QString b = fixture.store().addStandaloneBlock("B", day, 720, 60, 0).id;
        const QString c = fixture.store().addTimeBlock("a", day, 840, 60).id;
        // Chosen before the grid is made: its cards start with it.
        fixture.state->setSelectedBlockID(c);
        Grid grid(fixture);
        // Time cards follow start times, a at 600 and c at 840; B is the only standalone card.
        grid::BlockCard* cardA = grid.content()->timeBlockCards()[0];
        grid::BlockCard* cardB = grid.content()->standaloneBlockCards()[0];
        grid::BlockCard* cardC = grid.content()->timeBlockCards()[1];
        const auto selectedCards = [&] {
            QStringList ids;
            for (grid::BlockCard* card : {cardA, cardB, cardC}) {
                if (card->isSelected())
                    ids << card->blockID();
            }
            return ids;
        };
        QCOMPARE(selectedCards(), QStringList{c});

        // A click selects its card, or clears the selection when that card is already selected: A,
        // B, B again clears, A, A again clears.
        const QList<std::pair<grid::BlockCard*, std::optional<QString>>> clicks{
            {cardA, a}, {cardB, b}, {cardB, std::nullopt}, {cardA, a}, {cardA, std::nullopt}};
        for (const auto& [card, selected] : clicks) {
            // (100, 48) lies inside each 60-minute card, which is 96 points high.
            test::CardHost::click(card, QPoint(100, 48));
            QCOMPARE(fixture.state->selectedBlockID(), selected);
            QCOMPARE(selectedCards(), selected ? QStringList{*selected} : QStringList());
        }
        // Selected from elsewhere (the keyboard, another pane).
        fixture.state->setSelectedBlockID(b);
        QCOMPARE(selectedCards(), QStringList{b});
    }

    void theTextScaleAndTimeFormatReachEveryCard()
    {
        test::GridFixture fixture;
        fixture.tasks->setTaskIDs({"a"});
        const QDateTime day = fixture.state->selectedDate();
        fixture.store().addTimeBlock("a", day, 600, 60);
        fixture.store().addStandaloneBlock("B", day, 720, 60, 0);
        fixture.state->calendarProvider()->setEvents(
            {sources::CalendarEvent{"E", "Meeting", 660, 30, Qt::blue, false}});
        fixture.state->setTextScale(1.0);
        Grid grid(fixture);
        using Seen = QList<std::pair<double, qint64>>;
        // The expected list: the same scale and revision pair once for each card.
        const auto all = [](qsizetype cards, double scale, qint64 revision) { return Seen(cards, {scale, revision}); };
        const auto environments = [&] {
            Seen seen;
            for (grid::BlockCard* card : grid.content()->timeBlockCards())
                seen << std::pair{card->environment().textScale, card->environment().timeFormatRevision};
            for (grid::BlockCard* card : grid.content()->standaloneBlockCards())
                seen << std::pair{card->environment().textScale, card->environment().timeFormatRevision};
            for (grid::CalendarEventView* card : grid.content()->eventCards())
                seen << std::pair{card->environment().textScale, card->environment().timeFormatRevision};
            return seen;
        };
        const qint64 revision = fixture.state->timeFormatRevision();
        QCOMPARE(environments(), all(3, 1.0, revision));

        // The text scale reaches the cards at once. The locale change raises the revision only
        // through the event loop, hence the QTRY.
        fixture.state->setTextScale(1.3);
        QCOMPARE(environments(), all(3, 1.3, revision));
        Q_EMIT platform::LocaleChangeNotifier::instance()->localeChanged();
        QTRY_VERIFY(fixture.state->timeFormatRevision() != revision);
        QCOMPARE(environments(), all(3, 1.3, fixture.state->timeFormatRevision()));
        // A card made later starts with the environment as it is now.
        fixture.store().addStandaloneBlock("New", day, 900, 30, 0);
        QCOMPARE(environments(), all(4, 1.3, fixture.state->timeFormatRevision()));
    }

    void anotherStoreReplacesEveryCard()
    {
        test::GridFixture fixture;
        fixture.store().addStandaloneBlock("Kept", fixture.state->selectedDate(), 600, 30, 0);
        Grid grid(fixture);
        QPointer<QWidget> card = grid.content()->standaloneBlockCards().value(0);
        QVERIFY(card);
        // Reloading the schedule replaces the card even though the block is unchanged; the count
        // stays one.
        test::waitFor(fixture.state->loadSchedule());
        QCOMPARE(grid.content()->standaloneBlockCards().size(), 1);
        QVERIFY(grid.content()->standaloneBlockCards().first() != card);
    }

    void eventCardsFollowTheCalendar()
    {
        test::GridFixture fixture;
        Grid grid(fixture);
        auto* calendar = fixture.state->calendarProvider();
        calendar->setEvents({{"x", "One", 600, 30, Qt::red, false}, {"y", "Two", 700, 30, Qt::red, false}});
        const QList<QWidget*> before = widgets(grid.content()->eventCards());
        QCOMPARE(before.size(), 2);
        calendar->setEvents({{"x", "One", 600, 30, Qt::red, false}, {"y", "Two moved", 720, 30, Qt::red, false}});
        const QList<QWidget*> after = widgets(grid.content()->eventCards());
        // The unchanged event x keeps its card, while y, with a new title and time, gets a new
        // one. An empty list removes every event card.
        QCOMPARE(after[0], before[0]);
        QVERIFY(after[1] != before[1]);
        calendar->setEvents({});
        QVERIFY(grid.content()->eventCards().isEmpty());
    }

    void repeatedTaskIdentifiersStillBuildTheLookup()
    {
        test::GridFixture fixture;
        sources::TaskItem one, two;
        // Two tasks share one id; the lookup must still be built and the block's one card shown.
        one.id = two.id = "same";
        one.title = "First";
        two.title = "Second";
        fixture.tasks->setTasks({one, two});
        fixture.store().addTimeBlock("same", fixture.state->selectedDate(), 600, 30);
        Grid grid(fixture);
        QCOMPARE(grid.content()->timeBlockCards().size(), 1);
    }

    // ---- The callbacks a card reports through

    void cardCallbacksStoreTheFittedValues()
    {
        test::GridFixture fixture;
        // Stored as 480–600 and shown as 540–600.
        const store::TimeBlock stored = fixture.store().addTimeBlock("a", fixture.state->selectedDate(), 480, 120);
        Grid grid(fixture);
        // The card shows the block cut to the visible hours...
        const grid::TaskBlockView* card = grid.content()->timeBlockCards().first();
        QCOMPARE(card->block().startTime, 540);
        QCOMPARE(card->block().duration, 60);

        // ...while its callbacks work on the block as stored.
        const grid::ScheduleGridActions actions(fixture.state.get());
        // onMove takes a shown start, 540 + 15 = 555, and writes it to the stored block. The
        // stored 120-minute duration is kept.
        actions.timeBlockActions(stored).onMove(card->block().startTime + 15);
        QCOMPARE(fixture.store().timeBlocks().first().startTime, 555);
        QCOMPARE(fixture.store().timeBlocks().first().duration, 120);
        QCOMPARE(fixture.store().timeBlocks().first().id, stored.id);

        const store::TimeBlock now = fixture.store().timeBlocks().first();
        actions.timeBlockActions(now).onResize(555, 45);
        QCOMPARE(fixture.store().timeBlocks().first().startTime, 555);
        QCOMPARE(fixture.store().timeBlocks().first().duration, 45);

        // Moved past the end: it ends at the last hour line; resized past it: it is cut there.
        actions.timeBlockActions(fixture.store().timeBlocks().first()).onMove(1010);
        // 1010 plus 45 would end at 1055, past 1020, so the start is pulled back to 1020 − 45 =
        // 975.
        QCOMPARE(fixture.store().timeBlocks().first().startTime, 975);
        actions.timeBlockActions(fixture.store().timeBlocks().first()).onResize(1000, 300);
        QCOMPARE(fixture.store().timeBlocks().first().startTime, 1000);
        // 1000 plus 300 is cut at 1020, leaving 20 minutes.
        QCOMPARE(fixture.store().timeBlocks().first().duration, 20);

        actions.timeBlockActions(fixture.store().timeBlocks().first()).onDelete();
        QVERIFY(fixture.store().timeBlocks().isEmpty());
    }

    void aCardDraggedAQuarterHourStoresTheMovedStoredBlock()
    {
        test::GridFixture fixture;
        fixture.store().addTimeBlock("a", fixture.state->selectedDate(), 480, 120);
        Grid grid(fixture);
        QVERIFY(QTest::qWaitForWindowExposed(&grid.view));
        QWidget* card = grid.content()->timeBlockCards().first();
        // 24 points down the middle of the card shown from 540 to 600 is 15 minutes later.
        QWidget* window = card->window();
        QWindow* handle = window->windowHandle();
        const QPoint start = card->mapTo(window, card->rect().center());
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        for (int dy = 4; dy <= 24; dy += 4)
            QTest::mouseMove(handle, start + QPoint(0, dy));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(0, 24));
        // The stored block takes the card's shown start plus the drag: 540 + 15 = 555. Its 120
        // minutes are kept.
        QCOMPARE(fixture.store().timeBlocks().first().startTime, 555);
        QCOMPARE(fixture.store().timeBlocks().first().duration, 120);
    }

    void standaloneCallbacks()
    {
        test::GridFixture fixture;
        const store::StandaloneBlock stored =
            fixture.store().addStandaloneBlock("Old", fixture.state->selectedDate(), 600, 30, 0);
        const grid::ScheduleGridActions actions(fixture.state.get());
        actions.standaloneBlockActions(stored).onTitleChange("New");
        QCOMPARE(fixture.store().standaloneBlocks().first().title, QString("New"));
        actions.standaloneBlockActions(fixture.store().standaloneBlocks().first()).onMove(100);
        // 100 lies before the hours and is raised to 540, the first hour line. The title set
        // before is kept.
        QCOMPARE(fixture.store().standaloneBlocks().first().startTime, 540);
        QCOMPARE(fixture.store().standaloneBlocks().first().title, QString("New"));
        actions.standaloneBlockActions(fixture.store().standaloneBlocks().first()).onDelete();
        QVERIFY(fixture.store().standaloneBlocks().isEmpty());
    }

    void colourSteps_data()
    {
        QTest::addColumn<std::optional<qint64>>("index");
        QTest::addColumn<qint64>("next");
        // Absent becomes 1, 3 becomes 4, and 11 wraps to 0. -5 keeps its sign and becomes -4. The
        // largest qint64 leaves 7 when divided by 12 and becomes 8, with no overflow.
        QTest::newRow("absent") << std::optional<qint64>() << qint64(1);
        QTest::newRow("3") << std::optional<qint64>(3) << qint64(4);
        QTest::newRow("11") << std::optional<qint64>(11) << qint64(0);
        QTest::newRow("-5") << std::optional<qint64>(-5) << qint64(-4);
        QTest::newRow("largest") << std::optional<qint64>(std::numeric_limits<qint64>::max()) << qint64(8);
    }

    void colourSteps()
    {
        QFETCH(std::optional<qint64>, index);
        QFETCH(qint64, next);
        test::GridFixture fixture;
        store::TimeBlock stored = fixture.store().addTimeBlock("a", fixture.state->selectedDate(), 600, 30);
        stored.colorIndex = index;
        fixture.store().updateTimeBlock(stored);
        stored = fixture.store().timeBlocks().first();
        const grid::ScheduleGridActions actions(fixture.state.get());
        actions.timeBlockActions(stored).onColorCycle();
        QCOMPARE(fixture.store().timeBlocks().first().colorIndex, std::optional<qint64>(next));

        const store::StandaloneBlock standalone =
            fixture.store().addStandaloneBlock("S", fixture.state->selectedDate(), 600, 30, index.value_or(0));
        actions.standaloneBlockActions(standalone).onColorCycle();
        QCOMPARE(fixture.store().standaloneBlocks().first().colorIndex, next);
    }

    void aRefusedEditLeavesTheScheduleAndShowsNothing()
    {
        test::GridFixture fixture;
        const store::TimeBlock stored = fixture.store().addTimeBlock("a", fixture.state->selectedDate(), 600, 30);
        const store::StandaloneBlock standalone =
            fixture.store().addStandaloneBlock("S", fixture.state->selectedDate(), 700, 30, 0);
        Grid grid(fixture);
        QWidget* card = grid.content()->timeBlockCards().first();
        // Writes to both tables are refused. All six callbacks must leave the store as it was and
        // the card in place, and set no error on the state.
        fixture.refuseWrites("timeBlock");
        fixture.refuseWrites("standaloneBlock");
        const grid::ScheduleGridActions actions(fixture.state.get());
        const grid::BlockCardActions time = actions.timeBlockActions(stored);
        const grid::BlockCardActions other = actions.standaloneBlockActions(standalone);
        time.onMove(660);
        time.onResize(600, 90);
        time.onColorCycle();
        time.onDelete();
        other.onTitleChange("T");
        other.onDelete();
        QCOMPARE(fixture.store().timeBlocks(), QList<store::TimeBlock>{stored});
        QCOMPARE(fixture.store().standaloneBlocks(), QList<store::StandaloneBlock>{standalone});
        QCOMPARE(grid.content()->timeBlockCards().first(), card);
        QVERIFY(!fixture.state->error());
    }

    void callbacksOfAClosedStoreDoNothing()
    {
        test::GridFixture fixture;
        const store::TimeBlock stored = fixture.store().addTimeBlock("a", fixture.state->selectedDate(), 600, 30);
        // The actions come from a temporary ScheduleGridActions made before the reload. Afterwards
        // they must not change the reloaded blocks.
        const grid::BlockCardActions old = grid::ScheduleGridActions(fixture.state.get()).timeBlockActions(stored);
        test::waitFor(fixture.state->loadSchedule());
        const QList<store::TimeBlock> reloaded = fixture.store().timeBlocks();
        old.onMove(700);
        old.onDelete();
        QCOMPARE(fixture.store().timeBlocks(), reloaded);
    }

    // ---- The current-time line

    void theTimeLineComesAndGoesWithItsSetting()
    {
        // At 16:00 the line lies at 12 + 7 × 96 = 684.
        const platform::ScopedClock clock(QDateTime(QDate(2026, 3, 2), QTime(16, 0)));
        test::GridFixture fixture;
        Grid grid(fixture, {700, 400});
        QVERIFY(grid.content()->nowLine());
        // Shown: the line at 16:00 (y 12 + 672) is scrolled to the middle of the pane.
        const int viewport = grid.view.scrollArea()->viewport()->height();
        // The line is scrolled to the middle of the 400-point pane, limited by the scroll bar's
        // maximum.
        const int expected = std::min(684 - viewport / 2, grid.view.scrollArea()->verticalScrollBar()->maximum());
        QTRY_COMPARE(grid.view.scrollArea()->verticalScrollBar()->value(), expected);
        QVERIFY(expected > 0);

        // With the setting off the line is removed and no scroll happens, so after re-showing the
        // scroll value stays at 0.
        fixture.state->setShowCurrentTimeLine(false);
        QVERIFY(!grid.content()->nowLine());
        grid.view.hide();
        grid.view.scrollArea()->verticalScrollBar()->setValue(0);
        grid.view.show();
        QTest::qWait(20);
        QCOMPARE(grid.view.scrollArea()->verticalScrollBar()->value(), 0);

        fixture.state->setShowCurrentTimeLine(true);
        QVERIFY(grid.content()->nowLine());
        // Turned back on, the line returns at y 684.
        QCOMPARE(grid.content()->nowLine()->lineY(), std::optional<double>(684));
    }
};

QTEST_MAIN(TestGrid)
#include "tst_grid.moc"
