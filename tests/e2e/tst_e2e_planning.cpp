#include "PlannerSession.h"
#include "ThingsDatabaseBuilder.h"

#include <QTest>

#include <memory>

using namespace hourlet::e2e;
using hourlet::test::ThingsTaskRow;

// The main road as a person walks it, on the real program with real X input: plan a task by
// dragging it onto the grid, work on the block, make and rename a block of its own, quit and
// come back to the same schedule.
class TestE2ePlanning : public QObject {
    Q_OBJECT

    std::unique_ptr<PlannerSession> m_run;
    QString m_flights; // the first row: undated tasks are listed by title
    QImage m_beforeDrop;

    // Three Inbox tasks without area or project: the list shows the Inbox header, the
    // "Unassigned" area header and then the three rows by title.
    bool startWithInbox()
    {
        if (!m_run->start())
            return false;
        // The current-time line would cross the cards at some hours of the day; without it every
        // screenshot of the grid is the same whenever the test runs.
        m_run->files().writeSettings({{QStringLiteral("showCurrentTimeLine"), false}});
        auto& things = m_run->things();
        things.addTask(ThingsTaskRow{.title = QStringLiteral("Write the quarterly report"), .start = 0});
        things.addTask(ThingsTaskRow{.title = QStringLiteral("Call the plumber"), .start = 0});
        m_flights = things.addTask(ThingsTaskRow{.title = QStringLiteral("Book the flights"), .start = 0});
        return m_run->launch();
    }

    // Drags the first task row onto the grid at 10:07 and waits for the block it makes.
    void planFlightsAt1007()
    {
        const QList<QRect> lines = m_run->settledTaskListLines(QStringLiteral("task-list"));
        QVERIFY2(lines.size() == 5, qPrintable(QStringLiteral("expected 5 lines in the task list, found %1").arg(lines.size())));
        m_beforeDrop = m_run->shot(QStringLiteral("before-drop"));
        const QPoint row = lines[2].center();
        const QPoint target = m_run->grid().pointAt(607, 300);
        QVERIFY2(m_run->desktop().drag(m_run->toScreen(row), m_run->toScreen(target)), qPrintable(m_run->error()));
        const bool planned = m_run->waitForTimeBlocks([](const QList<StoredBlock>& blocks) { return !blocks.isEmpty(); });
        m_run->shot(QStringLiteral("after-drop"));
        QVERIFY2(planned, qPrintable(QStringLiteral("no time block stored after the drop: ") + m_run->files().lastError()));
    }

    // The hover controls of a card: runs of columns near its right end that change when the
    // pointer comes over it, left to right (the colour dot, then the delete symbol).
    QList<std::pair<int, int>> hoverControls(qint64 start, qint64 duration)
    {
        const QRect card = m_run->cardRect(start, duration);
        m_run->desktop().moveTo(m_run->toScreen(m_run->grid().pointAt(start + duration + 60, 300)));
        const QImage away = m_run->settledShot(QStringLiteral("pointer-away"));
        m_run->desktop().moveTo(m_run->toScreen(QPoint(card.left() + 150, card.center().y())));
        QImage over;
        QList<std::pair<int, int>> runs;
        waitFor(
            [&] {
                over = m_run->desktop().screenshot(m_run->window());
                runs.clear();
                for (int x = card.right() - 80; x <= card.right(); ++x) {
                    const bool changed = changedShare(away, over, QRect(x, card.top(), 1, card.height()), 30) > 0;
                    if (changed && !runs.isEmpty() && runs.last().second >= x - 2)
                        runs.last().second = x;
                    else if (changed)
                        runs.append({x, x});
                }
                return runs.size() >= 2;
            },
            3000, 30);
        m_run->shot(QStringLiteral("pointer-over"));
        return runs;
    }

private slots:
    void init() { m_run = std::make_unique<PlannerSession>(); }

    void cleanup()
    {
        m_run->keepShotsOfScenario();
        m_run.reset();
    }

