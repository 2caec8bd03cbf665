#include "sources/Things3TaskRecord.h"

#include "sources/Things3Database.h"

namespace hourlet::sources {

namespace {

std::optional<QDateTime> decodeOptionalDay(const std::optional<qint64>& packed,
                                           QHash<qint64, std::optional<QDateTime>>& decodedDays)
{
    if (!packed)
        return std::nullopt;
    auto known = decodedDays.constFind(*packed);
    if (known == decodedDays.constEnd())
        known = decodedDays.insert(*packed, Things3Database::decodeThingsDate(*packed));
    return *known;
}

} // namespace

Things3TaskRecord Things3TaskRecord::fromRow(const platform::db::Row& row)
{
    return {
        row.text("uuid"),
        row.optionalText("title"),
        row.optionalText("notes"),
        row.optionalInt64("type"),
        row.optionalInt64("status"),
        row.optionalInt64("start"),
        row.optionalInt64("startDate"),
        row.optionalInt64("deadline"),
        row.optionalInt64("trashed"),
        row.optionalInt64("todayIndex"),
        row.optionalText("project"),
        row.optionalText("area"),
        row.optionalText("heading"),
        row.optionalInt64("checklistItemsCount"),
        row.optionalInt64("openChecklistItemsCount"),
        row.optionalReal("creationDate"),
        row.optionalReal("userModificationDate"),
        row.optionalReal("stopDate"),
        row.optionalInt64("index"),
        row.optionalText("projectTitle"),
        row.optionalText("areaTitle"),
        row.optionalText("headingTitle"),
    };
}

TaskItem Things3TaskRecord::toTaskItem(const QStringList& tags) const
{
    QHash<qint64, std::optional<QDateTime>> decodedDays;
    return toTaskItem(tags, decodedDays);
}

TaskItem Things3TaskRecord::toTaskItem(const QStringList& tags, QHash<qint64, std::optional<QDateTime>>& decodedDays) const
{
    TaskItem task;
    task.id = uuid;
    task.title = title.value_or(QString());
    task.notes = notes;
    task.projectName = projectTitle;
    task.projectUUID = project;
    task.areaName = areaTitle;
    task.headingName = headingTitle;
    task.tags = tags;
    task.startDate = decodeOptionalDay(startDate, decodedDays);
    task.deadline = decodeOptionalDay(deadline, decodedDays);
    // A moment, kept in UTC: it compares by the instant it names, and needs no time zone lookup.
    if (creationDate)
        task.creationDate = QDateTime::fromMSecsSinceEpoch(qint64(*creationDate * 1000.0), Qt::UTC);
    task.todayIndex = todayIndex.value_or(0);
    task.startValue = start.value_or(1);
    task.checklistTotal = checklistItemsCount.value_or(0);
    task.checklistOpen = openChecklistItemsCount.value_or(0);
    return task;
}

std::optional<ProjectInfo> Things3TaskRecord::toProjectInfo() const
{
    if (!title)
        return std::nullopt;
    return ProjectInfo{uuid, *title, areaTitle};
}

} // namespace hourlet::sources
