// The grid's drop target: the drag band on the quarter hour under the pointer, drops of task
// payloads and clicks turned into minutes, and what the grid makes of them in the store.

#include "GridFixture.h"
#include "grid/DropTargetView.h"
#include "grid/ScheduleGridContent.h"
#include "grid/ScheduleGridView.h"
#include "grid/TaskBlockView.h"
#include "sources/TaskDragItem.h"

#include <QMimeData>
#include <QStyleHints>
#include <QtTest>

#include <memory>

using namespace hourlet;
using grid::DropTargetView;
using sources::TaskDragItem;

namespace {

std::unique_ptr<QMimeData> payload(const QString& uuid = "T-1")
{
    // Uses TaskDragItem's own mimeData, so the type and encoding are what the application
    // produces. The unique_ptr owns the result.
    return std::unique_ptr<QMimeData>(TaskDragItem{uuid, "Some task"}.mimeData());
}

std::unique_ptr<QMimeData> rawPayload(const QByteArray& bytes)
{
    // Has the payload's type but arbitrary bytes, so the type check and the parsing can be tested
    // apart.
    auto data = std::make_unique<QMimeData>();
    data->setData(TaskDragItem::mimeType(), bytes);
    return data;
}

// Delivers a drag entering the widget at the position; answers whether it was taken.
bool dragEnter(QWidget* widget, QPointF position, const QMimeData* data)
{
    // sendEvent delivers synchronously, so acceptance can be read from the stack event afterwards.
    // toPoint drops fractions, so drag events carry whole points only.
    QDragEnterEvent event(position.toPoint(), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
    return event.isAccepted();
}

bool dragMove(QWidget* widget, QPointF position, const QMimeData* data)
{
    QDragMoveEvent event(position.toPoint(), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
    return event.isAccepted();
}

void dragLeave(QWidget* widget)
{
    QDragLeaveEvent event;
    QCoreApplication::sendEvent(widget, &event);
}

// Enters, then drops at the position; answers whether the drop was taken and with which action.
bool drop(QWidget* widget, QPointF position, const QMimeData* data, Qt::DropAction* action = nullptr)
{
    // Enters first so the view sees an enter before the drop, as in a real drag; the enter's
    // answer is ignored. The drop event keeps the fractional position.
    dragEnter(widget, position, data);
    QDropEvent event(position, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
    // The action is written only when the caller asks for it.
    if (action)
        *action = event.dropAction();
    return event.isAccepted();
}

// Clicks through the window, as the pointer would: the toolkit makes a double click of two
// quick presses and delivers the presses too.
void click(QWidget* widget, QPoint position)
{
    QWindow* window = widget->window()->windowHandle();
    // Sends the press through the window handle, so the toolkit's own delivery reaches the widget.
    // The position is mapped into window coordinates.
    QTest::mouseClick(window, Qt::LeftButton, {}, widget->mapTo(widget->window(), position));
}

void doubleClick(QWidget* widget, QPoint position)
{
    QWindow* window = widget->window()->windowHandle();
    QTest::mouseDClick(window, Qt::LeftButton, {}, widget->mapTo(widget->window(), position));
}

// A drop target with the grid's values and recorders for its three reports.
struct Target {
    Target()
    {
        // Sets the start minute and label width used by the grid. The view's own defaults are
        // checked in theViewsOwnInitialValues.
        view.startMinutes = 540;
        view.timeLabelWidth = 72;
        view.resize(600, 800);
        // The receivers capture this and log one string per report, so a test can compare the
        // reports and their order as a list.
        view.onDrop = [this](const QString& uuid, qint64 minute) { reports << QStringLiteral("drop %1 %2").arg(uuid).arg(minute); };
        view.onDoubleClick = [this](qint64 minute) { reports << QStringLiteral("double %1").arg(minute); };
        view.onSingleClick = [this] { reports << QStringLiteral("single"); };
        view.show();
    }
    DropTargetView view;
    QStringList reports;
};

// Minute m of the selected day as y in the grid's drop target.
double yOf(qint64 minute)
{
    // 1.6 points per minute, so a quarter hour is 24 points. For example, minute 600 gives 96 and
    // minute 602 gives 99.2.
    return double(minute - 540) * 1.6;
}

} // namespace

class TestDropTarget : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { test::GridFixture::enterSandbox(); }

    void bandStandsOnTheQuarterHourAboveThePointer_data()
    {
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("bandY");
        // The band's y is the largest multiple of 24 at or below the pointer. 100 gives 96 (4 ×
        // 24), 23.9 gives 0, and 790 gives 768 (32 × 24).
        QTest::newRow("just above the first quarter") << 23.9 << 0.0;
        QTest::newRow("on the first quarter") << 24.0 << 24.0;
        QTest::newRow("y 100") << 100.0 << 96.0;
        QTest::newRow("top edge") << 0.0 << 0.0;
        QTest::newRow("below the last line") << 790.0 << 768.0;
    }

    void bandStandsOnTheQuarterHourAboveThePointer()
    {
        QFETCH(double, y);
        QFETCH(double, bandY);
        Target target;
        const auto data = payload();
        // Drag events carry whole points; the fractional rows go through the same tracking
        // that the events use.
        QVERIFY(dragEnter(&target.view, QPointF(300, 5), data.get()));
        QVERIFY(target.view.dragUpdated(QPointF(300, y), data.get()));
        QCOMPARE(target.view.highlightY(), std::optional<double>(bandY));
        // x is the label width plus 4 (76). The width is 600 − 72 − 16, so the band ends at 588.
        // The height of 48 is two quarters.
        QCOMPARE(target.view.highlightRect(), QRectF(76, bandY, 600 - 72 - 16, 48));
        QVERIFY(target.reports.isEmpty());
    }

    void bandIsPaintedWhereItStands()
    {
        Target target;
        const auto data = payload();
        // The background before any drag is the reference colour for the unpainted places.
        const QColor empty = target.view.grab().toImage().pixelColor(300, 110);
        dragEnter(&target.view, QPointF(300, 100), data.get());
        const QImage image = target.view.grab().toImage();
        QVERIFY(image.pixelColor(300, 110) != empty);       // inside the band at y 96 to 144
        QCOMPARE(image.pixelColor(300, 150), empty);        // below it
        QCOMPARE(image.pixelColor(40, 110), empty);         // in the label column
        QCOMPARE(image.pixelColor(595, 110), empty);        // the band stops 12 short of the edge
    }

    void leavingRemovesTheBandAndEnteringAgainShowsIt()
    {
        Target target;
        const auto data = payload();
        // Entering at y 20 puts the band at 0. The move then has to carry it to 96.
        dragEnter(&target.view, QPointF(300, 20), data.get());
        QVERIFY(dragMove(&target.view, QPointF(300, 100), data.get()));
        QCOMPARE(target.view.highlightY(), std::optional<double>(96));
        dragLeave(&target.view);
        QCOMPARE(target.view.highlightY(), std::nullopt);
        dragEnter(&target.view, QPointF(300, 200), data.get());
        QCOMPARE(target.view.highlightY(), std::optional<double>(192));
    }

    void otherDragTypesAreNotTaken()
    {
        Target target;
        QMimeData text;
        // The text looks like a payload but has the wrong type, so only the type decides
        // acceptance.
        text.setText(R"({"taskUUID":"a","title":"b"})");
        QVERIFY(!dragEnter(&target.view, QPointF(300, 100), &text));
        QCOMPARE(target.view.highlightY(), std::nullopt);
    }

    void aDragOfThePayloadTypeShowsTheBandWhateverItHolds()
    {
        Target target;
        // Entering accepts any bytes of the payload type. They are parsed only at the drop.
        const auto junk = rawPayload("not json");
        QVERIFY(dragEnter(&target.view, QPointF(300, 100), junk.get()));
        QCOMPARE(target.view.highlightY(), std::optional<double>(96));
    }

    void dropReportsTheTaskAndTheMinuteUnderThePointer_data()
    {
        QTest::addColumn<QPointF>("position");
        QTest::addColumn<QString>("report");
        // Minute = 540 + floor(100 / 1.6) = 602. The x only decides whether the point is in the
        // view, so the label column drops too, and the top edge gives 540.
        QTest::newRow("y 100") << QPointF(300, 100) << "drop T-1 602";
        QTest::newRow("in the label column") << QPointF(10, 100) << "drop T-1 602";
        QTest::newRow("top edge") << QPointF(300, 0) << "drop T-1 540";
    }

    void dropReportsTheTaskAndTheMinuteUnderThePointer()
    {
        QFETCH(QPointF, position);
        QFETCH(QString, report);
        Target target;
        const auto data = payload();
        Qt::DropAction action = Qt::IgnoreAction;
        QVERIFY(drop(&target.view, position, data.get(), &action));
        // A taken drop reports a copy, and the band is gone afterwards.
        QCOMPARE(action, Qt::CopyAction);
        QCOMPARE(target.reports, QStringList{report});
        QCOMPARE(target.view.highlightY(), std::nullopt);
    }

    void badPayloadsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Each of these bytes is refused at the drop: no report is made and no band is left
        // behind.
        QTest::newRow("not JSON") << QByteArray("garbage");
        QTest::newRow("no title") << QByteArray(R"({"taskUUID":"a"})");
        QTest::newRow("number as identifier") << QByteArray(R"({"taskUUID":1,"title":"b"})");
        QTest::newRow("empty") << QByteArray();
    }

    void badPayloadsAreRefused()
    {
        QFETCH(QByteArray, bytes);
        Target target;
        const auto data = rawPayload(bytes);
        QVERIFY(!drop(&target.view, QPointF(300, 100), data.get()));
        QVERIFY(target.reports.isEmpty());
        QCOMPARE(target.view.highlightY(), std::nullopt);
    }

    void aDropWithoutAReceiverIsStillTaken()
    {
        // With no onDrop receiver set, the drop is still accepted.
        DropTargetView view;
        view.resize(400, 400);
        view.show();
        const auto data = payload();
        QVERIFY(drop(&view, QPointF(100, 100), data.get()));
    }

    void clicksReportTheirCount()
    {
        Target target;
        QVERIFY(QTest::qWaitForWindowExposed(&target.view));
        click(&target.view, QPoint(300, 50));
        QCOMPARE(target.reports, QStringList{"single"});
        target.reports.clear();
        // Waits past the double click interval so the next press is not paired with the earlier
        // click.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
        // A double click anywhere, label column included, reports the minute under the pointer,
        // after the single click of its first press.
        doubleClick(&target.view, QPoint(10, 790));
        // 540 + floor(790 / 1.6) = 540 + 493 = 1033, reported once.
        QCOMPARE(target.reports.count("double 1033"), 1);
        QVERIFY(target.reports.contains("single"));
        QVERIFY(target.reports.indexOf("single") < target.reports.indexOf("double 1033"));
    }

    void theViewsOwnInitialValues()
    {
        DropTargetView view;
        view.resize(500, 300);
        view.show();
        const auto data = payload();
        dragEnter(&view, QPointF(200, 0), data.get());
        // The same rule as above, with x 60 = 56 + 4 and width 500 − 56 − 16, which equals 500 −
        // 72.
        QCOMPARE(view.highlightRect(), QRectF(60, 0, 500 - 72, 48));
    }

    // ---- What the grid makes of drops and clicks

    void aDroppedTaskBecomesAHalfHourBlockFittedIntoTheHours_data()
    {
        QTest::addColumn<qint64>("minute");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("duration");
        // The start is the quarter at or below the minute, and the block may not end after 1020.
        // So 1010 starts at 1005 with 15 minutes, and 1020 and 1033 are pulled back to 1005 with
        // 15 minutes.
        QTest::newRow("9:07") << qint64(547) << qint64(540) << qint64(30);
        QTest::newRow("10:02") << qint64(602) << qint64(600) << qint64(30);
        QTest::newRow("16:50") << qint64(1010) << qint64(1005) << qint64(15);
        QTest::newRow("17:00") << qint64(1020) << qint64(1005) << qint64(15);
        QTest::newRow("below the last line") << qint64(1033) << qint64(1005) << qint64(15);
    }

    void aDroppedTaskBecomesAHalfHourBlockFittedIntoTheHours()
    {
        QFETCH(qint64, minute);
        QFETCH(qint64, start);
        QFETCH(qint64, duration);
        test::GridFixture fixture;
        grid::ScheduleGridView view(fixture.state.get());
        view.resize(700, 900);
        view.show();
        DropTargetView* target = view.content()->dropTarget();
        const auto data = payload("T-9");
        // The added half point keeps y inside the minute, so 1.6-point steps that do not divide
        // evenly still map back to it.
        QVERIFY(drop(target, QPointF(300, yOf(minute) + 0.5), data.get()));
        QCOMPARE(fixture.store().timeBlocks().size(), 1);
        const store::TimeBlock block = fixture.store().timeBlocks().first();
        QCOMPARE(block.taskUUID, QString("T-9"));
        QCOMPARE(block.startTime, start);
        QCOMPARE(block.duration, duration);
        // The date is stored as the store's formatter writes the selected day, and a dropped block
        // is not selected.
        QCOMPARE(block.date, store::ScheduleStore::dateFormatter().string(fixture.state->selectedDate()));
        QCOMPARE(fixture.state->selectedBlockID(), std::nullopt);
    }

    void nothingAboveTheFirstHourLineTakesADrop_data()
    {
        // y in the grid's content, whose first hour line lies 12 points below its top.
        QTest::addColumn<double>("y");
        // The first hour line at content y 12 is the drop target's y 0.
        QTest::addColumn<bool>("taken");
        QTest::newRow("top edge") << 0.0 << false;
        QTest::newRow("in the padding") << 6.0 << false;
        QTest::newRow("just above the line") << 11.4 << false;
        QTest::newRow("on the line") << 12.0 << true;
    }

    void nothingAboveTheFirstHourLineTakesADrop()
    {
        QFETCH(double, y);
        QFETCH(bool, taken);
        test::GridFixture fixture;
        grid::ScheduleGridView view(fixture.state.get());
        view.resize(700, 900);
        view.show();
        QWidget* content = view.content();
        DropTargetView* target = view.content()->dropTarget();
        const auto data = payload("T-1");

        // Coming up from the grid, the band goes once the pointer is above the first line.
        QVERIFY(dragEnter(content, QPointF(300, 60), data.get()));
        QVERIFY(target->highlightY());
        QCOMPARE(dragEnter(content, QPointF(300, y), data.get()), taken);
        QCOMPARE(target->highlightY(), taken ? std::optional<double>(0) : std::nullopt);

        // The drop goes to the content widget, not the target. The content passes it on to the
        // target only from the first line down.
        QCOMPARE(drop(content, QPointF(300, y), data.get()), taken);
        QCOMPARE(target->highlightY(), std::nullopt);
        QCOMPARE(fixture.store().timeBlocks().size(), taken ? 1 : 0);
        if (taken)
            QCOMPARE(fixture.store().timeBlocks().first().startTime, 540);
    }

    void theSameTaskDroppedTwiceGivesTwoBlocks()
    {
        test::GridFixture fixture;
        grid::ScheduleGridView view(fixture.state.get());
        view.resize(700, 900);
        view.show();
        const auto data = payload("T-1");
        QVERIFY(drop(view.content()->dropTarget(), QPointF(300, 100), data.get()));
        QVERIFY(drop(view.content()->dropTarget(), QPointF(300, 100), data.get()));
        // Nothing merges equal drops, so each drop adds a block.
        QCOMPARE(fixture.store().timeBlocks().size(), 2);
    }

    void aRefusedPayloadStoresNothing()
    {
        test::GridFixture fixture;
        grid::ScheduleGridView view(fixture.state.get());
        view.resize(700, 900);
        view.show();
        // A payload with no title is refused at the grid as well, and nothing is written.
        const auto data = rawPayload(R"({"taskUUID":"T-1"})");
        QVERIFY(!drop(view.content()->dropTarget(), QPointF(300, 100), data.get()));
        QVERIFY(fixture.store().timeBlocks().isEmpty());
    }

    void aDropOverABlockCardReachesTheDropTarget()
    {
        test::GridFixture fixture;
        fixture.store().addTimeBlock("T-1", fixture.state->selectedDate(), 600, 60);
        grid::ScheduleGridView view(fixture.state.get());
        view.resize(700, 900);
        view.show();
        grid::TaskBlockView* card = view.content()->timeBlockCards().value(0);
        QVERIFY(card);
        const auto data = payload("T-2");
        // 12 points into the card at minute 600 is minute 607.
        QVERIFY(dragEnter(card, QPointF(100, 12), data.get()));
        QCOMPARE(view.content()->dropTarget()->highlightY(), std::optional<double>(96));
        // A drop on a card reaches the target too. 607 gives a block starting at the quarter, 600.
        QVERIFY(drop(card, QPointF(100, 12), data.get()));
        QCOMPARE(fixture.store().timeBlocks().size(), 2);
        QCOMPARE(view.content()->dropTarget()->highlightY(), std::nullopt);
        const auto added = std::find_if(fixture.store().timeBlocks().cbegin(), fixture.store().timeBlocks().cend(),
                                        [](const store::TimeBlock& b) { return b.taskUUID == "T-2"; });
        QCOMPARE(added->startTime, 600);
    }

    void aDoubleClickMakesAnUntitledBlockAndAClickClearsTheSelection()
    {
        test::GridFixture fixture;
        grid::ScheduleGridView view(fixture.state.get());
        view.resize(700, 900);
        view.show();
        // A selection is set first so that clearing it can be observed.
        fixture.state->setSelectedBlockID(QString("something"));
        DropTargetView* target = view.content()->dropTarget();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // y 97 gives floor(97 / 1.6) = 60, so minute 600. The result is an "Untitled" block of 30
        // minutes with colour 0.
        doubleClick(target, QPoint(300, int(yOf(600)) + 1));
        QCOMPARE(fixture.state->selectedBlockID(), std::nullopt);
        QCOMPARE(fixture.store().standaloneBlocks().size(), 1);
        const store::StandaloneBlock block = fixture.store().standaloneBlocks().first();
        QCOMPARE(block.title, QString("Untitled"));
        QCOMPARE(block.startTime, 600);
        QCOMPARE(block.duration, 30);
        QCOMPARE(block.colorIndex, 0);
    }

    void aDoubleClickOnACalendarEventReachesTheDropTarget()
    {
        test::GridFixture fixture;
        fixture.state->calendarProvider()->setEvents({{"e", "Meeting", 600, 60, Qt::blue, false}});
        grid::ScheduleGridView view(fixture.state.get());
        view.resize(700, 900);
        view.show();
        QWidget* content = view.content();
        // A point in content coordinates, 12 for the padding plus minute 615. childAt shows that
        // the event card does not take the hit, so the double click lands on the drop target.
        const QPoint inEvent(300, int(12 + yOf(615)));
        QWidget* hit = content->childAt(inEvent);
        QCOMPARE(hit, view.content()->dropTarget());
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        doubleClick(content, inEvent);
        QCOMPARE(fixture.store().standaloneBlocks().size(), 1);
        QCOMPARE(fixture.store().standaloneBlocks().first().startTime, 615);
    }

    void aRefusedWriteIsDropped()
    {
        test::GridFixture fixture;
        // With writes to time blocks refused, the drop is still accepted. Nothing is stored and no
        // error is set on the state.
        fixture.refuseWrites("timeBlock");
        grid::ScheduleGridView view(fixture.state.get());
        view.resize(700, 900);
        view.show();
        const auto data = payload("T-1");
        QVERIFY(drop(view.content()->dropTarget(), QPointF(300, 100), data.get()));
        QVERIFY(fixture.store().timeBlocks().isEmpty());
        QVERIFY(!fixture.state->error());
    }

    void withoutAStoreDropsAndDoubleClicksDoNothing()
    {
        // The state has no store, so neither a drop nor a double click gives the grid a card.
        state::AppState state;
        grid::ScheduleGridView view(&state);
        view.resize(700, 900);
        view.show();
        const auto data = payload("T-1");
        QVERIFY(drop(view.content()->dropTarget(), QPointF(300, 100), data.get()));
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        doubleClick(view.content()->dropTarget(), QPoint(300, 100));
        QVERIFY(view.content()->timeBlockCards().isEmpty());
        QVERIFY(view.content()->standaloneBlockCards().isEmpty());
    }
};

QTEST_MAIN(TestDropTarget)
#include "tst_droptarget.moc"
