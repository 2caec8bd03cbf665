#pragma once

#include "sources/TaskItem.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QPair>

#include <memory>
#include <optional>

namespace hourlet::sources {

// The five categories of the task list, in display order. Converts to its Value, so it works
// in switch statements and compares with TaskCategory::today and the like.
class TaskCategory {
public:
    enum Value : qint64 { inbox = 0, today = 1, upcoming = 2, anytime = 3, someday = 4 };

    constexpr TaskCategory(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    // 0 to 4 give a category; any other number gives nothing.
    static std::optional<TaskCategory> fromRawValue(qint64 rawValue);
    constexpr qint64 rawValue() const { return m_value; }
    constexpr qint64 id() const { return m_value; }
    static QList<TaskCategory> allCases();

    // The category of one task on the local day of `now`.
    static TaskCategory category(const TaskItem& task, const QDateTime& now);
    using Groups = QList<QPair<TaskCategory, QList<TaskItem>>>;
    // The tasks by category in display order, each list sorted, empty categories left out.
    // Today's tasks are listed in anytime as well.
    static Groups group(const QList<TaskItem>& tasks, const QDateTime& now);
    // The order of tasks inside a category.
    static bool sortsBefore(const TaskItem& a, const TaskItem& b);
    // Groups the tasks ahead of time, on any thread, so that group() of the same list (the same
    // list object or a copy of it) on the same local day finds the grouping made. Hands back the
    // grouping made before, for the caller to let go of where that holds nothing up.
    static std::shared_ptr<const void> prepareGroups(const QList<TaskItem>& tasks, const QDateTime& now);

private:
    static Groups groupOn(const QList<TaskItem>& tasks, const QDate& day);

    Value m_value;
};

inline size_t qHash(TaskCategory category, size_t seed = 0)
{
    return ::qHash(category.rawValue(), seed);
}

} // namespace hourlet::sources
