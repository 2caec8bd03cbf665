#include "TaskListFixture.h"
#include "TestSupport.h"

#include "platform/Clock.h"
#include "platform/DayChangeNotifier.h"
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
    QStringList texts;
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

QPushButton* visibleButton(QWidget* status)
{
    for (QPushButton* button : status->findChildren<QPushButton*>()) {
        if (button->isVisible())
            return button;
    }
    return nullptr;
}

} // namespace

Q_DECLARE_METATYPE(Content)

class TestTaskListView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { AppStateSandbox::enter(); }
    void init() { AppStateSandbox::reset(); }

    void showsOneOfFourThings_data()
    {
        QTest::addColumn<bool>("loading");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("hasTasks");
        QTest::addColumn<Content>("content");
        QTest::addColumn<QStringList>("texts");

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
        list.provider->setError(std::make_shared<Error>("earlier failure"));
        list.provider->setError({});

        list.setTasks(hasTasks ? QList<sources::TaskItem>{task("T1").today()} : QList<sources::TaskItem>{});
        if (!error.isEmpty())
            list.provider->setError(std::make_shared<Error>(error));
        if (loading)
            list.provider->setIsLoading(true);

        QCOMPARE(list.view->content(), content);
        const bool showsSections = content == Content::tasks;
        QCOMPARE(list.view->sectionsView()->isVisible(), showsSections);
        QCOMPARE(list.view->statusView()->isVisible(), !showsSections);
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
        tasklist::TaskListView view(state.get());
        view.resize(360, 600);
        view.show();
        QCOMPARE(view.content(), Content::starting);
        QVERIFY(!view.sectionsView()->isVisible());
        QCOMPARE(visibleTexts(view.statusView()), QStringList());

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
        QCOMPARE(list.view->content(), Content::loading);

        const QList<sources::TaskItem> arriving{task("Paint").today().inArea("Home"), task("Sand").today()};
        list.provider->setArrivingTasks(arriving);
        QCOMPARE(list.view->content(), Content::tasks);
        QVERIFY(list.view->sectionsView()->isVisible());
        const QStringList lines{"Today 2 open", "area UNASSIGNED open", "row Sand", "area HOME open", "row Paint",
                                "Anytime 2 closed"};
        QCOMPARE(list.lines(), lines);

        if (readFails) {
            list.provider->setArrivingTasks({});
            list.provider->setError(std::make_shared<Error>("The Things 3 database could not be read."));
            list.provider->setIsLoading(false);
            QCOMPARE(list.view->content(), Content::error);
            return;
        }
        QList<sources::TaskItem> published = arriving;
        published[0].tags = QStringList{"home"};
        list.provider->setTasks(published);
        QCOMPARE(list.lines(), lines);
        list.provider->setArrivingTasks({});
        list.provider->setError({});
        list.provider->setIsLoading(false);
        QCOMPARE(list.view->content(), Content::tasks);
        QCOMPARE(list.lines(), lines);
    }

    void bothButtonsAskForTheFolderAgain_data()
    {
        QTest::addColumn<bool>("broken");
        QTest::addColumn<Content>("content");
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
            QFile notADatabase(QDir(folder).filePath("main.sqlite"));
            QVERIFY(notADatabase.open(QIODevice::WriteOnly));
            notADatabase.write("this is not a database");
            chooser.answer = folder;
        } else {
            chooser.answer = AppStateSandbox::makeThingsFolder("empty", {});
        }
        // The state's own Things 3 source, which is what the buttons reconnect.
        auto state = test::makeAppState(chooser);
        tasklist::TaskListView view(state.get());
        view.resize(360, 600);
        view.show();
        // A start without a saved folder, then the folder chosen.
        test::waitFor(state->initialize());
        test::waitFor(state->connectDatabase());
        QCOMPARE(chooser.calls, 1);
        QTRY_COMPARE(view.content(), content);

        chooser.answer.reset();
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
        QCOMPARE(list.lines(), (QStringList{"Today 2 open", "area UNASSIGNED open", "row Other", "row Planned",
                                            "Anytime 2 closed"}));

        // The schedule opened again on a day without blocks hides what was hidden before, nothing:
        // the lines are not made again (the start-up opens it after the tasks are listed).
        const quint64 generation = list.sections().lineGeneration();
        test::waitFor(list.state->loadSchedule());
        QCOMPARE(list.lines().value(0), QStringLiteral("Today 2 open"));
        QCOMPARE(list.sections().lineGeneration(), generation);

        auto& store = *list.state->scheduleStore();

        const QString block = store.addTimeBlock("Planned", list.state->selectedDate(), 540, 30).id;
        // Gone from Today and from Anytime, where Today's tasks are listed too.
        QCOMPARE(list.lines(), (QStringList{"Today 1 open", "area UNASSIGNED open", "row Other", "Anytime 1 closed"}));

        list.state->setHideScheduledTasks(false);
        QCOMPARE(list.lines().value(0), QStringLiteral("Today 2 open"));
        list.state->setHideScheduledTasks(true);
        QCOMPARE(list.lines().value(0), QStringLiteral("Today 1 open"));

        // With every task of a category scheduled, the category is empty like one without tasks.
        const QString other = store.addTimeBlock("Other", list.state->selectedDate(), 600, 30).id;
        QCOMPARE(list.lines(), QStringList());
        store.deleteTimeBlock(other);

        store.deleteTimeBlock(block);
        QCOMPARE(list.lines().value(0), QStringLiteral("Today 2 open"));
    }

    void aTaskScheduledOnAnotherDayStaysListed()
    {
        TaskListFixture list;
        list.setTasks({task("Later").today()});
        const QDateTime today = list.state->selectedDate();
        test::waitFor(list.state->selectDate(today.addDays(1)));
        list.state->scheduleStore()->addTimeBlock("Later", today.addDays(1), 540, 30);
        QCOMPARE(list.lines(), QStringList{});

        test::waitFor(list.state->selectDate(today));
        QTRY_COMPARE(list.lines().value(0), QStringLiteral("Today 1 open"));
        test::waitFor(list.state->selectDate(today.addDays(1)));
        QTRY_COMPARE(list.lines(), QStringList{});
    }

    void everyTaskScheduledShowsNoEmptyState_data()
    {
        QTest::addColumn<bool>("hideEmptyCategories");
        QTest::addColumn<QStringList>("lines");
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
        QCOMPARE(list.view->content(), Content::tasks);
        QCOMPARE(list.lines(), lines);
    }

    void emptyCategoriesComeAndGoWithTheSetting()
    {
        TaskListFixture list;
        list.setTasks({task("Soon").startingIn(3)});
        QCOMPARE(list.lines(), QStringList{"Upcoming 1 closed"});
        list.state->setHideEmptyCategories(false);
        QCOMPARE(list.lines(), (QStringList{"Inbox 0 open", "Today 0 open", "Upcoming 1 closed", "Anytime 0 closed",
                                            "Someday 0 closed"}));
        list.state->setHideEmptyCategories(true);
        QCOMPARE(list.lines(), QStringList{"Upcoming 1 closed"});
    }

    void aNewDayRegroupsTheTasks()
    {
        platform::ScopedClock clock(QDateTime(QDate(2026, 3, 10), QTime(23, 30)));
        TaskListFixture list;
        list.setTasks({task("Tomorrow").startingIn(1), task("Due").today().dueIn(1)});
        auto dueLabel = [&list] {
            return list.sections().items().at(list.find(Kind::task, TaskCategory::today, "Due")).deadlineLabel;
        };
        QVERIFY(dueLabel() && *dueLabel() != QStringLiteral("Today"));
        QCOMPARE(list.lines().value(0), QStringLiteral("Today 1 open"));

        clock.advance(3600);
        emit platform::DayChangeNotifier::instance()->dayChanged();
        QCOMPARE(list.lines().value(0), QStringLiteral("Today 2 open"));
        QCOMPARE(dueLabel().value_or(QString()), QStringLiteral("Today"));
    }

    void aNewTaskSourceIsFollowed()
    {
        TaskListFixture list;
        list.setTasks({task("Old").today()});
        auto next = std::make_shared<test::FakeTaskProvider>();
        next->setTasks({task("New").inbox()});
        list.state->setTaskProvider(next);
        QCOMPARE(list.lines(), (QStringList{"Inbox 1 open", "area UNASSIGNED open", "row New"}));
        // The old source no longer reaches the list.
        list.setTasks({});
        QCOMPARE(list.view->content(), Content::tasks);
        next->setTasks({});
        QCOMPARE(list.view->content(), Content::empty);
    }
};

QTEST_MAIN(TestTaskListView)
#include "tst_tasklistview.moc"
