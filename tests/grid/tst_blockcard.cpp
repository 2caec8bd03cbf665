// The pointer work both block cards share: choosing what a drag does, the live preview, what a
// finished drag reports, click selection, hover controls, cursor and selection ring.

#include "CardTestHost.h"

#include "style/BlockPalette.h"
#include "grid/StandaloneBlockView.h"
#include "grid/TaskBlockView.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QHelpEvent>
#include <QPointer>
#include <QTest>
#include <QToolTip>

using namespace hourlet;
using namespace hourlet::grid;
using hourlet::test::CardActionLog;
using hourlet::test::CardHost;

namespace {

// Selects which card class makeCard builds; the tests run each case once per kind.
enum class Kind { task, standalone };

// A card of the kind for a block shown from start for duration minutes, placed as the grid would.
BlockCard* makeCard(Kind kind, CardHost& host, CardActionLog& log, qint64 start, qint64 duration,
                    const QString& id = QStringLiteral("B1"), qint64 colorIndex = 1)
{
    BlockCard* card = nullptr;
    switch (kind) {
    case Kind::task: {
        // Both kinds get the same id, date, times and colour index, so any difference a test sees
        // between them comes from the card class alone; taskUUID matches the task's id T1.
        store::TimeBlock block{.id = id, .taskUUID = "T1", .date = "2026-03-02", .startTime = start,
                               .duration = duration, .colorIndex = colorIndex};
        sources::TaskItem task;
        task.id = "T1";
        task.title = "Write the report";
        card = new TaskBlockView(block, task, log.actions(), &host);
        break;
    }
    case Kind::standalone: {
        store::StandaloneBlock block{.id = id, .title = "Lunch", .date = "2026-03-02", .startTime = start,
                                     .duration = duration, .colorIndex = colorIndex};
        card = new StandaloneBlockView(block, log.actions(), &host);
        break;
    }
    }
    // placeFor gives the rectangle the grid would use. The data rows read 60 minutes as 96 points
    // and 15 minutes as 24, so 1.6 points per minute, and every offset below rests on that ratio.
    card->setBaseGeometry(CardHost::placeFor(start, duration));
    card->show();
    return card;
}

QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::task:
        return QStringLiteral("time block");
    case Kind::standalone:
        return QStringLiteral("standalone");
    }
    // Reached only for values outside the two enumerators; the names prefix each data row so a
    // failure shows which kind it came from.
    return {};
}

// Every test but the last builds its rows or loops from this list, so both kinds are always
// covered together.
const QList<Kind> kinds{Kind::task, Kind::standalone};

// Where the colour dot of the hover controls sits: 4 + 12 + 4 + 5 points in from the right.
QPoint colorDotCentre(const QWidget* card)
{
    return QPoint(card->width() - 25, card->height() / 2);
}

// The delete symbol sits 10 points in from the right edge, vertically centred like the colour dot
// and 15 points to its right.
QPoint deleteSymbolCentre(const QWidget* card)
{
    return QPoint(card->width() - 10, card->height() / 2);
}

} // namespace

// Registers Kind with the meta-type system so QTest::addColumn<Kind> and QFETCH can carry it in
// data rows.
Q_DECLARE_METATYPE(Kind)

