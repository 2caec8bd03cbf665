#pragma once

#include "sources/TaskCategory.h"
#include "sources/TaskItem.h"

#include <QString>

#include <optional>

namespace hourlet::tasklist {

// One line of the painted task list: a header, a task row or the space that ends a section.
// Task lines point into the groups of their section, which outlive the line.
struct TaskListItem {
    enum class Kind { categoryHeader, areaHeader, projectHeader, task, sectionEnd };

    Kind kind = Kind::sectionEnd;
    sources::TaskCategory category = sources::TaskCategory::inbox;
    QString key;          // the area key or project identifier of a header
    QString text;         // the title of a header, as drawn
    qsizetype count = 0;  // the task count of a category header
    bool expanded = false;
    const sources::TaskItem* task = nullptr;

    // Measured once per build; the width-dependent height is worked out from them.
    std::optional<QString> deadlineLabel;
    bool overdue = false;
    qreal titleAdvance = 0;
    bool titleAdvanceExact = false;
    qreal deadlineWidth = 0;
    bool titleHasBreak = false;
    int height = 0;

    // Nesting depth: a header owns the lines after it that are deeper.
    int depth() const
    {
        switch (kind) {
        case Kind::categoryHeader: return 0;
        case Kind::areaHeader: return 1;
        case Kind::projectHeader: return 2;
        case Kind::task: return 3;
        case Kind::sectionEnd: return 0;
        }
        return 0;
    }
    bool isHeader() const
    {
        return kind == Kind::categoryHeader || kind == Kind::areaHeader || kind == Kind::projectHeader;
    }
};

} // namespace hourlet::tasklist