    void dragTaskOntoGrid()
    {
        QVERIFY2(startWithInbox(), qPrintable(m_run->error()));
        planFlightsAt1007();
        if (QTest::currentTestFailed())
            return;

        const QList<StoredBlock> blocks = m_run->lastTimeBlocks();
        QCOMPARE(blocks.size(), 1);
        QCOMPARE(blocks[0].taskUUID, m_flights);
        QCOMPARE(blocks[0].date, todayKey());
        QCOMPARE(blocks[0].startTime, 600);
        QCOMPARE(blocks[0].duration, 30);

        // The card is painted from 10:00 to 10:30 and nowhere else.
        QImage after;
        const QRect card = m_run->cardRect(600, 30).adjusted(2, 2, -2, -2);
        const bool painted = waitFor(
            [&] {
                after = m_run->desktop().screenshot(m_run->window());
                return changedShare(m_beforeDrop, after, card) > 0.5;
            },
            5000, 30);
        m_run->shot(QStringLiteral("card"));
        QVERIFY2(painted, qPrintable(QStringLiteral("no card drawn at 10:00-10:30: %1 of it changed")
                                         .arg(changedShare(m_beforeDrop, after, card))));
        const QRect below = m_run->cardRect(660, 120).adjusted(2, 2, -2, -2);
        QVERIFY2(changedShare(m_beforeDrop, after, below) < 0.01, "the grid changed below the card");

        // "Hide scheduled tasks" is on: the planned row leaves the list, the two others stay.
        const QList<QRect> lines = m_run->settledTaskListLines(QStringLiteral("list-after-drop"));
        QVERIFY2(lines.size() == 4, qPrintable(QStringLiteral("expected 4 lines in the task list, found %1").arg(lines.size())));

        // The summary bar above the grid counts the new block (it may be drawn a frame after the
        // card).
        const QRect summary(m_run->grid().contentLeft, 0, m_run->gridRight() - m_run->grid().contentLeft,
                            int(m_run->grid().firstLineY) - 20);
        QVERIFY2(waitFor(
                     [&] {
                         after = m_run->desktop().screenshot(m_run->window());
                         return changedShare(m_beforeDrop, after, summary, 40) > 0.0005;
                     },
                     5000, 30),
                 "the summary bar did not change");
    }

    void workOnTheBlock()
    {
        QVERIFY2(startWithInbox(), qPrintable(m_run->error()));
        planFlightsAt1007();
        if (QTest::currentTestFailed())
            return;
        const QString id = m_run->lastTimeBlocks().value(0).id;
        auto blockIs = [&](qint64 start, qint64 duration) {
            return [=](const QList<StoredBlock>& blocks) {
                return blocks.size() == 1 && blocks[0].id == id && blocks[0].startTime == start && blocks[0].duration == duration;
            };
        };

        // A click selects it; the arrows move it by a quarter hour each.
        const QImage unselected = m_run->shot(QStringLiteral("unselected"));
        QVERIFY(m_run->desktop().click(m_run->toScreen(m_run->grid().pointAt(615, 200))));
        const QRect ring = m_run->cardRect(600, 30);
        double ringShare = 0;
        waitFor(
            [&] {
                const QImage selected = m_run->desktop().screenshot(m_run->window());
                ringShare = changedShare(unselected, selected, QRect(ring.left(), ring.top(), 3, ring.height()), 20);
                return ringShare > 0.3;
            },
            5000, 30);
        m_run->shot(QStringLiteral("selected"));
        QVERIFY2(ringShare > 0.3, qPrintable(QStringLiteral("no selection ring around the clicked card at %1,%2: %3 changed")
                                                 .arg(ring.left()).arg(ring.top()).arg(ringShare)));
        QVERIFY(m_run->desktop().key(m_run->window(), {QStringLiteral("Down")}));
        QVERIFY2(m_run->waitForTimeBlocks(blockIs(615, 30)), qPrintable(describe(m_run->lastTimeBlocks())));
        QVERIFY(m_run->desktop().key(m_run->window(), {QStringLiteral("Down")}));
        QVERIFY2(m_run->waitForTimeBlocks(blockIs(630, 30)), qPrintable(describe(m_run->lastTimeBlocks())));
        QVERIFY(m_run->desktop().key(m_run->window(), {QStringLiteral("Up")}));
        QVERIFY2(m_run->waitForTimeBlocks(blockIs(615, 30)), qPrintable(describe(m_run->lastTimeBlocks())));
        m_run->shot(QStringLiteral("moved"));

        // Dragging the bottom edge 52 points down (32 minutes, cut to 30) makes it an hour long.
        const QPoint edge = m_run->grid().pointAt(645, 300) - QPoint(0, 4);
        QVERIFY(m_run->desktop().drag(m_run->toScreen(edge), m_run->toScreen(edge + QPoint(0, 52)), 10));
        QVERIFY2(m_run->waitForTimeBlocks(blockIs(615, 60)), qPrintable(describe(m_run->lastTimeBlocks())));
        m_run->shot(QStringLiteral("resized"));

        // The colour dot, which shows while the pointer is over the card, steps the colour from
        // the project's (none stored) to the first palette colour after it.
        const auto controls = hoverControls(615, 60);
        QVERIFY2(controls.size() >= 2, qPrintable(QStringLiteral("found %1 hover controls").arg(controls.size())));
        const int dotX = (controls[controls.size() - 2].first + controls[controls.size() - 2].second) / 2;
        const int cardMiddle = m_run->cardRect(615, 60).center().y();
        QVERIFY(m_run->desktop().click(m_run->toScreen(QPoint(dotX, cardMiddle))));
        QVERIFY2(m_run->waitForTimeBlocks([&](const QList<StoredBlock>& blocks) {
            return blocks.size() == 1 && blocks[0].colorIndex == 1 && blocks[0].startTime == 615 && blocks[0].duration == 60;
        }),
                 qPrintable(describe(m_run->lastTimeBlocks())));
        m_run->shot(QStringLiteral("recoloured"));

        // Backspace deletes the selected block; the task comes back to the list.
        QVERIFY(m_run->desktop().key(m_run->window(), {QStringLiteral("BackSpace")}));
        QVERIFY2(m_run->waitForTimeBlocks([](const QList<StoredBlock>& blocks) { return blocks.isEmpty(); }),
                 qPrintable(describe(m_run->lastTimeBlocks())));
        const QList<QRect> lines = m_run->settledTaskListLines(QStringLiteral("deleted"));
        QVERIFY2(lines.size() == 5, qPrintable(QStringLiteral("expected 5 lines in the task list, found %1").arg(lines.size())));
        // The summary bar counts nothing again: it reads as it did before the drop.
        const QRect summary(m_run->grid().contentLeft, 0, m_run->gridRight() - m_run->grid().contentLeft,
                            int(m_run->grid().firstLineY) - 20);
        QImage deleted;
        QVERIFY2(waitFor(
                     [&] {
                         deleted = m_run->desktop().screenshot(m_run->window());
                         return changedShare(m_beforeDrop, deleted, summary, 12) == 0;
                     },
                     3000, 30),
                 qPrintable(QStringLiteral("%1 of the summary bar differs from before the drop")
                                .arg(changedShare(m_beforeDrop, deleted, summary, 12))));
    }

