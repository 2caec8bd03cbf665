#pragma once

#include "AppStateSandbox.h"

#include "state/AppState.h"
#include "sources/TaskItem.h"
#include "tasklist/TaskListItem.h"
#include "tasklist/TaskListView.h"
#include "tasklist/TaskSectionsView.h"

#include <QStringList>

#include <memory>
#include <optional>

namespace hourlet::test {

// A task built field by field: `task("T1").inArea("Work").inProject("P1", "Launch")`.
struct TaskBuilder {
    sources::TaskItem item;

    TaskBuilder& titled(const QString& title);
    TaskBuilder& inArea(const QString& area);
    TaskBuilder& inProject(const QString& uuid, std::optional<QString> name);
    TaskBuilder& inbox();
    TaskBuilder& today();
    TaskBuilder& someday();
    // Starts this many days from today (upcoming when positive).
    TaskBuilder& startingIn(int days);
    TaskBuilder& dueIn(int days);
    operator sources::TaskItem() const { return item; }
};
TaskBuilder task(const QString& id);

// A shown task list over a state on the real schedule database with a task source the test sets.
class TaskListFixture {
public:
    TaskListFixture();
    ~TaskListFixture();

    void setTasks(const QList<sources::TaskItem>& tasks);

    tasklist::TaskSectionsView& sections() const { return *view->sectionsView(); }
    // The lines of the list, one word each: "Today 3 open", "area WORK closed",
    // "project Launch open", "row T1". Sections' end spaces are left out.
    QStringList lines() const;
    int find(tasklist::TaskListItem::Kind kind, sources::TaskCategory category, const QString& key = {}) const;
    // A real click in the middle of a line.
    void click(int index) const;
    state::CategoryExpansionState entry(sources::TaskCategory category) const;

    FakeFolderChooser chooser;
    std::unique_ptr<state::AppState> state;
    std::shared_ptr<FakeTaskProvider> provider;
    std::unique_ptr<tasklist::TaskListView> view;
};

} // namespace hourlet::test
