/*
 * Drives a shown task list end to end: each test feeds tasks to a TaskListFixture, reads the list
 * back as lines, clicks headers or accessible elements, and compares the per-category expansion
 * state kept in the app state. That state records, per category, whether it is open plus the sets
 * of open area names and project keys, with __no_area__ and __no_project__ standing for none.
 * Inbox and Today open fully the first time they are seen; other categories, and areas or projects
 * that arrive later, start closed. The sandbox is entered once and reset before each test, so no
 * expansion carries over between tests.
 */
#include "TaskListFixture.h"
#include "TestSupport.h"

#include <QAccessible>
#include <QScrollBar>
#include <QTest>

using namespace hourlet;
using hourlet::state::CategoryExpansionMap;
using hourlet::state::CategoryExpansionState;
using hourlet::sources::TaskCategory;
using hourlet::test::AppStateSandbox;
using hourlet::test::task;
using hourlet::test::TaskListFixture;
using Kind = hourlet::tasklist::TaskListItem::Kind;

namespace {

QList<sources::TaskItem> sample()
{
    // Two Inbox, two Today, one task starting in three days and one Someday task; P-LAUNCH appears
    // both in Inbox under Home and in Today under Work.
    return {
        task("Inbox note").inbox().inArea("Home").inProject("P-LAUNCH", "Launch"),
        task("Loose inbox").inbox(),
        task("Today work").today().inArea("Work"),
        task("Today launch").today().inArea("Work").inProject("P-LAUNCH", "Launch"),
        task("Soon").startingIn(3).inArea("Work").inProject("P-LAUNCH", "Launch"),
        task("Maybe").someday(),
    };
}

CategoryExpansionState entry(bool expanded, QSet<QString> areas, QSet<QString> projects)
{
    // Every entry built here sets the fourth member to true.
    return {expanded, std::move(areas), std::move(projects), true};
}

} // namespace