class TestBlockCard : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { test::enterCardSandbox(); }

    void aDragChoosesItsModeFromWhereItStarts_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<int>("pressY");
        QTest::addColumn<QString>("report");
        // Every drag goes 24 points (one 15-minute step) down from a block starting at 540.
        for (Kind kind : kinds) {
            const QByteArray k = kindName(kind).toUtf8() + ", ";
            // 15 minutes: 24 points high, edge zones of 6.
            QTest::newRow(k + "15 min, y 5 resizes the top") << kind << qint64(15) << 5 << "resize 540 15";
            QTest::newRow(k + "15 min, y 6 moves") << kind << qint64(15) << 6 << "move 555";
            QTest::newRow(k + "15 min, y 12 moves") << kind << qint64(15) << 12 << "move 555";
            QTest::newRow(k + "15 min, y 18 moves") << kind << qint64(15) << 18 << "move 555";
            // The bottom zone starts after 24 - 6 = 18; one step down adds 15 minutes, making 15
            // into 30.
            QTest::newRow(k + "15 min, y 19 resizes the bottom") << kind << qint64(15) << 19 << "resize 540 30";
            // 30 minutes: a quarter of 48 points is exactly 12.
            QTest::newRow(k + "30 min, y 11 resizes the top") << kind << qint64(30) << 11 << "resize 555 15";
            QTest::newRow(k + "30 min, y 12 moves") << kind << qint64(30) << 12 << "move 555";
            QTest::newRow(k + "30 min, y 36 moves") << kind << qint64(30) << 36 << "move 555";
            // 48 - 12 = 36 is still the middle; 37 is the first row in the bottom zone, and one
            // step down makes 30 minutes into 45.
            QTest::newRow(k + "30 min, y 37 resizes the bottom") << kind << qint64(30) << 37 << "resize 540 45";
            // Longer blocks keep 12-point zones.
            QTest::newRow(k + "2 h, y 11 resizes the top") << kind << qint64(120) << 11 << "resize 555 105";
            QTest::newRow(k + "2 h, y 12 moves") << kind << qint64(120) << 12 << "move 555";
            QTest::newRow(k + "2 h, y 180 moves") << kind << qint64(120) << 180 << "move 555";
            // 192 - 12 = 180 is the last point of the middle; the bottom grows from 120 to 135.
            QTest::newRow(k + "2 h, y 181 resizes the bottom") << kind << qint64(120) << 181 << "resize 540 135";
        }
    }

    void aDragChoosesItsModeFromWhereItStarts()
    {
        QFETCH(Kind, kind);
        QFETCH(qint64, duration);
        QFETCH(int, pressY);
        QFETCH(QString, report);
        CardHost host;
        CardActionLog log;
        BlockCard* card = makeCard(kind, host, log, 540, duration);
        host.show();

        // One step of 24 points down from the press; which report comes out depends only on where
        // the press landed.
        CardHost::drag(card, QPoint(100, pressY), {24});

        // Exactly one entry is expected, so the pointer moves during the drag add nothing to the
        // log.
        QCOMPARE(log.calls, QStringList{report});
        QCOMPARE(log.selects, 0); // a drag is not a click
    }

    void aFinishedDragIsCutToWholeSteps_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<int>("pressY");
        QTest::addColumn<QList<int>>("offsets");
        QTest::addColumn<QString>("report");
        for (Kind kind : kinds) {
            const QByteArray k = kindName(kind).toUtf8() + ", ";
            // Moves, pressed in the middle of an hour-long block.
            QTest::newRow(k + "20 points down is 12 minutes: the start is reported unchanged")
                << kind << qint64(540) << qint64(60) << 48 << QList<int>{20} << "move 540";
            // -30 points is -18.75 minutes; cut toward zero, that is one step back, not two,
            // giving 525.
            QTest::newRow(k + "30 points up is -18 minutes: one step earlier")
                << kind << qint64(540) << qint64(60) << 48 << QList<int>{-30} << "move 525";
            // 72 / 1.6 = 45 minutes, exactly three steps: 540 + 45 = 585.
            QTest::newRow(k + "72 points down is 45 minutes")
                << kind << qint64(540) << qint64(60) << 48 << QList<int>{72} << "move 585";
            // Only the last offset counts: 0 brings the pointer back to the press point, so the
            // start is unchanged.
            QTest::newRow(k + "down and back again reports the unchanged start")
                << kind << qint64(540) << qint64(60) << 48 << QList<int>{40, 0} << "move 540";
            // -96 points is -60 minutes; 30 - 60 would be -30, which is held at 0.
            QTest::newRow(k + "a move before midnight stops at 0")
                << kind << qint64(30) << qint64(60) << 48 << QList<int>{-96} << "move 0";
            // Top resizes keep the end.
            QTest::newRow(k + "top 24 points up grows the block by a step")
                << kind << qint64(540) << qint64(60) << 5 << QList<int>{-24} << "resize 525 75";
            // 200 points is 125 minutes, past the end at 600; the top stops at the 15-minute
            // minimum, so the start is 585.
            QTest::newRow(k + "top dragged past the end stops at 15 minutes ending at the old end")
                << kind << qint64(540) << qint64(60) << 5 << QList<int>{200} << "resize 585 15";
            // -48 points is 30 minutes up from 15. The start is held at 0, yet the duration still
            // gains the whole 30, going from 60 to 90.
            QTest::newRow(k + "top dragged past midnight reports 0 and grows by the full step")
                << kind << qint64(15) << qint64(60) << 5 << QList<int>{-48} << "resize 0 90";
            // Bottom resizes keep the start.
            QTest::newRow(k + "bottom 30 points up is one step shorter")
                << kind << qint64(540) << qint64(60) << 90 << QList<int>{-30} << "resize 540 45";
            // -200 points would put the end before the start; the duration stops at 15.
            QTest::newRow(k + "bottom dragged past the start reports 15 minutes")
                << kind << qint64(540) << qint64(60) << 90 << QList<int>{-200} << "resize 540 15";
            // The last offset of 2 points is 1.25 minutes, not a whole step, so the duration stays
            // 60.
            QTest::newRow(k + "bottom dragged 2 points and back reports the unchanged block")
                << kind << qint64(540) << qint64(60) << 90 << QList<int>{10, 2} << "resize 540 60";
        }
    }

    void aFinishedDragIsCutToWholeSteps()
    {
        QFETCH(Kind, kind);
        QFETCH(qint64, start);
        QFETCH(qint64, duration);
        QFETCH(int, pressY);
        QFETCH(QList<int>, offsets);
        QFETCH(QString, report);
        CardHost host;
        CardActionLog log;
        BlockCard* card = makeCard(kind, host, log, start, duration);
        host.show();

        // Each offset is the pointer's distance from the press, applied in order before the
        // release.
        CardHost::drag(card, QPoint(100, pressY), offsets);

        QCOMPARE(log.calls, QStringList{report});
    }

    void thePreviewFollowsThePointerAndGoesBackAtTheEnd_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("pressY");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("shownTop");    // relative to the card's place
        QTest::addColumn<int>("shownHeight"); // the card is 96 points high at rest
        for (Kind kind : kinds) {
            const QByteArray k = kindName(kind).toUtf8() + ", ";
            // The preview is not cut to steps: 21 points is 13.125 minutes, and the card still
            // shifts by 21.
            QTest::newRow(k + "a move shifts the whole card, not cut to steps") << kind << 48 << 21 << 21 << 96;
            QTest::newRow(k + "a move shows the card above the grid's top") << kind << 48 << -170 << -170 << 96;
            // The top edge follows the pointer down by 20, leaving 96 - 20 = 76 points.
            QTest::newRow(k + "the top follows the pointer down") << kind << 5 << 20 << 20 << 76;
            // The top is held 24 points (15 minutes) above the bottom, so at 96 - 24 = 72.
            QTest::newRow(k + "the top stops 15 minutes above the bottom") << kind << 5 << 200 << 72 << 24;
            // Up 50 points: the top is at -50 and the height is 96 + 50 = 146.
            QTest::newRow(k + "the top follows the pointer up") << kind << 5 << -50 << -50 << 146;
            // The bottom edge follows while the top stays at 0: 96 + 37 = 133.
            QTest::newRow(k + "the bottom follows the pointer down") << kind << 90 << 37 << 0 << 133;
            // The bottom is held 24 points below the top.
            QTest::newRow(k + "the bottom stops 15 minutes below the top") << kind << 90 << -200 << 0 << 24;
        }
    }

    void thePreviewFollowsThePointerAndGoesBackAtTheEnd()
    {
        QFETCH(Kind, kind);
        QFETCH(int, pressY);
        QFETCH(int, offset);
        QFETCH(int, shownTop);
        QFETCH(int, shownHeight);
        CardHost host;
        CardActionLog log;
        BlockCard* card = makeCard(kind, host, log, 540, 60);
        host.show();
        const QRect place = card->geometry();

        QRect shown;
        // The callback samples the geometry while the drag is still running, before the release.
        CardHost::drag(card, QPoint(100, pressY), {offset}, [&] { shown = card->geometry(); });

        QCOMPARE(shown, QRect(place.left(), place.top() + shownTop, place.width(), shownHeight));
        // The card does not keep the preview; only the report describes the change.
        QCOMPARE(card->geometry(), place);
    }

    void aClickReportsASelection()
    {
        for (Kind kind : kinds) {
            CardHost host;
            // Separate logs show which card reported each selection.
            CardActionLog first, second;
            BlockCard* a = makeCard(kind, host, first, 540, 60, "A");
            BlockCard* b = makeCard(kind, host, second, 660, 60, "B");
            host.show();

            CardHost::click(a, QPoint(100, 48));
            CardHost::click(b, QPoint(100, 48));
            // Under 3 points of movement a press and release is still a click.
            CardHost::drag(b, QPoint(100, 48), {2});
            CardHost::click(a, QPoint(3, 3)); // the edge zone clicks like the rest
            // a gets the first click and the edge-zone click, b gets the second click and the
            // 2-point drag, so each has two selections and no action reports.
            QCOMPARE(first.selects, 2);
            QCOMPARE(second.selects, 2);
            QVERIFY(first.calls.isEmpty() && second.calls.isEmpty());
        }
    }

    void theSelectionRingShowsOnlyOnTheSelectedCard()
    {
        // Runs in the light and the dark appearance for both kinds.
        for (bool dark : {false, true}) {
            for (Kind kind : kinds) {
                CardHost host;
                host.setPalette(CardHost::appearance(dark));
                CardActionLog log;
                BlockCard* card = makeCard(kind, host, log, 540, 60, "A");
                host.show();
                // The checks compare against this green: an unselected card must be far from it
                // (over 60) and a selected card close to it (under 30).
                const QColor accent(0, 200, 0);
                // One point inside the left edge at half the 96-point height, and one point above
                // the bottom edge at x 200, both in host coordinates.
                const QPoint ringLeft = card->geometry().topLeft() + QPoint(1, 48);
                const QPoint ringBottom = card->geometry().topLeft() + QPoint(200, card->height() - 1);

                QVERIFY(test::colorDistance(host.render().pixelColor(ringLeft), accent) > 60);
                card->setSelected(true);
                QImage selected = host.render();
                QVERIFY(test::colorDistance(selected.pixelColor(ringLeft), accent) < 30);
                QVERIFY(test::colorDistance(selected.pixelColor(ringBottom), accent) < 30);
                card->setSelected(false);
                // Deselecting must remove the ring again.
                QVERIFY(test::colorDistance(host.render().pixelColor(ringLeft), accent) > 60);
            }
        }
    }

    void hoverControlsShowOnlyWhileHoveringAndNotDragging()
    {
        for (Kind kind : kinds) {
            CardHost host;
            CardActionLog log;
            // Colour index 3, so the dot can be found by matching within 12 of that palette
            // entry's resolve(false) colour.
            BlockCard* card = makeCard(kind, host, log, 540, 60, "A", 3);
            host.show();
            const QColor dotColor = style::paletteColor(3).resolve(false);
            // Renders the host and tests the pixel at the dot's centre, mapped from card
            // coordinates to host coordinates.
            auto dotShown = [&] {
                const QImage image = host.render();
                return test::colorDistance(image.pixelColor(card->mapTo(&host, colorDotCentre(card))), dotColor) < 12;
            };

            QVERIFY(!dotShown());
            CardHost::enter(card, QPoint(100, 48));
            QVERIFY(dotShown());

            bool shownDuringDrag = true;
            // A 4-point drag; the controls must stay hidden while the button is held.
            CardHost::drag(card, QPoint(100, 48), {4}, [&] { shownDuringDrag = dotShown(); });
            QVERIFY(!shownDuringDrag);
            QVERIFY(dotShown()); // back once the drag ends over the card

            CardHost::leave(card);
            QVERIFY(!dotShown());
        }
    }

    void hoverControlsRecolourAndDeleteWithoutSelecting()
    {
        for (Kind kind : kinds) {
            CardHost host;
            CardActionLog log;
            BlockCard* card = makeCard(kind, host, log, 540, 60);
            host.show();

            // Hidden controls are not there to click: the click selects the card.
            CardHost::click(card, colorDotCentre(card));
            // The click went through to the card because the controls are hidden.
            QCOMPARE(log.selects, 1);

            CardHost::enter(card, QPoint(100, 48));
            CardHost::click(card, colorDotCentre(card));
            CardHost::click(card, deleteSymbolCentre(card));
            // With the controls showing, the dot reports a colour change and the delete symbol
            // reports a delete, and neither adds a selection.
            QCOMPARE(log.calls, (QStringList{"color", "delete"}));
            QCOMPARE(log.selects, 1);

            // A press on a control that slides off it does nothing, and starts no drag.
            CardHost::drag(card, colorDotCentre(card), {30});
            // The press slid 30 points off the dot, yet there is no move report, so it never
            // became a drag.
            QCOMPARE(log.calls, (QStringList{"color", "delete"}));
            QCOMPARE(log.selects, 1);
        }
    }

    // The card's own actions are named for what they do to the card; the drawn controls carry
    // their labels as tool tips, shown only where a control is.
    void theControlsAndTheCardsActionsHaveTheirOwnNames()
    {
        for (Kind kind : kinds) {
            CardHost host;
            CardActionLog log;
            BlockCard* card = makeCard(kind, host, log, 540, 60);
            host.show();
            // Waits until the host is on screen before querying accessibility and showing tips.
            QVERIFY(QTest::qWaitForWindowExposed(&host));
            const QStringList names = QAccessible::queryAccessibleInterface(card)->actionInterface()->actionNames();
            // Only the first two names are checked; more actions may follow them.
            QCOMPARE(names.mid(0, 2), (QStringList{"Delete", "Change color"}));

            // Hides any tip and waits up to 2 seconds for it to go, so an old tip cannot pass for
            // the one asked about. It then sends a tool-tip help event at the point and returns
            // the text shown, or an empty string.
            const auto tipAt = [&](QPoint point) {
                QToolTip::hideText();
                if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000))
                    return QStringLiteral("(an earlier tip stayed)");
                QHelpEvent help(QEvent::ToolTip, point, card->mapToGlobal(point));
                QApplication::sendEvent(card, &help);
                return QToolTip::isVisible() ? QToolTip::text() : QString();
            };
            // Hidden controls have no tips.
            QCOMPARE(tipAt(deleteSymbolCentre(card)), QString());
            CardHost::enter(card, QPoint(100, 48));
            QCOMPARE(tipAt(deleteSymbolCentre(card)), QStringLiteral("Delete block"));
            QCOMPARE(tipAt(colorDotCentre(card)), QStringLiteral("Change color"));
            // Away from the controls the card shows no tip, even while it is hovered.
            QCOMPARE(tipAt(QPoint(100, 48)), QString());
            // Leaves no tip behind for the next kind's pass.
            QToolTip::hideText();
        }
    }

    void theCursorShowsWhereADragWouldResize_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<int>("y");
        QTest::addColumn<Qt::CursorShape>("shape");
        for (Kind kind : kinds) {
            const QByteArray k = kindName(kind).toUtf8() + ", ";
            // The same zones as for drags: 11 is in the 12-point top zone, 12 is the middle, and
            // 85 is past 96 - 12 = 84.
            QTest::newRow(k + "1 h, top zone") << kind << qint64(60) << 11 << Qt::SizeVerCursor;
            QTest::newRow(k + "1 h, middle") << kind << qint64(60) << 12 << Qt::ArrowCursor;
            QTest::newRow(k + "1 h, bottom zone") << kind << qint64(60) << 85 << Qt::SizeVerCursor;
            // At 15 minutes the zones are 6 points, so y 6 to 18 is the middle.
            QTest::newRow(k + "15 min, top zone") << kind << qint64(15) << 5 << Qt::SizeVerCursor;
            QTest::newRow(k + "15 min, middle") << kind << qint64(15) << 12 << Qt::ArrowCursor;
            QTest::newRow(k + "15 min, bottom zone") << kind << qint64(15) << 19 << Qt::SizeVerCursor;
        }
    }

    void theCursorShowsWhereADragWouldResize()
    {
        QFETCH(Kind, kind);
        QFETCH(qint64, duration);
        QFETCH(int, y);
        QFETCH(Qt::CursorShape, shape);
        CardHost host;
        CardActionLog log;
        BlockCard* card = makeCard(kind, host, log, 540, duration);
        host.show();

        CardHost::enter(card, QPoint(100, y));
        QCOMPARE(card->cursor().shape(), shape);
        // duration * 8 / 10 is half the card's height at 1.6 points per minute: 48 for 60 minutes,
        // 12 for 15. Passing through the middle shows that hovering, and not only entering, sets
        // the cursor back.
        CardHost::hover(card, QPoint(100, duration * 8 / 10)); // the middle
        CardHost::hover(card, QPoint(100, y));
        QCOMPARE(card->cursor().shape(), shape);
    }

    void theCursorStaysWhileADragRuns()
    {
        for (Kind kind : kinds) {
            CardHost host;
            CardActionLog log;
            BlockCard* card = makeCard(kind, host, log, 540, 60);
            host.show();
            CardHost::enter(card, QPoint(100, 90));
            QCOMPARE(card->cursor().shape(), Qt::SizeVerCursor);

            // The pointer passes over the middle of the card, which keeps the resize cursor.
            Qt::CursorShape during = Qt::BlankCursor;
            // Pressing at y 90 and moving up 40 lands at 50, which is in the middle, yet the
            // resize cursor holds for the whole drag.
            CardHost::drag(card, QPoint(100, 90), {-40}, [&] { during = card->cursor().shape(); });
            QCOMPARE(during, Qt::SizeVerCursor);
        }
    }

    void theGridMayRemoveTheCardFromInsideAnAction_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("report");
        for (Kind kind : kinds) {
            const QByteArray k = kindName(kind).toUtf8() + ", ";
            QTest::newRow(k + "moved") << kind << "move" << "move 555";
            QTest::newRow(k + "resized") << kind << "resize" << "resize 540 75";
            QTest::newRow(k + "recoloured") << kind << "color" << "color";
            QTest::newRow(k + "deleted") << kind << "delete" << "delete";
            QTest::newRow(k + "deleted by a screen reader") << kind << "accessible delete" << "delete";
        }
    }

    // The grid replaces a card when its block changes, which may happen while the card is still
    // handling the event that reported the change.
    void theGridMayRemoveTheCardFromInsideAnAction()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, how);
        QFETCH(QString, report);
        CardHost host;
        CardActionLog log;
        // QPointer turns null once the card is deleted, so the check below can see the card is
        // gone without touching freed memory.
        QPointer<BlockCard> card = makeCard(kind, host, log, 540, 60);
        host.show();
        // Every reported action deletes the card from inside the card's own handling of the event.
        log.afterEach = [&] { delete card.data(); };

        CardHost::enter(card, QPoint(100, 48));
        // A move presses mid-card and goes one step to 555; a resize presses in the bottom zone
        // and goes one step, from 60 to 75 minutes.
        if (how == "move")
            CardHost::drag(card, QPoint(100, 48), {24});
        else if (how == "resize")
            CardHost::drag(card, QPoint(100, 90), {24});
        else if (how == "color")
            CardHost::click(card, colorDotCentre(card));
        else if (how == "delete")
            CardHost::click(card, deleteSymbolCentre(card));
        else
            QAccessible::queryAccessibleInterface(card)->actionInterface()->doAction("Delete");

        // The card is gone, and its action was reported exactly once.
        QVERIFY(!card);
        QCOMPARE(log.calls, QStringList{report});
    }

    // A card the grid hid to replace it carries the block as it was; a drag or control press
    // still running on it reports nothing.
    void aHiddenCardDropsWhatWasRunningOnIt()
    {
        for (Kind kind : kinds) {
            CardHost host;
            CardActionLog log;
            BlockCard* card = makeCard(kind, host, log, 540, 60);
            host.show();

            // Hiding the card in the middle of a drag must cancel the drag, so the release reports
            // no move.
            CardHost::drag(card, QPoint(100, 48), {24}, [&] { card->hide(); });
            card->show();
            CardHost::enter(card, QPoint(100, 48));
            // Pressing on the delete symbol, hiding the card, then releasing must report no delete
            // and no selection.
            QTest::mousePress(card, Qt::LeftButton, {}, deleteSymbolCentre(card));
            card->hide();
            QTest::mouseRelease(card, Qt::LeftButton, {}, deleteSymbolCentre(card));
            QVERIFY(log.calls.isEmpty());
            QCOMPARE(log.selects, 0);
        }
    }

    void leavingDuringADragResetsTheCursorOnlyOnTimeBlocks_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<Qt::CursorShape>("afterLeaving");
        // On leaving during a drag, a time block resets the cursor to the arrow, while a
        // standalone block keeps the resize cursor.
        QTest::newRow("time block") << Kind::task << Qt::ArrowCursor;
        QTest::newRow("standalone") << Kind::standalone << Qt::SizeVerCursor;
    }

    void leavingDuringADragResetsTheCursorOnlyOnTimeBlocks()
    {
        QFETCH(Kind, kind);
        QFETCH(Qt::CursorShape, afterLeaving);
        CardHost host;
        CardActionLog log;
        BlockCard* card = makeCard(kind, host, log, 540, 60);
        host.show();
        CardHost::enter(card, QPoint(100, 90));

        Qt::CursorShape during = Qt::BlankCursor;
        // 60 points down from the bottom zone is 37.5 minutes, cut to two whole steps, so the
        // report is 540 90 whatever happens to the cursor.
        CardHost::drag(card, QPoint(100, 90), {60}, [&] {
            CardHost::leave(card);
            during = card->cursor().shape();
        });
        QCOMPARE(during, afterLeaving);
        QCOMPARE(log.calls, QStringList{"resize 540 90"});
    }
};

// QTEST_MAIN creates the QApplication the widgets need and runs the private slots as test
// functions.
QTEST_MAIN(TestBlockCard)
#include "tst_blockcard.moc"
