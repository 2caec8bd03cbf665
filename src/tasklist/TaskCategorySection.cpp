/*
 * Holds one category of the task list and turns it into list lines. Expansion lives in the
 * application state as one entry per category. Each toggle reads the entry, changes it and writes
 * the whole map back through writeEntry. appendItems combines that entry with the lazily built
 * groups to emit the header, area, project and task lines and a closing line. keptItems and
 * keepItems let the list reuse those lines while its input number stays the same.
 */
#include "tasklist/TaskCategorySection.h"

#include "state/AppState.h"
#include "style/Theme.h"

#include <QCoreApplication>

namespace hourlet::tasklist {

using sources::TaskCategory;
using Kind = TaskListItem::Kind;

TaskCategorySection::TaskCategorySection(state::AppState* appState, TaskCategory category,
                                         QList<sources::TaskItem> tasks)
    : TaskCategorySection(appState, category, tasks, tasks)
{
}

TaskCategorySection::TaskCategorySection(state::AppState* appState, TaskCategory category,
                                         QList<sources::TaskItem> tasks, QList<sources::TaskItem> groupedTasks)
    : m_appState(appState), m_category(category), m_tasks(std::move(tasks)), m_groupedTasks(std::move(groupedTasks))
{
}

const QList<TaskListItem>* TaskCategorySection::keptItems(quint64 inputs) const
{
    // Zero never matches, so a section that has kept nothing returns null instead of an empty
    // list.
    return inputs != 0 && inputs == m_keptInputs ? &m_keptItems : nullptr;
}

void TaskCategorySection::keepItems(quint64 inputs, QList<TaskListItem> items)
{
    // There is only one slot: keeping lines under new inputs replaces the earlier ones.
    m_keptInputs = inputs;
    m_keptItems = std::move(items);
}

CategoryPresentation TaskCategorySection::presentation(TaskCategory category)
{
    switch (category) {
    case TaskCategory::inbox:
        return {QStringLiteral("tray.fill"), QCoreApplication::translate("TaskCategorySection", "Inbox"),
                style::Theme::inboxColor()};
    case TaskCategory::today:
        return {QStringLiteral("star.fill"), QCoreApplication::translate("TaskCategorySection", "Today"),
                style::Theme::todayColor()};
    case TaskCategory::upcoming:
        return {QStringLiteral("calendar"), QCoreApplication::translate("TaskCategorySection", "Upcoming"),
                style::Theme::upcomingColor()};
    case TaskCategory::anytime:
        return {QStringLiteral("circle.circle.fill"), QCoreApplication::translate("TaskCategorySection", "Anytime"),
                style::Theme::anytimeColor()};
    case TaskCategory::someday:
        return {QStringLiteral("archivebox.fill"), QCoreApplication::translate("TaskCategorySection", "Someday"),
                style::Theme::somedayColor()};
    }
    // This is reached only for a value outside the enumerators, and it gives empty strings and an
    // invalid colour.
    return {};
}

state::CategoryExpansionState TaskCategorySection::expansionState() const
{
    // A category without an entry yields a default-constructed one.
    return m_appState->categoryExpansion().value(m_category);
}

void TaskCategorySection::writeEntry(const state::CategoryExpansionState& entry)
{
    // The map is copied, changed and handed back whole, and the entries of other categories pass
    // through unchanged.
    state::CategoryExpansionMap map = m_appState->categoryExpansion();
    map.insert(m_category, entry);
    m_appState->setCategoryExpansion(std::move(map));
}

void TaskCategorySection::toggleExpanded()
{
    state::CategoryExpansionState entry = expansionState();
    entry.isExpanded = !entry.isExpanded;
    writeEntry(entry);
}

void TaskCategorySection::toggleArea(const QString& areaKey, bool wasExpanded)
{
    state::CategoryExpansionState entry = expansionState();
    // The direction follows the caller's wasExpanded, not the stored set. Removing an absent key
    // or inserting a present one leaves the set as it was.
    if (wasExpanded)
        entry.expandedAreas.remove(areaKey);
    else
        entry.expandedAreas.insert(areaKey);
    writeEntry(entry);
}

void TaskCategorySection::toggleProject(const QString& projectKey, bool wasExpanded)
{
    state::CategoryExpansionState entry = expansionState();
    if (wasExpanded)
        entry.expandedProjects.remove(projectKey);
    else
        entry.expandedProjects.insert(projectKey);
    writeEntry(entry);
}

void TaskCategorySection::applyExpansionDefaults()
{
    const auto map = m_appState->categoryExpansion();
    const auto existing = map.constFind(m_category);
    // Once didSetDefaults is stored, the function returns without writing, so later changes to the
    // entry are never overwritten.
    if (existing != map.constEnd() && existing->didSetDefaults)
        return;
    // An existing entry without the flag keeps its contents, and the defaults below only add to
    // it.
    state::CategoryExpansionState entry = existing != map.constEnd() ? *existing : state::CategoryExpansionState{};
    entry.didSetDefaults = true;
    if (m_category == TaskCategory::inbox || m_category == TaskCategory::today) {
        entry.isExpanded = true;
        // For Inbox and Today this builds the groups now. Every area key and project identifier
        // present at this moment is opened, and ones that appear later start closed.
        for (const AreaGroup& area : groups()) {
            entry.expandedAreas.insert(area.key());
            for (const ProjectGroup& project : area.projects)
                entry.expandedProjects.insert(project.id);
        }
    }
    writeEntry(entry);
}

const QList<AreaGroup>& TaskCategorySection::groups()
{
    // The groups are built on the first call and reused afterwards, which holds because m_tasks
    // never changes.
    if (!m_groups)
        m_groups = groupTasks(m_tasks);
    return *m_groups;
}

void TaskCategorySection::appendItems(QList<TaskListItem>& items, bool hideEmptyProjects)
{
    const state::CategoryExpansionState entry = expansionState();

    TaskListItem header;
    header.kind = Kind::categoryHeader;
    header.category = m_category;
    header.text = presentation(m_category).title;
    // The count is taken from m_tasks, not from the grouped list.
    header.count = m_tasks.size();
    header.expanded = entry.isExpanded;
    items.append(header);

    if (entry.isExpanded) {
        for (const AreaGroup& area : groups()) {
            QList<const ProjectGroup*> shown;
            for (const ProjectGroup& project : area.projects) {
                if (!hideEmptyProjects || !project.tasks.isEmpty())
                    shown.append(&project);
            }
            // With hiding on, an area whose projects were all left out is skipped, its header
            // included.
            if (hideEmptyProjects && shown.isEmpty())
                continue;

            TaskListItem areaHeader;
            areaHeader.kind = Kind::areaHeader;
            areaHeader.category = m_category;
            areaHeader.key = area.key();
            // The area title is upper-cased as drawn, and the no-area group shows the translated
            // "Unassigned".
            areaHeader.text = area.areaName.value_or(QCoreApplication::translate("TaskCategorySection", "Unassigned")).toUpper();
            areaHeader.expanded = entry.expandedAreas.contains(areaHeader.key);
            items.append(areaHeader);
            if (!areaHeader.expanded)
                continue;

            for (const ProjectGroup* project : shown) {
                // A project without a name, such as the no-project group, gets no header, and its
                // rows show whenever the area is open.
                bool rowsShown = true;
                if (project->projectName) {
                    TaskListItem projectHeader;
                    projectHeader.kind = Kind::projectHeader;
                    projectHeader.category = m_category;
                    projectHeader.key = project->id;
                    projectHeader.text = *project->projectName;
                    projectHeader.expanded = entry.expandedProjects.contains(project->id);
                    items.append(projectHeader);
                    rowsShown = projectHeader.expanded;
                }
                if (!rowsShown)
                    continue;
                for (const sources::TaskItem* task : project->tasks) {
                    TaskListItem row;
                    row.kind = Kind::task;
                    row.category = m_category;
                    // The row points at an element of m_tasks, so the lines depend on this section
                    // staying alive.
                    row.task = task;
                    items.append(std::move(row));
                }
            }
        }
    }

    TaskListItem end;
    end.kind = Kind::sectionEnd;
    end.category = m_category;
    // The closing line is appended whether or not the section is open.
    items.append(end);
}

} // namespace hourlet::tasklist
