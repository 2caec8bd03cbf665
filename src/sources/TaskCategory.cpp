#include "sources/TaskCategory.h"

#include "platform/DateFormatting.h"

#include <algorithm>

namespace hourlet::sources {

namespace {

QDateTime startOfDay(const QDateTime& moment)
{
    return moment.toLocalTime().date().startOfDay();
}

bool isDated(const TaskItem& task)
{
    return task.startDate || task.deadline;
}

bool titleSortsBefore(const TaskItem& a, const TaskItem& b)
{
    return platform::localizedCaseInsensitiveCompare(a.title, b.title) < 0;
}

// An absent deadline sorts after every real one.
QDateTime deadlineOrFarFuture(const TaskItem& task)
{
    static const QDateTime farFuture(QDate(4001, 1, 1), QTime(0, 0), Qt::UTC);
    return task.deadline ? *task.deadline : farFuture;
}

} // namespace

std::optional<TaskCategory> TaskCategory::fromRawValue(qint64 rawValue)
{
    if (rawValue < inbox || rawValue > someday)
        return std::nullopt;
    return TaskCategory(Value(rawValue));
}

QList<TaskCategory> TaskCategory::allCases()
{
    return {inbox, today, upcoming, anytime, someday};
}

TaskCategory TaskCategory::category(const TaskItem& task, const QDateTime& now)
{
    if (task.startValue == 0)
        return inbox;
    const QDateTime today0 = startOfDay(now);
    if (task.startDate)
        return startOfDay(*task.startDate) > today0 ? upcoming : today;
    if (task.deadline && startOfDay(*task.deadline) <= today0)
        return today;
    return task.startValue == 2 ? someday : anytime;
}

bool TaskCategory::sortsBefore(const TaskItem& a, const TaskItem& b)
{
    const bool aDated = isDated(a);
    const bool bDated = isDated(b);
    if (aDated != bDated)
        return aDated;
    if (!aDated)
        return titleSortsBefore(a, b);
    const QDateTime aKey = a.startDate ? *a.startDate : *a.deadline;
    const QDateTime bKey = b.startDate ? *b.startDate : *b.deadline;
    if (aKey != bKey)
        return aKey < bKey;
    const QDateTime aDeadline = deadlineOrFarFuture(a);
    const QDateTime bDeadline = deadlineOrFarFuture(b);
    if (aDeadline != bDeadline)
        return aDeadline < bDeadline;
    return titleSortsBefore(a, b);
}

QList<QPair<TaskCategory, QList<TaskItem>>> TaskCategory::group(const QList<TaskItem>& tasks, const QDateTime& now)
{
    QList<TaskItem> lists[5];
    for (const TaskItem& task : tasks)
        lists[category(task, now)].append(task);
    if (!lists[today].isEmpty())
        lists[anytime] = lists[today] + lists[anytime];

    QList<QPair<TaskCategory, QList<TaskItem>>> result;
    for (TaskCategory c : allCases()) {
        QList<TaskItem>& list = lists[c];
        if (list.isEmpty())
            continue;
        std::stable_sort(list.begin(), list.end(), &TaskCategory::sortsBefore);
        result.append({c, list});
    }
    return result;
}

} // namespace hourlet::sources
