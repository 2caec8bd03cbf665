/*
 * Tests the task list view: which page it shows (starting, loading, error, empty or tasks) as the
 * provider's loading flag, error and tasks change, and which rows it lists as schedule blocks,
 * settings, the day and the task source change. Most tests build a TaskListFixture after init()
 * has reset the sandboxed app state, then drive the state or the provider's setters and read back
 * content(), the status view's visible texts or the fixture's lines(). Two tests build their own
 * app state around a fake folder chooser so the start-up and the folder buttons run. The helpers
 * turn widgets and section items into string lists, so expectations compare as plain text.
 */
#include "TaskListFixture.h"
#include "TestSupport.h"

#include "platform/Clock.h"
#include "platform/DayChangeNotifier.h"
#include "sources/TaskCategory.h"
#include "tasklist/TaskListStatusView.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace hourlet;
using hourlet::test::AppStateSandbox;
using hourlet::test::task;
using hourlet::test::TaskListFixture;
using Content = hourlet::tasklist::TaskListView::Content;
using hourlet::sources::TaskCategory;
using Kind = hourlet::tasklist::TaskListItem::Kind;

namespace {

// The texts of the status view's visible labels and buttons.
QStringList visibleTexts(QWidget* status)
{
    // Visibility is judged relative to the status view, so hidden pages' labels drop out even
    // before the window is shown; labels come first and buttons after, which is the order the
    // expected lists use.
    QStringList texts;
    // Labels with empty text are skipped; buttons are not filtered on their text.
    for (QLabel* label : status->findChildren<QLabel*>()) {
        if (label->isVisibleTo(status) && !label->text().isEmpty())
            texts << label->text();
    }
    for (QPushButton* button : status->findChildren<QPushButton*>()) {
        if (button->isVisibleTo(status))
            texts << button->text();
    }
    return texts;
}

// Returns the first button that is actually on screen, or null when none is; needs the view shown,
// unlike visibleTexts.
QPushButton* visibleButton(QWidget* status)
{
    for (QPushButton* button : status->findChildren<QPushButton*>()) {
        if (button->isVisible())
            return button;
    }
    return nullptr;
}

// Each line as lines() gives it, a row with its deadline label.
QStringList linesWithLabels(TaskListFixture& list)
{
    // Starts from lines() and appends each task row's deadline label, so two lists compare on
    // labels as well as structure.
    QStringList out = list.lines();
    qsizetype line = 0;
    // The walk keeps a separate line counter because sectionEnd items have no entry in lines():
    // they are skipped without advancing it.
    for (const auto& item : list.sections().items()) {
        if (item.kind == Kind::sectionEnd)
            continue;
        // A row without a label gets "-", so a label that appears or vanishes changes the text.
        if (item.kind == Kind::task)
            out[line] += " " + item.deadlineLabel.value_or("-");
        ++line;
    }
    return out;
}

// A list handed over as the Things 3 source hands it over: grouped ahead of time.
void setGroupedAhead(TaskListFixture& list, const QList<sources::TaskItem>& tasks)
{
    // Groups the tasks against the clock's current time before handing them over, so later
    // setTasks calls on the fixture see already grouped input.
    sources::TaskCategory::prepareGroups(tasks, platform::Clock::now());
    list.setTasks(tasks);
}

// The row of a task under a category, or nothing.
const sources::TaskItem* rowTask(TaskListFixture& list, TaskCategory category, const QString& id)
{
    // The returned pointer is compared by identity later: the same pointer means the section kept
    // its items rather than being rebuilt.
    const int index = list.find(Kind::task, category, id);
    return index < 0 ? nullptr : list.sections().items().at(index).task;
}

} // namespace

// Needed so Content can be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(Content)