class TestTaskCategorySection : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { AppStateSandbox::enter(); }
    void init() { AppStateSandbox::reset(); }

    void inboxAndTodayOpenCompletelyTheFirstTime()
    {
        TaskListFixture list;
        list.setTasks(sample());
        QCOMPARE(list.lines(), (QStringList{
                                   "Inbox 2 open",
                                   "area UNASSIGNED open", "row Loose inbox",
                                   "area HOME open", "project Launch open", "row Inbox note",
                                   "Today 2 open",
                                   "area WORK open", "row Today work", "project Launch open", "row Today launch",
                                   "Upcoming 1 closed", "Anytime 2 closed", "Someday 1 closed",
                               }));
        // Inbox stores area names and project keys rather than displayed titles, with __no_area__
        // for Loose inbox and __no_project__ for rows that sit directly under an area.
        QCOMPARE(list.entry(TaskCategory::inbox), entry(true, {"__no_area__", "Home"}, {"__no_project__", "P-LAUNCH"}));
        QCOMPARE(list.entry(TaskCategory::today), entry(true, {"Work"}, {"__no_project__", "P-LAUNCH"}));
        for (TaskCategory closed : {TaskCategory::upcoming, TaskCategory::anytime, TaskCategory::someday})
            QCOMPARE(list.entry(closed), entry(false, {}, {}));

        // Opened later, the other categories show their areas closed.
        list.click(list.find(Kind::categoryHeader, TaskCategory::upcoming));
        QCOMPARE(list.lines().mid(11, 3), (QStringList{"Upcoming 1 open", "area WORK closed", "Anytime 2 closed"}));

        // Areas and projects that turn up later start closed, also in Inbox and Today.
        QList<sources::TaskItem> more = sample();
        // Errands is a new area in Today and P-NEW a new project under Inbox's Home; both
        // categories already have their defaults, so these arrive closed and hide their rows.
        more << task("New area").today().inArea("Errands") << task("New project").inbox().inArea("Home").inProject("P-NEW", "Garden");
        list.setTasks(more);
        QVERIFY(list.lines().contains("area ERRANDS closed"));
        QVERIFY(list.lines().contains("project Garden closed"));
        QVERIFY(!list.lines().contains("row New area"));
        QVERIFY(!list.lines().contains("row New project"));
    }

    void aSectionFirstSeenEmptyOpensWithNoKeys()
    {
        TaskListFixture list;
        // With empty categories kept, Inbox and Today show open headers with nothing below them.
        list.state->setHideEmptyCategories(false);
        list.setTasks({task("Maybe").someday()});
        QCOMPARE(list.lines(), (QStringList{"Inbox 0 open", "Today 0 open", "Upcoming 0 closed", "Anytime 0 closed",
                                            "Someday 1 closed"}));
        QCOMPARE(list.entry(TaskCategory::today), entry(true, {}, {}));
        list.setTasks({task("Maybe").someday(), task("Arrived").today().inArea("Work")});
        // Today's defaults were set while it was empty, so the later Work area is not added to
        // them and shows closed.
        QCOMPARE(list.lines().mid(1, 2), (QStringList{"Today 1 open", "area WORK closed"}));

        // Opening a category without tasks shows nothing below its header.
        list.click(list.find(Kind::categoryHeader, TaskCategory::upcoming));
        // Upcoming now sits at index 3, after Inbox, Today and its area, and no line follows its
        // header.
        QCOMPARE(list.lines().mid(3, 2), (QStringList{"Upcoming 0 open", "Anytime 1 closed"}));
    }

    void aSectionGetsItsDefaultsWhenItComesIntoView()
    {
        TaskListFixture list;
        QList<sources::TaskItem> tasks;
        // Two hundred open Inbox rows, numbered with three digits such as Inbox 007, fill far more
        // than the 900 pixel high view.
        for (int i = 0; i < 200; ++i)
            tasks << task(QStringLiteral("Inbox %1").arg(i, 3, 10, QLatin1Char('0'))).inbox();
        list.setTasks(tasks);
        QCOMPARE(list.entry(TaskCategory::inbox).didSetDefaults, true);
        // Below Inbox's open rows, Today arrives out of view.
        tasks << task("Far down").today().inArea("Work");
        list.setTasks(tasks);
        QVERIFY(list.lines().contains("Today 1 closed"));
        QCOMPARE(list.entry(TaskCategory::today).didSetDefaults, false);

        QScrollBar* bar = list.sections().verticalScrollBar();
        // The comparison follows the scroll without waiting, so Today's defaults are applied as it
        // comes into view, opening Work and its no-project group.
        bar->setValue(bar->maximum());
        QCOMPARE(list.entry(TaskCategory::today), entry(true, {"Work"}, {"__no_project__"}));
        QVERIFY(list.lines().contains("row Far down"));
    }

    void aHeaderClickTogglesOnlyItsOwnKey_data()
    {
        // The kind travels as an int column and is cast back to Kind where it is used.
        QTest::addColumn<int>("kind");
        QTest::addColumn<TaskCategory>("category");
        QTest::addColumn<QString>("key");

        QTest::newRow("category") << int(Kind::categoryHeader) << TaskCategory(TaskCategory::today) << QString();
        QTest::newRow("area") << int(Kind::areaHeader) << TaskCategory(TaskCategory::today) << "Work";
        QTest::newRow("project") << int(Kind::projectHeader) << TaskCategory(TaskCategory::today) << "P-LAUNCH";
        // P-LAUNCH is open in Today too; toggling it in Inbox must leave Today's set alone.
        QTest::newRow("project of the same id in another category")
            << int(Kind::projectHeader) << TaskCategory(TaskCategory::inbox) << "P-LAUNCH";
        // Someday starts closed, so this row checks opening rather than closing.
        QTest::newRow("closed category") << int(Kind::categoryHeader) << TaskCategory(TaskCategory::someday) << QString();
    }

    void aHeaderClickTogglesOnlyItsOwnKey()
    {
        QFETCH(int, kind);
        QFETCH(TaskCategory, category);
        QFETCH(QString, key);

        TaskListFixture list;
        list.setTasks(sample());
        // The expected map is the starting map with a single change, so any other key touched by
        // the click fails the comparison.
        const CategoryExpansionMap before = list.state->categoryExpansion();
        CategoryExpansionMap expected = before;
        CategoryExpansionState& changed = expected[category];
        // Toggles membership: remove reports whether the key was present, and only a missing key
        // is inserted.
        auto flip = [](QSet<QString>& set, const QString& k) {
            if (!set.remove(k))
                set.insert(k);
        };
        switch (Kind(kind)) {
        case Kind::categoryHeader: changed.isExpanded = !changed.isExpanded; break;
        case Kind::areaHeader: flip(changed.expandedAreas, key); break;
        case Kind::projectHeader: flip(changed.expandedProjects, key); break;
        default: QFAIL("not a header");
        }

        list.click(list.find(Kind(kind), category, key));
        QCOMPARE(list.state->categoryExpansion(), expected);
        // The list shows the change at once and animates it; painting in between is safe.
        QVERIFY(list.sections().isAnimating());
        QVERIFY(!list.view->grab().isNull());
        QTRY_VERIFY(!list.sections().isAnimating());

        // A second click on the same line must restore the starting map exactly.
        list.click(list.find(Kind(kind), category, key));
        QCOMPARE(list.state->categoryExpansion(), before);
        QTRY_VERIFY(!list.sections().isAnimating());
    }

    void headersAndRowsAreAccessibleElements()
    {
        TaskListFixture list;
        // One Today task in Work, due today.
        list.setTasks({task("Call the bank").today().inArea("Work").dueIn(0)});
        QAccessibleInterface* listElement = QAccessible::queryAccessibleInterface(&list.sections());
        QVERIFY(listElement);
        QCOMPARE(listElement->role(), QAccessible::List);
        QStringList names;
        for (int i = 0; i < listElement->childCount(); ++i)
            names << listElement->child(i)->text(QAccessible::Name);
        // Children follow the visible lines in order: category header, area header, task row, then
        // the Anytime header.
        QCOMPARE(names, (QStringList{"Today", "WORK", "Call the bank", "Anytime"}));

        QAccessibleInterface* row = listElement->child(2);
        QCOMPARE(row->role(), QAccessible::ListItem);
        // A row's description names the category it sits in.
        QCOMPARE(row->text(QAccessible::Description), QStringLiteral("Today"));
        // Rows offer no actions; only headers can be pressed.
        QVERIFY(!row->actionInterface());

        // Pressing a header element opens or closes it like a click.
        QAccessibleInterface* area = listElement->child(1);
        QCOMPARE(area->role(), QAccessible::Button);
        QVERIFY(area->state().expanded);
        // Closing WORK removes it from Today's open areas, leaving that set empty.
        area->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(list.entry(TaskCategory::today).expandedAreas, QSet<QString>{});
        // The element made for the old lines no longer answers for them (asked before the list
        // hands out new elements, which releases the old ones).
        QVERIFY(!row->isValid());
        // Three children remain, Today, WORK and Anytime, with the row now hidden under the closed
        // area.
        QCOMPARE(listElement->childCount(), 3);
    }

    void hidingEmptyProjectsHidesNothing()
    {
        TaskListFixture list;
        list.setTasks(sample());
        const QStringList shown = list.lines();
        // None of the sample's projects is empty, so this setting has nothing to hide.
        list.state->setHideEmptyProjects(false);
        QCOMPARE(list.lines(), shown);
    }

    void expansionOutlivesDemoMode()
    {
        TaskListFixture list;
        list.setTasks(sample());
        // Closes Work in Today, so the chosen map differs from the defaults.
        list.click(list.find(Kind::areaHeader, TaskCategory::today, "Work"));
        const CategoryExpansionMap chosen = list.state->categoryExpansion();

        // Demo mode replaces the tasks, yet Inbox and Today keep the entries chosen before it.
        test::waitFor(list.state->enterDemoMode());
        QCOMPARE(list.state->categoryExpansion().value(TaskCategory::inbox), chosen.value(TaskCategory::inbox));
        QCOMPARE(list.state->categoryExpansion().value(TaskCategory::today), chosen.value(TaskCategory::today));
        // Today had its defaults already: the demo's areas arrive closed.
        for (const QString& line : list.lines()) {
            if (line.startsWith("area "))
                QVERIFY2(line.endsWith(" closed"), qPrintable(line));
        }
        // Leaving demo mode keeps Today's entry as well, with Work still closed.
        test::waitFor(list.state->exitDemoMode());
        QCOMPARE(list.state->categoryExpansion().value(TaskCategory::today), chosen.value(TaskCategory::today));
    }
};

QTEST_MAIN(TestTaskCategorySection)
#include "tst_taskcategorysection.moc"
