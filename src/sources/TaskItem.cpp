/*
 * Implements TaskItem's deadline helpers and the qHash overloads for TaskItem, ProjectInfo and
 * TagInfo. The overloads that take today work on a given local day; those without it read
 * platform::Clock::now and turn that into the local day first. Each hash folds the fields in one
 * fixed order, so changing that order changes every hash value.
 */
#include "sources/TaskItem.h"

#include "platform/Clock.h"
#include "platform/DateFormatting.h"

#include <QCoreApplication>

namespace hourlet::sources {

namespace {

// The local day of a moment; a local midnight (what the readers give) needs no conversion.
QDate localDate(const QDateTime& moment)
{
    return moment.timeSpec() == Qt::LocalTime ? moment.date() : moment.toLocalTime().date();
}

// Combines an optional value so that "absent" and every present value hash differently.
template<class T>
size_t hashOptional(const std::optional<T>& value, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, value.has_value());
    // An absent value feeds only false; a present one feeds true and then the value, so nothing
    // and a default-valued present value hash differently.
    return value ? combine(seed, *value) : seed;
}

} // namespace

bool TaskItem::isOverdue() const
{
    return isOverdue(localDate(platform::Clock::now()));
}

bool TaskItem::isOverdue(const QDate& today) const
{
    // Before the start of today exactly when its local day is before today.
    return deadline && localDate(*deadline) < today;
}

std::optional<QString> TaskItem::deadlineLabel() const
{
    return deadlineLabel(localDate(platform::Clock::now()));
}

std::optional<QString> TaskItem::deadlineLabel(const QDate& today) const
{
    if (!deadline)
        return std::nullopt;
    const QDate day = localDate(*deadline);
    // daysTo is negative for past deadlines, so every overdue deadline falls through to the
    // relative label.
    const qint64 days = today.daysTo(day);
    // An invalid date on either side is labelled "Today" rather than computing a distance.
    if (days == 0 || !today.isValid() || !day.isValid())
        return QCoreApplication::translate("TaskItem", "Today");
    // A deadline more than a week ahead shows month and day; for example, 10 days ahead gives a
    // date, while 7 days ahead or 3 days ago gives a relative label.
    if (days > 7)
        return platform::formatMonthDay(*deadline);
    return platform::formatRelativeDays(today, day);
}

size_t qHash(const TaskItem& task, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, task.id);
    seed = combine(seed, task.title);
    seed = hashOptional(task.notes, seed);
    seed = hashOptional(task.projectName, seed);
    seed = hashOptional(task.projectUUID, seed);
    seed = hashOptional(task.areaName, seed);
    seed = hashOptional(task.headingName, seed);
    seed = combine(seed, task.tags);
    seed = hashOptional(task.startDate, seed);
    seed = hashOptional(task.deadline, seed);
    seed = hashOptional(task.creationDate, seed);
    // Integer fields are combined directly, since they are always present.
    seed = combine(seed, task.todayIndex);
    seed = combine(seed, task.startValue);
    seed = combine(seed, task.checklistTotal);
    return combine(seed, task.checklistOpen);
}

size_t qHash(const ProjectInfo& project, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, project.id);
    seed = combine(seed, project.title);
    return hashOptional(project.areaName, seed);
}

size_t qHash(const TagInfo& tag, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, tag.id);
    seed = combine(seed, tag.title);
    return hashOptional(tag.shortcut, seed);
}

} // namespace hourlet::sources