    void standaloneBlockRename()
    {
        QVERIFY2(startWithInbox(), qPrintable(m_run->error()));
        QVERIFY(m_run->desktop().key(m_run->window(), {QStringLiteral("ctrl+n")}));
        QVERIFY2(m_run->waitForStandaloneBlocks([](const QList<StoredBlock>& blocks) { return blocks.size() == 1; }),
                 qPrintable(m_run->files().lastError()));
        const StoredBlock made = m_run->lastStandaloneBlocks()[0];
        QCOMPARE(made.title, QStringLiteral("Untitled"));
        QCOMPARE(made.date, todayKey());
        QCOMPARE(made.duration, 30);
        QCOMPARE(made.startTime % 15, 0);
        QVERIFY(made.startTime >= 9 * 60 && made.startTime + made.duration <= 17 * 60);

        // The title line lies above the card's middle, 8 points in from its left edge.
        const QRect card = m_run->cardRect(made.startTime, made.duration);
        const QPoint title(card.left() + 8 + 12, card.center().y() - 7);
        auto titleIs = [](const QString& title) {
            return [=](const QList<StoredBlock>& blocks) { return blocks.size() == 1 && blocks[0].title == title; };
        };
        const QImage untitled = m_run->shot(QStringLiteral("untitled"));
        QVERIFY(m_run->desktop().click(m_run->toScreen(title), 2));
        const QImage editing = m_run->settledShot(QStringLiteral("editing"), untitled, card);
        QVERIFY2(!editing.isNull(), "no title editor opened on the card");
        QVERIFY(m_run->desktop().key(m_run->window(), {QStringLiteral("ctrl+a")}));
        QVERIFY(m_run->desktop().type(QStringLiteral("  Team standup ")));
        QVERIFY(m_run->desktop().key(m_run->window(), {QStringLiteral("Return")}));
        QVERIFY2(m_run->waitForStandaloneBlocks(titleIs(QStringLiteral("Team standup"))),
                 qPrintable(describe(m_run->lastStandaloneBlocks())));
        const QImage renamed = m_run->settledShot(QStringLiteral("renamed"), editing, card);
        QVERIFY2(!renamed.isNull(), "the card did not change after the rename");

        // A second rename, cancelled with Escape, stores nothing and shows the title as it was.
        QVERIFY(m_run->desktop().click(m_run->toScreen(title), 2));
        QVERIFY2(!m_run->settledShot(QStringLiteral("second-editor"), renamed, card).isNull(), "no title editor opened again");
        QVERIFY(m_run->desktop().key(m_run->window(), {QStringLiteral("ctrl+a")}));
        QVERIFY(m_run->desktop().type(QStringLiteral("Something else")));
        const QImage secondEdit = m_run->shot(QStringLiteral("second-edit"));
        QVERIFY(m_run->desktop().key(m_run->window(), {QStringLiteral("Escape")}));
        // Once the editor is gone the key was handled; the title stays as it was, on screen and stored.
        const QImage cancelled = m_run->settledShot(QStringLiteral("cancelled"), secondEdit, card);
        QVERIFY2(!cancelled.isNull(), "the editor stayed open after Escape");
        QVERIFY2(m_run->waitForStandaloneBlocks(titleIs(QStringLiteral("Team standup")), 1000),
                 qPrintable(describe(m_run->lastStandaloneBlocks())));
        // The selection ring may differ after the clicks; the text inside the card may not.
        const QRect text = card.adjusted(8, 8, -90, -8);
        QVERIFY2(changedShare(renamed, cancelled, text, 30) < 0.002,
                 qPrintable(QStringLiteral("the card's text changed after Escape: %1").arg(changedShare(renamed, cancelled, text, 30))));
    }

