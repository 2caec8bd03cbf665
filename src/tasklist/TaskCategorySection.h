#pragma once

#include "state/CategoryExpansionState.h"
#include "sources/TaskCategory.h"
#include "tasklist/TaskAreaGroup.h"
#include "tasklist/TaskListItem.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace hourlet::state {
class AppState;
}

namespace hourlet::tasklist {

// How a category presents itself in its header.
struct CategoryPresentation {
    QString symbolName;
    QString title;
    QColor color;
};

// One category of the task list: its tasks, its expansion entry in the application state and
// the lines it shows. The areas and projects are grouped only while the section is open.
class TaskCategorySection {
public:
    TaskCategorySection(state::AppState* appState, sources::TaskCategory category, QList<sources::TaskItem> tasks);
    // `groupedTasks`: the category's tasks as grouped, before any were left out as scheduled.
    TaskCategorySection(state::AppState* appState, sources::TaskCategory category, QList<sources::TaskItem> tasks,
                        QList<sources::TaskItem> groupedTasks);

    static CategoryPresentation presentation(sources::TaskCategory category);

    sources::TaskCategory category() const { return m_category; }
    const QList<sources::TaskItem>& tasks() const { return m_tasks; }
    // The list the section was made of: a grouping that hands over this very list again (with
    // the same tasks left out) makes the same section.
    const QList<sources::TaskItem>& groupedTasks() const { return m_groupedTasks; }

    // The category's entry, or the empty default.
    state::CategoryExpansionState expansionState() const;
    void toggleExpanded();
    void toggleArea(const QString& areaKey, bool wasExpanded);
    void toggleProject(const QString& projectKey, bool wasExpanded);
    // Opens Inbox and Today with every area and project the first time they are seen; marks the
    // other categories as seen. Does nothing once applied for the category.
    void applyExpansionDefaults();

    // Appends the section's lines as the expansion entry and `hideEmptyProjects` say: the
    // header, the open areas, projects and rows, then the space that ends the section.
    void appendItems(QList<TaskListItem>& items, bool hideEmptyProjects);

    // The lines made last, as the list measured them, while `inputs` is the number the list gave
    // them: the list changes it whenever anything its lines are made of changes, other than the
    // tasks. Nothing once it differs.
    const QList<TaskListItem>* keptItems(quint64 inputs) const;
    void keepItems(quint64 inputs, QList<TaskListItem> items);

private:
    const QList<AreaGroup>& groups();
    void writeEntry(const state::CategoryExpansionState& entry);

    state::AppState* m_appState;
    sources::TaskCategory m_category;
    // Never changed: the groups point into it.
    const QList<sources::TaskItem> m_tasks;
    const QList<sources::TaskItem> m_groupedTasks;
    std::optional<QList<AreaGroup>> m_groups;
    quint64 m_keptInputs = 0;
    QList<TaskListItem> m_keptItems;
};

} // namespace hourlet::tasklist
