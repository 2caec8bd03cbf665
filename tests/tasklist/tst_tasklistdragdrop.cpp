#include "TaskListFixture.h"
#include "TestSupport.h"

#include "grid/DropTargetView.h"
#include "grid/ScheduleGridView.h"

#include <QDrag>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QScopeGuard>
#include <QTest>

#include <memory>

using namespace hourlet;
using hourlet::sources::TaskCategory;
using hourlet::test::AppStateSandbox;
using hourlet::test::task;
using hourlet::test::TaskListFixture;
using Kind = hourlet::tasklist::TaskListItem::Kind;

class TestTaskListDragDrop : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { AppStateSandbox::enter(); }
    void init() { AppStateSandbox::reset(); }

    // The task list and the hour grid side by side, as in the main window: a row's drag data
    // dropped on the grid becomes a time block for that task, and the row leaves the list.
    void aRowDroppedOnTheGridBecomesATimeBlock()
    {
        TaskListFixture list;
        list.setTasks({task("T-DROP").titled("Write the \"Q3\" plan").today().inArea("Work"),
                       task("T-STAY").titled("Stays listed").today().inArea("Work")});
        list.state->setStartHour(9);

        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        list.view->setParent(&window);
        // The fixture owns the list; it leaves the window before the window goes.
        const auto giveBack = qScopeGuard([&list] { list.view->setParent(nullptr); });
        layout->addWidget(list.view.get());
        auto* grid = new grid::ScheduleGridView(list.state.get(), &window);
        layout->addWidget(grid);
        window.resize(1000, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        auto* target = grid->findChild<grid::DropTargetView*>();
        QVERIFY(target);
        const int row = list.find(Kind::task, TaskCategory::today, "T-DROP");
        const std::unique_ptr<QDrag> drag(list.sections().makeDrag(row));
        QVERIFY(drag);

        // Minute 547: 7 minutes below the first hour line, at 1.6 points per minute.
        const QPointF position(target->width() / 2.0, 7.2 * 1.6);
        QDragEnterEvent enter(position.toPoint(), Qt::CopyAction | Qt::MoveAction, drag->mimeData(), Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(position, Qt::CopyAction | Qt::MoveAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        QVERIFY(drop.isAccepted());

        const auto blocks = list.state->scheduleStore()->timeBlocks();
        QCOMPARE(blocks.size(), 1);
        QCOMPARE(blocks.first().taskUUID, QStringLiteral("T-DROP"));
        QCOMPARE(blocks.first().startTime, 540);
        QCOMPARE(blocks.first().duration, 30);
        // "Hide scheduled tasks" is on: the row is gone from the list, its neighbour stays.
        QCOMPARE(list.find(Kind::task, TaskCategory::today, "T-DROP"), -1);
        QVERIFY(list.find(Kind::task, TaskCategory::today, "T-STAY") >= 0);
    }
};

QTEST_MAIN(TestTaskListDragDrop)
#include "tst_tasklistdragdrop.moc"