    void quitAndComeBack()
    {
        QVERIFY2(startWithInbox(), qPrintable(m_run->error()));
        planFlightsAt1007();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_run->desktop().key(m_run->window(), {QStringLiteral("ctrl+n")}));
        QVERIFY2(m_run->waitForStandaloneBlocks([](const QList<StoredBlock>& blocks) { return blocks.size() == 1; }),
                 qPrintable(m_run->files().lastError()));
        // Nothing selected, the pointer off the grid: the same picture as after a new start.
        const QImage selected = m_run->settledShot(QStringLiteral("new-block-selected"));
        QVERIFY(m_run->desktop().click(m_run->toScreen(m_run->grid().pointAt(17 * 60 + 5, 300))));
        QVERIFY(m_run->desktop().moveTo(m_run->toScreen(QPoint(m_run->taskListRight() - 4, 890))));
        const QImage before = m_run->settledShot(QStringLiteral("before-quit"), selected);
        QVERIFY2(!before.isNull(), "the selection stayed after a click beside the grid");
        const QList<StoredBlock> timeBlocks = m_run->lastTimeBlocks();
        const QList<StoredBlock> standalone = m_run->lastStandaloneBlocks();

        const auto status = m_run->quit();
        QVERIFY2(status, "the program did not end after Ctrl+Q");
        QCOMPARE(*status, 0);

        QVERIFY2(m_run->launch(), qPrintable(m_run->error()));
        QVERIFY(m_run->desktop().moveTo(m_run->toScreen(QPoint(m_run->taskListRight() - 4, 890))));
        QVERIFY(m_run->waitForTimeBlocks([&](const QList<StoredBlock>& blocks) { return blocks.size() == timeBlocks.size(); }));
        QCOMPARE(describe(m_run->lastTimeBlocks()), describe(timeBlocks));
        QVERIFY(m_run->waitForStandaloneBlocks([&](const QList<StoredBlock>& blocks) { return blocks.size() == standalone.size(); }));
        QCOMPARE(describe(m_run->lastStandaloneBlocks()), describe(standalone));

        // The grid with both cards and the summary above it looks as it did before.
        const QRect schedule(m_run->grid().contentLeft, 0, m_run->gridRight() - m_run->grid().contentLeft, before.height());
        QImage after;
        const bool same = waitFor(
            [&] {
                after = m_run->desktop().screenshot(m_run->window());
                return changedShare(before, after, schedule, 12) < 0.001;
            },
            5000, 30);
        m_run->shot(QStringLiteral("after-restart"));
        QVERIFY2(same, qPrintable(QStringLiteral("%1 of the schedule pane looks different after the restart")
                                      .arg(changedShare(before, after, schedule, 12))));
        const QList<QRect> lines = m_run->settledTaskListLines(QStringLiteral("list-after-restart"));
        QCOMPARE(lines.size(), 4);
    }
};

QTEST_GUILESS_MAIN(TestE2ePlanning)
#include "tst_e2e_planning.moc"
