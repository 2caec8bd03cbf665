#pragma once

#include "sources/TaskItem.h"

#include <QList>
#include <QString>

#include <optional>

namespace hourlet::tasklist {

// The key of the group of tasks without an area, and of tasks whose area carries this very name.
inline const QString noAreaKey = QStringLiteral("__no_area__");
// The key of the group of tasks without a project.
inline const QString noProjectKey = QStringLiteral("__no_project__");

// The tasks of one project inside one area of a category.
struct ProjectGroup {
    QString id;                         // the project's identifier, or noProjectKey
    std::optional<QString> projectName; // none for noProjectKey and for projects whose tasks carry no name
    // In the order they came; they point into the list grouped, which outlives the groups.
    QList<const sources::TaskItem*> tasks;
};

// The projects of one area inside a category.
struct AreaGroup {
    std::optional<QString> areaName; // none for the tasks without an area
    QList<ProjectGroup> projects;

    QString key() const { return areaName.value_or(noAreaKey); }
};

// Groups a category's tasks by area, then by project, in one pass. The no-area group comes
// first, then areas by name (locale order, letter case ignored); inside an area the no-project
// group comes first, then projects by name. Names that compare equal keep their first-seen order.
// The groups point into `tasks` (no copies of tens of thousands of tasks): the list must stay
// alive and unchanged while they are used.
QList<AreaGroup> groupTasks(const QList<sources::TaskItem>& tasks);

} // namespace hourlet::tasklist
