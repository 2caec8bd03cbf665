/*
 * Turns rows of the tasks and projects queries into Things3TaskRecord values, and those records
 * into TaskItem or ProjectInfo. fromRow builds a Reader for a single row. A caller reading many
 * rows keeps one Reader, so that column positions are looked up once, in its constructor, and
 * repeated texts pass through its one interner. Packed day columns are decoded by
 * Things3Database::decodeThingsDate.
 */
#include "sources/Things3TaskRecord.h"

#include "sources/Things3Database.h"

namespace hourlet::sources {

namespace {

// An absent day stays absent; a present one is handed to decodeThingsDate.
std::optional<QDateTime> decodeOptionalDay(const std::optional<qint64>& packed)
{
    return packed ? Things3Database::decodeThingsDate(*packed) : std::nullopt;
}

} // namespace

Things3TaskRecord Things3TaskRecord::fromRow(const platform::db::Row& row)
{
    // A Reader made for one row resolves every column and starts a fresh interner, so this path
    // costs more per row than reusing one Reader.
    Reader reader(row);
    return reader.read();
}

// Positions are resolved once here by name, and read() uses them for every row. The row is held by
// reference, so it must outlive the Reader.
Things3TaskRecord::Reader::Reader(const platform::db::Row& row)
    : m_row(row),
      m_uuid(row.position("uuid")),
      m_title(row.position("title")),
      m_notes(row.position("notes")),
      m_type(row.position("type")),
      m_status(row.position("status")),
      m_start(row.position("start")),
      m_startDate(row.position("startDate")),
      m_deadline(row.position("deadline")),
      m_trashed(row.position("trashed")),
      m_todayIndex(row.position("todayIndex")),
      m_project(row.position("project")),
      m_area(row.position("area")),
      m_heading(row.position("heading")),
      m_checklistItemsCount(row.position("checklistItemsCount")),
      m_openChecklistItemsCount(row.position("openChecklistItemsCount")),
      m_creationDate(row.position("creationDate")),
      m_userModificationDate(row.position("userModificationDate")),
      m_stopDate(row.position("stopDate")),
      m_index(row.position("index")),
      m_projectTitle(row.position("projectTitle")),
      m_areaTitle(row.position("areaTitle")),
      m_headingTitle(row.position("headingTitle"))
{
}

// The record is built by position, so these values must follow the struct's field order. A new
// field needs its value in the same place here.
Things3TaskRecord Things3TaskRecord::Reader::read()
{
    const platform::db::Row& row = m_row;
    return {
        row.textAt(m_uuid, "uuid"),
        row.optionalTextAt(m_title),
        row.optionalTextAt(m_notes),
        row.optionalInt64At(m_type),
        row.optionalInt64At(m_status),
        row.optionalInt64At(m_start),
        row.optionalInt64At(m_startDate),
        row.optionalInt64At(m_deadline),
        row.optionalInt64At(m_trashed),
        row.optionalInt64At(m_todayIndex),
        row.optionalTextAt(m_project, m_shared),
        row.optionalTextAt(m_area, m_shared),
        row.optionalTextAt(m_heading, m_shared),
        row.optionalInt64At(m_checklistItemsCount),
        row.optionalInt64At(m_openChecklistItemsCount),
        row.optionalRealAt(m_creationDate),
        row.optionalRealAt(m_userModificationDate),
        row.optionalRealAt(m_stopDate),
        row.optionalInt64At(m_index),
        row.optionalTextAt(m_projectTitle, m_shared),
        row.optionalTextAt(m_areaTitle, m_shared),
        row.optionalTextAt(m_headingTitle, m_shared),
    };
}

TaskItem Things3TaskRecord::toTaskItem(const QStringList& tags) const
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
    task.startDate = decodeOptionalDay(startDate);
    task.deadline = decodeOptionalDay(deadline);
    // A moment, kept in UTC: it compares by the instant it names, and needs no time zone lookup.
    if (creationDate)
        task.creationDate = QDateTime::fromMSecsSinceEpoch(qint64(*creationDate * 1000.0), Qt::UTC);
    // A missing today index or checklist count falls back to 0, and a missing start value falls
    // back to 1.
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
