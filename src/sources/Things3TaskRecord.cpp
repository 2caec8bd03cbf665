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

Things3TaskRecord::Reader::Reader(SQLite::Statement& statement) : m_statement(statement)
{
    const NamedColumns columns(statement);
    m_uuid = columns["uuid"];
    m_title = columns["title"];
    m_notes = columns["notes"];
    m_type = columns["type"];
    m_status = columns["status"];
    m_start = columns["start"];
    m_startDate = columns["startDate"];
    m_deadline = columns["deadline"];
    m_trashed = columns["trashed"];
    m_todayIndex = columns["todayIndex"];
    m_project = columns["project"];
    m_area = columns["area"];
    m_heading = columns["heading"];
    m_checklistItemsCount = columns["checklistItemsCount"];
    m_openChecklistItemsCount = columns["openChecklistItemsCount"];
    m_creationDate = columns["creationDate"];
    m_userModificationDate = columns["userModificationDate"];
    m_stopDate = columns["stopDate"];
    m_index = columns["index"];
    m_projectTitle = columns["projectTitle"];
    m_areaTitle = columns["areaTitle"];
    m_headingTitle = columns["headingTitle"];
}

Things3TaskRecord Things3TaskRecord::Reader::read() const
{
    return {
        m_uuid.requiredText(m_statement),
        m_title.text(m_statement),
        m_notes.text(m_statement),
        m_type.int64(m_statement),
        m_status.int64(m_statement),
        m_start.int64(m_statement),
        m_startDate.int64(m_statement),
        m_deadline.int64(m_statement),
        m_trashed.int64(m_statement),
        m_todayIndex.int64(m_statement),
        m_project.text(m_statement),
        m_area.text(m_statement),
        m_heading.text(m_statement),
        m_checklistItemsCount.int64(m_statement),
        m_openChecklistItemsCount.int64(m_statement),
        m_creationDate.real(m_statement),
        m_userModificationDate.real(m_statement),
        m_stopDate.real(m_statement),
        m_index.int64(m_statement),
        m_projectTitle.text(m_statement),
        m_areaTitle.text(m_statement),
        m_headingTitle.text(m_statement),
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
