#pragma once

#include "platform/db/Record.h"
#include "sources/TaskItem.h"

#include <QHash>

#include <optional>

namespace hourlet::sources {

// A row of the tasks query or of the projects query, by column name.
struct Things3TaskRecord {
    QString uuid;
    std::optional<QString> title;
    std::optional<QString> notes;
    std::optional<qint64> type;
    std::optional<qint64> status;
    std::optional<qint64> start;
    std::optional<qint64> startDate;       // packed day
    std::optional<qint64> deadline;        // packed day
    std::optional<qint64> trashed;
    std::optional<qint64> todayIndex;
    std::optional<QString> project;
    std::optional<QString> area;
    std::optional<QString> heading;
    std::optional<qint64> checklistItemsCount;
    std::optional<qint64> openChecklistItemsCount;
    std::optional<double> creationDate;    // seconds since 1970
    std::optional<double> userModificationDate;
    std::optional<double> stopDate;
    std::optional<qint64> index;
    std::optional<QString> projectTitle;
    std::optional<QString> areaTitle;
    std::optional<QString> headingTitle;

    // A record from the current row, by column name.
    static Things3TaskRecord fromRow(const platform::db::Row& row);

    // Reads the rows of one statement: finds the columns by name once rather than on every row,
    // and makes each text that many rows repeat (the identifiers and titles of projects, areas
    // and headings) once per read, for all of them to share.
    class Reader {
    public:
        explicit Reader(const platform::db::Row& row);
        // A record from the current row.
        Things3TaskRecord read();

    private:
        const platform::db::Row& m_row;
        platform::db::TextInterner m_shared;
        int m_uuid, m_title, m_notes, m_type, m_status, m_start, m_startDate, m_deadline, m_trashed, m_todayIndex,
            m_project, m_area, m_heading, m_checklistItemsCount, m_openChecklistItemsCount, m_creationDate,
            m_userModificationDate, m_stopDate, m_index, m_projectTitle, m_areaTitle, m_headingTitle;
    };

    TaskItem toTaskItem(const QStringList& tags) const;
    // Nothing for a project without a title.
    std::optional<ProjectInfo> toProjectInfo() const;
};

} // namespace hourlet::sources

// Texts, numbers and optionals of them only: moved in memory as it stands when a list grows.
Q_DECLARE_TYPEINFO(hourlet::sources::Things3TaskRecord, Q_RELOCATABLE_TYPE);
