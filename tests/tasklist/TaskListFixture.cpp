/*
 * Builds test tasks by chaining setters on a TaskBuilder, and wraps a shown task list so tests can
 * drive it like a user. task() seeds a TaskItem whose id and title match; each builder call
 * changes one field and returns the builder, which converts back to a TaskItem. TaskListFixture
 * attaches a fake task provider to an app state, waits for the state to initialize, then shows a
 * view. Tests feed tasks through setTasks, read the list back as text with lines(), locate headers
 * with find() and press them with click().
 */
#include "TaskListFixture.h"

#include "TestSupport.h"
#include "platform/Clock.h"

#include <QTest>

namespace hourlet::test {

using tasklist::TaskListItem;
using Kind = TaskListItem::Kind;

TaskBuilder task(const QString& id)
{
    TaskBuilder built;
    // The id doubles as the title until titled() replaces it; startValue starts at 1, which
    // inbox() and someday() overwrite with 0 and 2.
    built.item.id = id;
    built.item.title = id;
    built.item.startValue = 1;
    return built;
}

TaskBuilder& TaskBuilder::titled(const QString& title)
{
    item.title = title;
    return *this;
}

TaskBuilder& TaskBuilder::inArea(const QString& area)
{
    item.areaName = area;
    return *this;
}

TaskBuilder& TaskBuilder::inProject(const QString& uuid, std::optional<QString> name)
{
    item.projectUUID = uuid;
    item.projectName = std::move(name);
    return *this;
}

TaskBuilder& TaskBuilder::inbox()
{
    item.startValue = 0;
    return *this;
}

TaskBuilder& TaskBuilder::today()
{
    return startingIn(0);
}

TaskBuilder& TaskBuilder::someday()
{
    item.startValue = 2;
    return *this;
}

TaskBuilder& TaskBuilder::startingIn(int days)
{
    // Midnight in local time, the given number of days after today by the platform clock; today()
    // is startingIn(0), so it gives the start of the current day.
    item.startDate = platform::Clock::now().toLocalTime().date().addDays(days).startOfDay();
    return *this;
}

TaskBuilder& TaskBuilder::dueIn(int days)
{
    // Same local-midnight rule as startingIn, applied to the deadline instead: dueIn(0) is the
    // start of today.
    item.deadline = platform::Clock::now().toLocalTime().date().addDays(days).startOfDay();
    return *this;
}

// chooser is declared before state, so it already exists when makeAppState receives it.
TaskListFixture::TaskListFixture()
    : state(makeAppState(chooser)), provider(std::make_shared<FakeTaskProvider>())
{
    // The fake provider is attached before initialize() is awaited and before any view exists.
    state->setTaskProvider(provider);
    test::waitFor(state->initialize());
    view = std::make_unique<tasklist::TaskListView>(state.get());
    // A fixed 360 by 900 size keeps the same lines in view on every machine; waiting for exposure
    // lets click() and scrolling use real geometry.
    view->resize(360, 900);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
}

TaskListFixture::~TaskListFixture()
{
    // Drops the view before the other members, since it was given a raw pointer to the state.
    view.reset();
}

void TaskListFixture::setTasks(const QList<sources::TaskItem>& tasks)
{
    provider->setTasks(tasks);
}

QStringList TaskListFixture::lines() const
{
    QStringList out;
    for (const TaskListItem& item : sections().items()) {
        const QString state = item.expanded ? QStringLiteral("open") : QStringLiteral("closed");
        switch (item.kind) {
        // Category headers carry their task count; areas and projects show only open or closed,
        // and sectionEnd lines add nothing.
        case Kind::categoryHeader: out << QStringLiteral("%1 %2 %3").arg(item.text).arg(item.count).arg(state); break;
        case Kind::areaHeader: out << QStringLiteral("area %1 %2").arg(item.text, state); break;
        case Kind::projectHeader: out << QStringLiteral("project %1 %2").arg(item.text, state); break;
        case Kind::task: out << QStringLiteral("row %1").arg(item.task->title); break;
        case Kind::sectionEnd: break;
        }
    }
    return out;
}

int TaskListFixture::find(Kind kind, sources::TaskCategory category, const QString& key) const
{
    return sections().findItem(kind, category, key);
}

void TaskListFixture::click(int index) const
{
    // A negative index fails the test here, before any geometry is asked for.
    QVERIFY(index >= 0);
    // Lines inside an opening block are clipped until it has opened, as for a user.
    QTRY_VERIFY(!sections().isAnimating());
    const QRect rect = sections().itemRect(index);
    // Only a line at least partly inside the viewport is clicked, so a line scrolled out of view
    // fails the test instead of missing silently.
    QVERIFY(sections().viewport()->rect().intersects(rect));
    QTest::mouseClick(sections().viewport(), Qt::LeftButton, {}, rect.center());
}

state::CategoryExpansionState TaskListFixture::entry(sources::TaskCategory category) const
{
    return state->categoryExpansion().value(category);
}

} // namespace hourlet::test