class TestTaskListView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { AppStateSandbox::enter(); }
    // Runs before every test function, so settings, expansions and blocks set by one test do not
    // reach the next.
    void init() { AppStateSandbox::reset(); }

    // The rows pin the precedence: loading beats an error, an error beats held tasks, and tasks
    // beat the empty page.
    void showsOneOfFourThings_data()
    {
        QTest::addColumn<bool>("loading");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("hasTasks");
        QTest::addColumn<Content>("content");
        QTest::addColumn<QStringList>("texts");

        // Expected status texts list label texts first, then the button text, following
        // visibleTexts.
        const QString failure = "The Things 3 database could not be read.";
        const QStringList errorTexts{failure, "Re-select Things 3 Database\u2026"};
        const QStringList emptyTexts{"No tasks found in Things 3", "Change Things 3 Database\u2026"};
        QTest::newRow("loading wins over an error") << true << failure << true << Content::loading
                                                    << QStringList{"Loading Things 3..."};
        QTest::newRow("an error hides the tasks still held") << false << failure << true << Content::error << errorTexts;
        QTest::newRow("an error without tasks") << false << failure << false << Content::error << errorTexts;
        QTest::newRow("tasks") << false << QString() << true << Content::tasks << QStringList{};
        QTest::newRow("nothing at all") << false << QString() << false << Content::empty << emptyTexts;
    }

    void showsOneOfFourThings()
    {
        QFETCH(bool, loading);
        QFETCH(QString, error);
        QFETCH(bool, hasTasks);
        QFETCH(Content, content);
        QFETCH(QStringList, texts);

        TaskListFixture list;
        // Start from the opposite state, so every change is one the view has to follow.
        list.setTasks(hasTasks ? QList<sources::TaskItem>{} : QList<sources::TaskItem>{task("T1").today()});
        // An error set and cleared again, so the view has already left an error page before the
        // case's own state is applied.
        list.provider->setError(std::make_shared<Error>("earlier failure"));
        list.provider->setError({});

        // Now the case's own state: tasks, then error, then the loading flag.
        list.setTasks(hasTasks ? QList<sources::TaskItem>{task("T1").today()} : QList<sources::TaskItem>{});
        // An empty error column means no error is set for that row.
        if (!error.isEmpty())
            list.provider->setError(std::make_shared<Error>(error));
        if (loading)
            list.provider->setIsLoading(true);

        QCOMPARE(list.view->content(), content);
        // Exactly one of the sections view and the status view is visible.
        const bool showsSections = content == Content::tasks;
        QCOMPARE(list.view->sectionsView()->isVisible(), showsSections);
        QCOMPARE(list.view->statusView()->isVisible(), !showsSections);
        // One today task gives the Today header with a count of 1, open.
        if (showsSections)
            QCOMPARE(list.lines().value(0), QStringLiteral("Today 1 open"));
        else
            QCOMPARE(visibleTexts(list.view->statusView()), texts);
    }

    // The window paints before the start-up begins: the list says nothing until then, not that
    // there are no tasks.
    void saysNothingBeforeTheStartUp()
    {
        test::FakeFolderChooser chooser;
        auto state = test::makeAppState(chooser);
        // The view is built before initialize() runs, which is the starting state.
        tasklist::TaskListView view(state.get());
        view.resize(360, 600);
        view.show();
        QCOMPARE(view.content(), Content::starting);
        QVERIFY(!view.sectionsView()->isVisible());
        // Nothing at all is shown while starting, neither labels nor buttons.
        QCOMPARE(visibleTexts(view.statusView()), QStringList());

        // With no saved folder and no tasks, the finished start-up shows the empty page.
        test::waitFor(state->initialize());
        QCOMPARE(view.content(), Content::empty);
        QCOMPARE(visibleTexts(view.statusView()),
                 (QStringList{"No tasks found in Things 3", "Change Things 3 Database\u2026"}));
    }

    // The tasks of a first read still under way are listed in place of the loading page (and of
    // an earlier read's error); the published tasks then take their place, and a read that fails
    // before publishing shows its error.
    void arrivingTasksAreListedBeforeTheReadEnds_data()
    {
        QTest::addColumn<bool>("readFails");
        QTest::newRow("the read ends well") << false;
        QTest::newRow("the read fails") << true;
    }

    void arrivingTasksAreListedBeforeTheReadEnds()
    {
        QFETCH(bool, readFails);
        TaskListFixture list;
        list.provider->setError(std::make_shared<Error>("earlier failure"));
        list.provider->setIsLoading(true);
        // An earlier error is still set, but the loading flag wins.
        QCOMPARE(list.view->content(), Content::loading);

        const QList<sources::TaskItem> arriving{task("Paint").today().inArea("Home"), task("Sand").today()};
        // Tasks arriving mid-read replace the loading page even though loading is still true and
        // the error is still set.
        list.provider->setArrivingTasks(arriving);
        QCOMPARE(list.view->content(), Content::tasks);
        QVERIFY(list.view->sectionsView()->isVisible());
        // Both tasks are due today, so Today and Anytime each count 2; Anytime is closed, so it
        // lists no rows, and the task without an area comes under UNASSIGNED before HOME.
        const QStringList lines{"Today 2 open", "area UNASSIGNED open", "row Sand", "area HOME open", "row Paint",
                                "Anytime 2 closed"};
        QCOMPARE(list.lines(), lines);

        // A failed read clears the arrivals, sets an error and ends loading; the arrived tasks are
        // not kept, so the error page shows.
        if (readFails) {
            list.provider->setArrivingTasks({});
            list.provider->setError(std::make_shared<Error>("The Things 3 database could not be read."));
            list.provider->setIsLoading(false);
            QCOMPARE(list.view->content(), Content::error);
            return;
        }
        QList<sources::TaskItem> published = arriving;
        // The published copy differs only by a tag, which lines() does not show, so the lines must
        // stay identical at every step below.
        published[0].tags = QStringList{"home"};
        list.provider->setTasks(published);
        // Published tasks while arrivals are still set: nothing visible moves.
        QCOMPARE(list.lines(), lines);
        list.provider->setArrivingTasks({});
        list.provider->setError({});
        // Once arrivals, error and loading are all cleared, the tasks page stays with the same
        // lines.
        list.provider->setIsLoading(false);
        QCOMPARE(list.view->content(), Content::tasks);
        QCOMPARE(list.lines(), lines);
    }

    void bothButtonsAskForTheFolderAgain_data()
    {
        QTest::addColumn<bool>("broken");
        QTest::addColumn<Content>("content");
        // Each row names the page whose button is clicked: error after a failed read, empty for a
        // folder without tasks.
        QTest::newRow("re-select after a failed read") << true << Content::error;
        QTest::newRow("change when the folder has no tasks") << false << Content::empty;
    }

    void bothButtonsAskForTheFolderAgain()
    {
        QFETCH(bool, broken);
        QFETCH(Content, content);
        test::FakeFolderChooser chooser;
        if (broken) {
            const QString folder = QDir(AppStateSandbox::home()).filePath("broken");
            QDir().mkpath(folder);
            // A file with the expected database name but plain text in it, so opening the folder
            // succeeds and reading it fails.
            QFile notADatabase(QDir(folder).filePath("main.sqlite"));
            QVERIFY(notADatabase.open(QIODevice::WriteOnly));
            notADatabase.write("this is not a database");
            chooser.answer = folder;
        } else {
            // A folder holding a database with no tasks.
            chooser.answer = AppStateSandbox::makeThingsFolder("empty", {});
        }
        // The state's own Things 3 source, which is what the buttons reconnect.
        auto state = test::makeAppState(chooser);
        // The view watches the state's own source, which the status buttons reconnect.
        tasklist::TaskListView view(state.get());
        view.resize(360, 600);
        view.show();
        // A start without a saved folder, then the folder chosen.
        test::waitFor(state->initialize());
        // connectDatabase asks the chooser exactly once; the page is then awaited with
        // QTRY_COMPARE because the read finishes later.
        test::waitFor(state->connectDatabase());
        QCOMPARE(chooser.calls, 1);
        QTRY_COMPARE(view.content(), content);

        // The second ask gets no folder, so the page must stay as it was; only the call count
        // shows the button asked again.
        chooser.answer.reset();
        // Each of the two pages shows one button, so the first visible one is the one under test.
        QPushButton* button = visibleButton(view.statusView());
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(chooser.calls, 2);
        QCOMPARE(view.content(), content);
    }

    void scheduledTasksLeaveTheListWhileTheyHaveABlock()
    {
        TaskListFixture list;
        list.setTasks({task("Planned").today(), task("Other").today()});
        // Both today tasks are listed under Today; Anytime counts them as well but is closed.
        QCOMPARE(list.lines(), (QStringList{"Today 2 open", "area UNASSIGNED open", "row Other", "row Planned",
                                            "Anytime 2 closed"}));

        // The schedule opened again on a day without blocks hides what was hidden before, nothing:
        // the lines are not made again (the start-up opens it after the tasks are listed).
        const quint64 generation = list.sections().lineGeneration();
        // The lines are not rebuilt when the schedule loads with nothing new to hide.
        test::waitFor(list.state->loadSchedule());
        QCOMPARE(list.lines().value(0), QStringLiteral("Today 2 open"));
        // The unchanged generation counter is what proves the lines were not rebuilt.
        QCOMPARE(list.sections().lineGeneration(), generation);

        auto& store = *list.state->scheduleStore();

        // A block on the selected day hides Planned from Today and from Anytime, so both counts
        // drop from 2 to 1.
        const QString block = store.addTimeBlock("Planned", list.state->selectedDate(), 540, 30).id;
        // Gone from Today and from Anytime, where Today's tasks are listed too.
        QCOMPARE(list.lines(), (QStringList{"Today 1 open", "area UNASSIGNED open", "row Other", "Anytime 1 closed"}));

        // Turning hiding off lists the scheduled task again; turning it back on hides it again
        // without touching the block.
        list.state->setHideScheduledTasks(false);
        QCOMPARE(list.lines().value(0), QStringLiteral("Today 2 open"));
        list.state->setHideScheduledTasks(true);
        QCOMPARE(list.lines().value(0), QStringLiteral("Today 1 open"));

        // With every task of a category scheduled, the category is empty like one without tasks.
        const QString other = store.addTimeBlock("Other", list.state->selectedDate(), 600, 30).id;
        // With both tasks scheduled every category is empty, and with empty categories hidden
        // nothing is listed at all.
        QCOMPARE(list.lines(), QStringList());
        store.deleteTimeBlock(other);

        // Deleting the last block brings Planned back into Today.
        store.deleteTimeBlock(block);
        QCOMPARE(list.lines().value(0), QStringLiteral("Today 2 open"));
    }

    void aTaskScheduledOnAnotherDayStaysListed()
    {
        TaskListFixture list;
        list.setTasks({task("Later").today()});
        const QDateTime today = list.state->selectedDate();
        // The block is added on the next day while that day is selected, so Later is hidden and
        // the list is empty.
        test::waitFor(list.state->selectDate(today.addDays(1)));
        list.state->scheduleStore()->addTimeBlock("Later", today.addDays(1), 540, 30);
        QCOMPARE(list.lines(), QStringList{});

        test::waitFor(list.state->selectDate(today));
        // Back on today the block no longer applies; QTRY_COMPARE polls until the list has caught
        // up with the date change.
        QTRY_COMPARE(list.lines().value(0), QStringLiteral("Today 1 open"));
        test::waitFor(list.state->selectDate(today.addDays(1)));
        QTRY_COMPARE(list.lines(), QStringList{});
    }

    void everyTaskScheduledShowsNoEmptyState_data()
    {
        QTest::addColumn<bool>("hideEmptyCategories");
        QTest::addColumn<QStringList>("lines");
        // With empty categories hidden the only task's category disappears; shown, all five
        // categories appear with zero counts.
        QTest::newRow("empty categories hidden") << true << QStringList{};
        QTest::newRow("empty categories shown")
            << false << QStringList{"Inbox 0 open", "Today 0 open", "Upcoming 0 closed", "Anytime 0 closed", "Someday 0 closed"};
    }

    void everyTaskScheduledShowsNoEmptyState()
    {
        QFETCH(bool, hideEmptyCategories);
        QFETCH(QStringList, lines);
        TaskListFixture list;
        list.state->setHideEmptyCategories(hideEmptyCategories);
        list.setTasks({task("Only").today()});
        list.state->scheduleStore()->addTimeBlock("Only", list.state->selectedDate(), 540, 30);
        // Even with every task hidden as scheduled, the view stays on the tasks page rather than
        // the empty page.
        QCOMPARE(list.view->content(), Content::tasks);
        QCOMPARE(list.lines(), lines);
    }

    void emptyCategoriesComeAndGoWithTheSetting()
    {
        TaskListFixture list;
        list.setTasks({task("Soon").startingIn(3)});
        // A task starting in three days lands only in Upcoming, which starts closed.
        QCOMPARE(list.lines(), QStringList{"Upcoming 1 closed"});
        list.state->setHideEmptyCategories(false);
        // Showing empty categories adds the other four with zero counts; Inbox and Today start
        // open, the rest closed.
        QCOMPARE(list.lines(), (QStringList{"Inbox 0 open", "Today 0 open", "Upcoming 1 closed", "Anytime 0 closed",
                                            "Someday 0 closed"}));
        list.state->setHideEmptyCategories(true);
        QCOMPARE(list.lines(), QStringList{"Upcoming 1 closed"});
    }

    void aNewDayRegroupsTheTasks()
    {
        // The clock starts half an hour before midnight, so advancing it by 3600 seconds moves it
        // to half past midnight of the next day.
        platform::ScopedClock clock(QDateTime(QDate(2026, 3, 10), QTime(23, 30)));
        TaskListFixture list;
        list.setTasks({task("Tomorrow").startingIn(1), task("Due").today().dueIn(1)});
        auto dueLabel = [&list] {
            return list.sections().items().at(list.find(Kind::task, TaskCategory::today, "Due")).deadlineLabel;
        };
        // Due tomorrow, so before the day changes its label is something other than Today.
        QVERIFY(dueLabel() && *dueLabel() != QStringLiteral("Today"));
        QCOMPARE(list.lines().value(0), QStringLiteral("Today 1 open"));

        clock.advance(3600);
        // The day change is emitted by hand; the regrouping must follow it, not the clock alone.
        emit platform::DayChangeNotifier::instance()->dayChanged();
        // Tomorrow's task now starts today and joins Today, which goes from 1 to 2, and Due's
        // label becomes Today.
        QCOMPARE(list.lines().value(0), QStringLiteral("Today 2 open"));
        QCOMPARE(dueLabel().value_or(QString()), QStringLiteral("Today"));
    }

    // After a change, the categories whose tasks stayed the same keep their sections as they
    // were; what the list shows is what a list made afresh of the new tasks shows, with the
    // user's open and closed areas and projects, the tasks hidden as scheduled and the labels of
    // the day.
    void aChangedListShowsWhatAFreshListShows_data()
    {
        QTest::addColumn<QString>("change");
        // inboxKept says whether the Inbox section should survive the change with the same task
        // items: only changes outside Inbox keep it.
        QTest::addColumn<bool>("inboxKept");
        QTest::newRow("a title in Today") << "retitle" << true;
        QTest::newRow("a task from Inbox to Someday") << "move" << false;
        QTest::newRow("a task added to Upcoming") << "add" << true;
        QTest::newRow("an Inbox task gone") << "remove" << false;
        QTest::newRow("nothing") << "none" << true;
        QTest::newRow("a new day") << "day" << false;
    }

    void aChangedListShowsWhatAFreshListShows()
    {
        QFETCH(QString, change);
        QFETCH(bool, inboxKept);
        platform::ScopedClock clock(QDateTime(QDate(2026, 3, 10), QTime(23, 30)));
        QList<sources::TaskItem> before{
            task("In1").inbox().inArea("Home"),
            task("In2").inbox().inArea("Work").inProject("P1", "Launch"),
            task("In3").inbox().inArea("Work").inProject("P2", "Budget"),
            task("To1").today().inArea("Work").dueIn(1),
            task("To2").today().inProject("P1", "Launch"),
            task("Planned").today(),
            task("Up1").startingIn(3).dueIn(5),
            task("Some1").someday().inArea("Home"),
        };
        // Planned on the first day only.
        const QDateTime plannedDay(QDate(2026, 3, 10), QTime(9, 0));
        TaskListFixture list;
        // Planned gets a block on the first day only, so it is hidden until the day changes.
        list.state->scheduleStore()->addTimeBlock("Planned", plannedDay, 540, 30);
        setGroupedAhead(list, before);
        // The user closes an area of Inbox and opens Upcoming and Someday with their areas.
        list.click(list.find(Kind::areaHeader, TaskCategory::inbox, "Work"));
        for (TaskCategory category : {TaskCategory::upcoming, TaskCategory::someday})
            list.click(list.find(Kind::categoryHeader, category));
        list.click(list.find(Kind::areaHeader, TaskCategory::someday, "Home"));
        // Rows are read only after the expand and collapse animations have settled.
        QTRY_VERIFY(!list.sections().isAnimating());
        const sources::TaskItem* inboxRow = rowTask(list, TaskCategory::inbox, "In1");
        QVERIFY(inboxRow);

        QList<sources::TaskItem> after = before;
        // after[3] is To1 in Today; after[0] is In1, moved from Inbox to Someday; removeAt(2)
        // drops In3 from Inbox.
        if (change == "retitle")
            after[3].title = "To1 renamed";
        else if (change == "move")
            after[0] = task("In1").someday().inArea("Home");
        else if (change == "add")
            after.append(task("Up2").startingIn(2));
        else if (change == "remove")
            after.removeAt(2);
        else if (change == "day") {
            // The next day is selected and its blocks loaded: Planned is listed again.
            clock.advance(3600);
            // A day change moves the selected date to the next day, whose schedule has no blocks,
            // so Planned is listed again.
            emit platform::DayChangeNotifier::instance()->dayChanged();
            QTRY_COMPARE(list.state->selectedDate().date(), QDate(2026, 3, 11));
            QTRY_VERIFY(list.state->scheduledTaskIDs().isEmpty());
        }
        // The same grouping path as before the change, so the list updates in place rather than
        // being built anew.
        setGroupedAhead(list, after);
        const QStringList shown = linesWithLabels(list);

        TaskListFixture fresh;
        // The fresh list gets Planned's block unless the day changed, matching what the changed
        // list should hide.
        if (change != "day")
            fresh.state->scheduleStore()->addTimeBlock("Planned", plannedDay, 540, 30);
        // The fresh list copies the changed list's open and closed state, so only the handling of
        // the change can make them differ.
        fresh.state->setCategoryExpansion(list.state->categoryExpansion());
        fresh.setTasks(after);
        QCOMPARE(shown.join('\n'), linesWithLabels(fresh).join('\n'));
        // Planned appears only once the day has moved past its block.
        QCOMPARE(shown.join(' ').contains("Planned"), change == "day");
        // A kept section's rows are the very tasks it showed before.
        QCOMPARE(rowTask(list, TaskCategory::inbox, "In1") == inboxRow, inboxKept);
    }

    void aNewTaskSourceIsFollowed()
    {
        TaskListFixture list;
        list.setTasks({task("Old").today()});
        auto next = std::make_shared<test::FakeTaskProvider>();
        next->setTasks({task("New").inbox()});
        // Swapping the provider relists from the new source immediately.
        list.state->setTaskProvider(next);
        QCOMPARE(list.lines(), (QStringList{"Inbox 1 open", "area UNASSIGNED open", "row New"}));
        // The old source no longer reaches the list.
        list.setTasks({});
        QCOMPARE(list.view->content(), Content::tasks);
        next->setTasks({});
        // Clearing the new source empties the list and shows the empty page.
        QCOMPARE(list.view->content(), Content::empty);
    }
};

// The moc include is needed because the Q_OBJECT test class is declared in this file.
QTEST_MAIN(TestTaskListView)
#include "tst_tasklistview.moc"
