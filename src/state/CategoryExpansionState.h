#pragma once

#include "sources/TaskCategory.h"

#include <QHash>
#include <QMetaType>
#include <QSet>
#include <QString>

namespace hourlet::state {

// How one category of the task list is expanded. Kept for the running process only.
struct CategoryExpansionState {
    bool isExpanded = false;
    QSet<QString> expandedAreas;    // area keys
    QSet<QString> expandedProjects; // project identifiers
    bool didSetDefaults = false;

    friend bool operator==(const CategoryExpansionState&, const CategoryExpansionState&) = default;
};

// One entry per category that has been touched; a missing entry reads as the default state.
using CategoryExpansionMap = QHash<sources::TaskCategory, CategoryExpansionState>;

} // namespace hourlet::state

Q_DECLARE_METATYPE(hourlet::state::CategoryExpansionState)
